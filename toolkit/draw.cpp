// Drawing primitives on main_screen's drawing buffer.
#include "sp_draw.h"

#include "pk_private.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fills `count` pixels from p with one value: the first pixel is stored,
// then the filled part is copied onto what follows, doubling each time.
void fill_pixels(uint8_t* p, size_t count, uint32_t px, int bpp) {
  if (count == 0) return;
  const size_t B = size_t(bpp), total = count * B;
  pk::store(p, px, bpp);
  size_t done = B;
  while (done < total) {
    size_t n = std::min(done, total - done);
    std::memcpy(p + done, p, n);
    done += n;
  }
}

// A row of pixels from column xa to xb (inclusive), clipped.
void hspan(long long xa, long long xb, long long y, uint32_t px) {
  const sp_screen& s = main_screen;
  if (y < 0 || y >= s.height) return;
  if (xa > xb) std::swap(xa, xb);
  xa = std::max<long long>(xa, 0);
  xb = std::min<long long>(xb, s.width - 1);
  if (xa > xb) return;
  fill_pixels(s.fb + (size_t(y) * size_t(s.width) + size_t(xa)) * size_t(s.bytes_per_pixel), size_t(xb - xa + 1), px,
              s.bytes_per_pixel);
}

// A column of pixels from row ya to yb (inclusive), clipped.
void vspan(long long x, long long ya, long long yb, uint32_t px) {
  const sp_screen& s = main_screen;
  if (x < 0 || x >= s.width) return;
  if (ya > yb) std::swap(ya, yb);
  ya = std::max<long long>(ya, 0);
  yb = std::min<long long>(yb, s.height - 1);
  if (ya > yb) return;
  const size_t B = size_t(s.bytes_per_pixel), stride = size_t(s.width) * B;
  uint8_t* p = s.fb + (size_t(ya) * size_t(s.width) + size_t(x)) * B;
  for (long long y = ya; y <= yb; ++y, p += stride) pk::store(p, px, s.bytes_per_pixel);
}

}  // namespace

uint32_t sp_color_to_pixel(uint32_t c) {
  switch (main_screen.bytes_per_pixel) {
    case 2:  // RGB565: the top bits of each channel
      return ((c >> 8) & 0xF800u) | ((c >> 5) & 0x07E0u) | ((c >> 3) & 0x001Fu);
    case 3: return c & 0xFFFFFFu;
    case 1: return c & 0xFFu;
    default: return c;  // ARGB8888: the word itself, alpha included
  }
}

int spDrawLine(int x0, int y0, int x1, int y1, uint32_t color) {
  if (!pk::can_draw()) return 0;
  const uint32_t px = sp_color_to_pixel(color);
  // Straight lines are spans: the same pixels as the stepping below.
  if (y0 == y1) {
    hspan(x0, x1, y0, px);
    return 0;
  }
  if (x0 == x1) {
    vspan(x0, y0, y1, px);
    return 0;
  }
  long long ax = x0, ay = y0, bx = x1, by = y1;
  bool steep = std::llabs(bx - ax) < std::llabs(by - ay);
  if (steep) {
    std::swap(ax, ay);
    std::swap(bx, by);
  }
  if (bx < ax) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const long long dx = bx - ax, dy = std::llabs(by - ay), ystep = ay < by ? 1 : -1;
  long long error = dx >> 1, y = ay;
  for (long long x = ax; x <= bx; ++x) {
    if (steep) {
      if (y >= 0 && y < main_screen.width && x >= 0 && x < main_screen.height) pk::plot(int(y), int(x), px);
    } else {
      if (x >= 0 && x < main_screen.width && y >= 0 && y < main_screen.height) pk::plot(int(x), int(y), px);
    }
    error -= dy;
    if (error < 0) {
      y += ystep;
      error += dx;
    }
  }
  return 0;
}

int spDrawBox(int x0, int y0, int x1, int y1, uint32_t color) {
  if (!pk::can_draw() || x1 < x0 || y1 < y0) return 0;
  const sp_screen& s = main_screen;
  long long xa = std::max(x0, 0), xb = std::min<long long>(x1, s.width - 1);
  long long ya = std::max(y0, 0), yb = std::min<long long>(y1, s.height - 1);
  if (xa > xb || ya > yb) return 0;
  const size_t B = size_t(s.bytes_per_pixel), stride = size_t(s.width) * B, n = size_t(xb - xa + 1);
  uint8_t* first = s.fb + (size_t(ya) * size_t(s.width) + size_t(xa)) * B;
  fill_pixels(first, n, sp_color_to_pixel(color), s.bytes_per_pixel);
  for (long long y = ya + 1; y <= yb; ++y) std::memcpy(first + size_t(y - ya) * stride, first, n * B);
  return 0;
}

int spDrawRect(int x0, int y0, int x1, int y1, uint32_t color) {
  spDrawLine(x0, y0, x1, y0, color);
  spDrawLine(x0, y1, x1, y1, color);
  spDrawLine(x0, y0, x0, y1, color);
  spDrawLine(x1, y0, x1, y1, color);
  return 0;
}

int sp_draw_string(const char* text, int size, uint32_t color, uint32_t background, int x, int y, int box_w,
                   int box_h, int alignment) {
  (void)text, (void)size, (void)color, (void)background, (void)x, (void)y, (void)box_w, (void)box_h,
      (void)alignment;
  // Text output comes with the font engine; until then nothing is drawn.
  static bool said = false;
  if (!said) {
    said = true;
    std::printf("sp_draw_string: no text output yet, nothing drawn\n");
  }
  return -1;
}
