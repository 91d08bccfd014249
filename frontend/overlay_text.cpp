/*
 * Draws one line of text into a rectangle of the screen and blanks such a rectangle again,
 * clipping the blanked area to the framebuffer and blitting just that part.
 */
#include "overlay_text.h"

#include "menu_framework.h"

#include "namedvalues.h"
#include "panelkit.h"
#include "sp_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int overlay_text_size() { return sp_font_size(); }

void draw_overlay_text(const char* text, size_t size, int x, int y, int w, int h) {
  if (text == nullptr) return;
  // The rasteriser draws 16-bit text of at most 127 units and a 0 unit.
  char bounded[TEXT_UNITS] = {};
  // Up to TEXT_UNITS - 1 bytes are copied without looking for a 0, so text must be readable that
  // far when size says so; the last byte stays 0.
  std::memcpy(bounded, text, std::min(size, sizeof bounded - 1));
  uint16_t text16[TEXT_UNITS] = {};
  ConvAsciiToUniCode16(text16, TEXT_UNITS, bounded);
  int s = overlay_text_size();
  spFontDrawing(text16, 0xFFAAAA44u, 0xFF000000u, x, y, w, h, s, s, 0, SP_TEXT_BOX);
}

void clear_overlay_rect(int x, int y, int w, int h) {
  sp_screen& s = main_screen;
  if (s.fb == nullptr || s.width <= 0 || s.height <= 0 || s.bytes_per_pixel <= 0) return;
  long long x0 = std::max<long long>(x, 0), y0 = std::max<long long>(y, 0);
  // The sums are made in 64 bits so that x + w cannot overflow an int. With x = -10 and w = 50,
  // columns 0 to 39 are cleared.
  long long x1 = std::min<long long>((long long)x + w, s.width), y1 = std::min<long long>((long long)y + h, s.height);
  if (x0 >= x1 || y0 >= y1) return;
  size_t bpp = size_t(s.bytes_per_pixel), stride = size_t(s.width) * bpp;
  for (long long r = y0; r < y1; ++r) std::memset(s.fb + size_t(r) * stride + size_t(x0) * bpp, 0, size_t(x1 - x0) * bpp);
  sp_screen_blit_rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}
