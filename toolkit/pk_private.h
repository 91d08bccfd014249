// What panelkit's own files share and nothing outside sees.
#pragma once

#include "sp_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pk {

// True when main_screen has a drawing buffer to draw into.
inline bool can_draw() {
  const sp_screen& s = main_screen;
  return s.fb != nullptr && s.width > 0 && s.height > 0 && s.bytes_per_pixel >= 1 && s.bytes_per_pixel <= 4;
}

inline size_t row_bytes() { return size_t(main_screen.width) * size_t(main_screen.bytes_per_pixel); }

// Bytes of one screen (width x height x bytes per pixel).
inline size_t screen_bytes() { return row_bytes() * size_t(main_screen.height > 0 ? main_screen.height : 0); }

// The pixel value of a colour word at a depth: RGB565 keeps the top bits of
// each channel, 3 bytes the colour without alpha, 1 byte the low byte, 4
// bytes the word itself (alpha included).
inline uint32_t pixel_of(uint32_t c, int bpp) {
  switch (bpp) {
    case 2: return ((c >> 8) & 0xF800u) | ((c >> 5) & 0x07E0u) | ((c >> 3) & 0x001Fu);
    case 3: return c & 0xFFFFFFu;
    case 1: return c & 0xFFu;
    default: return c;
  }
}

// Stores a pixel value of the screen's depth (little-endian).
inline void store(uint8_t* p, uint32_t v, int bpp) {
  switch (bpp) {
    case 4: std::memcpy(p, &v, 4); break;
    case 2: { uint16_t h = uint16_t(v); std::memcpy(p, &h, 2); break; }
    case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 1: p[0] = uint8_t(v); break;
    default: break;
  }
}

// Plots one pixel of a value already converted for the screen; positions
// outside the screen are skipped. can_draw() must hold.
inline void plot(int x, int y, uint32_t px) {
  const sp_screen& s = main_screen;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  store(s.fb + (size_t(y) * size_t(s.width) + size_t(x)) * size_t(s.bytes_per_pixel), px, s.bytes_per_pixel);
}

// Writes the library's "Error: [%d] %s\n" line.
void error_line(const char* what);

// The page an object belongs to (nullptr when its index is no page).
sp_page* page_of(const sp_obj* obj);

// Clears a page's focus when it is `obj` or lies inside `obj`.
void drop_focus_inside(sp_obj* obj);

// Lets go of the object's background copy: an owned one is freed, one
// supplied from outside is only forgotten (it is not ours to free); status
// bits 16 and 32 are cleared.
void drop_bg(sp_obj* obj);

}  // namespace pk
