// YUV to RGB converters (integer BT.601).
#include "sp_bitmap.h"

#include <cstring>

namespace {

// Converts single YUV pixels and packed 4:2:2 rows to RGB888, RGB565 or unpacked 4:4:4. The RGB
// converters share one fixed-point formula, scaled by 256 and clamped per channel, and the RGB565
// ones then pack its result. The 4:2:2 loops work on whole pixel pairs, so with an odd width the
// last pixel is left unwritten.
inline uint8_t clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Adding 128 before the shift rounds to nearest. Y 81, U 90, V 240 gives c 65, d -38, e 112: red
// 65306 >> 8 = 255, green 2 >> 8 = 0, blue -110 >> 8 = -1, which clamp lifts to 0.
inline void convert(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b) {
  const int c = y - 16, d = u - 128, e = v - 128;
  *r = clamp((298 * c + 409 * e + 128) >> 8);
  *g = clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
  *b = clamp((298 * c + 516 * d + 128) >> 8);
}

inline uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
  return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

}  // namespace

void yuv444_rgb888(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b) {
  uint8_t rr, gg, bb;
  convert(y, u, v, &rr, &gg, &bb);
  if (r != nullptr) *r = rr;
  if (g != nullptr) *g = gg;
  if (b != nullptr) *b = bb;
}

uint16_t yuv444_rgb565(uint8_t y, uint8_t u, uint8_t v) {
  uint8_t r, g, b;
  convert(y, u, v, &r, &g, &b);
  return pack565(r, g, b);
}

// Each pair grows from 4 bytes to 6, so the buffers must not overlap: writing one pair would
// overwrite the next before it is read.
void yuv422_yuv444(const uint8_t* source, uint8_t* destination, int width) {
  if (source == nullptr || destination == nullptr) return;
  for (int p = 0; p + 1 < width; p += 2, source += 4, destination += 6) {
    const uint8_t u = source[0], y0 = source[1], v = source[2], y1 = source[3];
    destination[0] = y0;
    destination[1] = u;
    destination[2] = v;
    destination[3] = y1;
    destination[4] = u;
    destination[5] = v;
  }
}

void yuv422_rgb888(const uint8_t* source, uint8_t* destination, int width, int height, int source_stride,
                   int destination_stride) {
  if (source == nullptr || destination == nullptr) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t* s = source + size_t(row) * size_t(source_stride);
    uint8_t* d = destination + size_t(row) * size_t(destination_stride);
    for (int p = 0; p + 1 < width; p += 2, s += 4, d += 6) {
      // Both pixels of a pair share U and V; red is stored first, unlike the picture reader's
      // blue-first pixels.
      convert(s[1], s[0], s[2], &d[0], &d[1], &d[2]);
      convert(s[3], s[0], s[2], &d[3], &d[4], &d[5]);
    }
  }
}

void yuv422_rgb565(const uint8_t* source, uint8_t* destination, int width, int height, int source_stride,
                   int destination_stride) {
  if (source == nullptr || destination == nullptr) return;
  for (int row = 0; row < height; ++row) {
    const uint8_t* s = source + size_t(row) * size_t(source_stride);
    uint8_t* d = destination + size_t(row) * size_t(destination_stride);
    for (int p = 0; p + 1 < width; p += 2, s += 4, d += 4) {
      uint8_t r, g, b;
      convert(s[1], s[0], s[2], &r, &g, &b);
      const uint16_t a = pack565(r, g, b);
      convert(s[3], s[0], s[2], &r, &g, &b);
      const uint16_t c = pack565(r, g, b);
      // The destination need not be aligned for 16-bit writes.
      std::memcpy(d, &a, 2);
      std::memcpy(d + 2, &c, 2);
    }
  }
}
