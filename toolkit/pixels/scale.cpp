// The nearest-pixel scalers.
#include "sp_bitmap.h"

#include <cstring>

void sp_scale_line(const uint32_t* source, uint32_t* destination, int source_width, int destination_width) {
  if (source == nullptr || destination == nullptr || source_width <= 0 || destination_width <= 0) return;
  // Pixel k comes from floor(k x sw / dw): a whole step and a remainder
  // that carries one pixel further each time it reaches dw.
  const int step = source_width / destination_width, rem = source_width % destination_width;
  const uint32_t* s = source;
  int acc = 0;
  for (int k = 0; k < destination_width; ++k) {
    destination[k] = *s;
    s += step;
    acc += rem;
    if (acc >= destination_width) {
      acc -= destination_width;
      ++s;
    }
  }
}

void sp_scale_image(const uint8_t* source, int source_width, int source_height, int source_stride,
                    uint8_t* destination, int destination_width, int destination_height, int destination_stride) {
  if (source == nullptr || destination == nullptr || source_height <= 0 || destination_height <= 0) return;
  // Two 16-bit pixels make one 32-bit unit.
  const int sw = source_width / 2, dw = destination_width / 2;
  if (sw <= 0 || dw <= 0 || source_stride < sw * 4 || destination_stride < dw * 4) return;
  const int step = source_height / destination_height, rem = source_height % destination_height;
  int row = 0, acc = 0, last = -1;
  uint32_t* line_in = new uint32_t[size_t(sw)];
  uint32_t* line_out = new uint32_t[size_t(dw)];
  for (int r = 0; r < destination_height; ++r) {
    uint8_t* out = destination + size_t(r) * size_t(destination_stride);
    if (row == last) {
      std::memcpy(out, out - destination_stride, size_t(destination_width) * 2);
    } else {
      // The rows need not be aligned for 32-bit reads.
      std::memcpy(line_in, source + size_t(row) * size_t(source_stride), size_t(sw) * 4);
      sp_scale_line(line_in, line_out, sw, dw);
      std::memcpy(out, line_out, size_t(dw) * 4);
      last = row;
    }
    row += step;
    acc += rem;
    if (acc >= destination_height) {
      acc -= destination_height;
      ++row;
    }
  }
  delete[] line_in;
  delete[] line_out;
}
