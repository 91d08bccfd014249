// One place for clipping and pixel addressing: a surface is a block of
// pixels (the drawing buffer, the framebuffer, a saved copy, a string
// buffer) with its row stride, its bytes per pixel and the rectangle of
// pixels that may be touched. Every writer of panelkit reaches pixels
// through a surface, so no drawing code computes an address or clips a
// rectangle of its own.
//
// Pixel values are the screen's own: a little-endian 32-bit word 0xAARRGGBB
// for 4 bytes a pixel, a little-endian RGB565 word for 2 bytes; 3- and 1-byte
// screens get the colour without alpha and the low byte.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pk {

// Keeps a coordinate sum, worked out in 64 bits, inside int.
inline int sat(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v); }

// A rectangle of pixels: columns x0 <= c < x1, rows y0 <= r < y1. Every
// sum and difference of its edges is worked out in 64 bits and held to the
// range of int, so no value of a 32-bit field (INT_MIN, INT_MAX, a size of
// INT_MAX at INT_MAX) can overflow; only the part inside a clip is ever
// addressed or allocated.
struct rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int w() const { return x1 > x0 ? sat((long long)x1 - x0) : 0; }
  int h() const { return y1 > y0 ? sat((long long)y1 - y0) : 0; }

  // The rectangle at (x, y) of w x h pixels; sizes below 1 give an empty
  // one, and edges beyond int are held at its limits.
  static rect at(long long x, long long y, long long w, long long h) {
    if (w <= 0 || h <= 0) return rect{};
    return rect{sat(x), sat(y), sat(x + w), sat(y + h)};
  }
  rect intersect(const rect& o) const {
    rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    if (r.empty()) return rect{};
    return r;
  }
  rect moved(long long dx, long long dy) const {
    return rect{sat(x0 + dx), sat(y0 + dy), sat(x1 + dx), sat(y1 + dy)};
  }
  bool contains(long long x, long long y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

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

// An RGB565 word widened to 0xFFRRGGBB (each channel's top bits repeated
// into its low bits, so white stays white).
inline uint32_t argb_of_565(uint32_t v) {
  const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Stores / loads a pixel value of a depth (little-endian, any alignment).
inline void store(uint8_t* p, uint32_t v, int bpp) {
  switch (bpp) {
    case 4: std::memcpy(p, &v, 4); break;
    case 2: { uint16_t h = uint16_t(v); std::memcpy(p, &h, 2); break; }
    case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 1: p[0] = uint8_t(v); break;
    default: break;
  }
}

inline uint32_t load(const uint8_t* p, int bpp) {
  switch (bpp) {
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 1: return p[0];
    default: return 0;
  }
}

// Fills `count` pixels from p with one value: the first pixel is stored,
// then the filled part is copied onto what follows, doubling each time.
inline void fill_pixels(uint8_t* p, size_t count, uint32_t px, int bpp) {
  if (count == 0) return;
  const size_t B = size_t(bpp), total = count * B;
  store(p, px, bpp);
  size_t done = B;
  while (done < total) {
    size_t n = std::min(done, total - done);
    std::memcpy(p + done, p, n);
    done += n;
  }
}

struct surface {
  uint8_t* base = nullptr;  // pixel (0, 0)
  size_t stride = 0;        // bytes from one row to the next
  int bpp = 0;              // bytes per pixel, 1 to 4
  rect clip;                // the pixels that may be read and written

  // The pixels at `p`: w x h of them, rows `stride` bytes apart. Nothing in
  // it for a null buffer, an empty size or a depth outside 1 to 4.
  static surface make(uint8_t* p, int w, int h, size_t stride, int bpp) {
    surface s;
    if (p == nullptr || w <= 0 || h <= 0 || bpp < 1 || bpp > 4 || stride < size_t(w) * size_t(bpp)) return s;
    s.base = p;
    s.bpp = bpp;
    s.stride = stride;
    s.clip = rect{0, 0, w, h};
    return s;
  }
  // A buffer of w x h pixels, rows one after another without gaps.
  static surface buffer(uint8_t* p, int w, int h, int bpp) {
    return make(p, w, h, size_t(w > 0 ? w : 0) * size_t(bpp > 0 ? bpp : 0), bpp);
  }

  bool drawable() const { return base != nullptr && !clip.empty(); }
  int width() const { return clip.x1; }
  int height() const { return clip.y1; }
  // Bytes of the whole surface (rows 0 to the last of the clip).
  size_t bytes() const { return drawable() ? stride * size_t(clip.y1) : 0; }

  // The part of the rectangle at (x, y) of w x h that may be touched.
  rect visible(long long x, long long y, long long w, long long h) const {
    return drawable() ? rect::at(x, y, w, h).intersect(clip) : rect{};
  }

  uint8_t* at(int x, int y) const { return base + size_t(y) * stride + size_t(x) * size_t(bpp); }
  uint32_t pixel(uint32_t argb) const { return pixel_of(argb, bpp); }
  void put(uint8_t* p, uint32_t v) const { store(p, v, bpp); }
  uint32_t get(const uint8_t* p) const { return load(p, bpp); }

  // One pixel of a value already converted for the surface; positions
  // outside the clip are skipped.
  void plot(long long x, long long y, uint32_t px) const {
    if (drawable() && clip.contains(x, y)) store(at(int(x), int(y)), px, bpp);
  }

  // Fills the visible part of r with one value: the first row pixel by
  // pixel doubling, every further row a copy of the first.
  void fill(const rect& r, uint32_t px) const {
    const rect v = drawable() ? r.intersect(clip) : rect{};
    if (v.empty()) return;
    const size_t n = size_t(v.w()) * size_t(bpp);
    uint8_t* first = at(v.x0, v.y0);
    fill_pixels(first, size_t(v.w()), px, bpp);
    uint8_t* row = first;
    for (int y = v.y0 + 1; y < v.y1; ++y) std::memcpy(row += stride, first, n);
  }

  // Sets every pixel of the surface to 0.
  void clear() const {
    if (!drawable()) return;
    if (clip.x0 == 0 && clip.y0 == 0 && size_t(clip.x1) * size_t(bpp) == stride) std::memset(base, 0, bytes());
    else fill(clip, 0);
  }

  // A column of pixels from row ya to yb (both included), clipped.
  void column(long long x, long long ya, long long yb, uint32_t px) const {
    if (ya > yb) std::swap(ya, yb);
    fill(rect::at(x, ya, 1, yb - ya + 1), px);
  }
  // A row of pixels from column xa to xb (both included), clipped.
  void row(long long xa, long long xb, long long y, uint32_t px) const {
    if (xa > xb) std::swap(xa, xb);
    fill(rect::at(xa, y, xb - xa + 1, 1), px);
  }

  // Copies the pixels of r (already inside the clip) to `dst`, whose pixel
  // for (r.x0, r.y0) is at dst and whose rows are dst_stride bytes apart.
  void read(const rect& r, uint8_t* dst, size_t dst_stride) const {
    if (r.empty()) return;
    const size_t n = size_t(r.w()) * size_t(bpp);
    const uint8_t* src = at(r.x0, r.y0);
    if (dst_stride == stride && n == stride) {
      std::memcpy(dst, src, n * size_t(r.h()));
      return;
    }
    for (int y = r.y0; y < r.y1; ++y, src += stride, dst += dst_stride) std::memcpy(dst, src, n);
  }
  // Copies `src` (laid out as for read) onto the pixels of r (inside the clip).
  void write(const rect& r, const uint8_t* src, size_t src_stride) const {
    if (r.empty()) return;
    const size_t n = size_t(r.w()) * size_t(bpp);
    uint8_t* dst = at(r.x0, r.y0);
    if (src_stride == stride && n == stride) {
      std::memcpy(dst, src, n * size_t(r.h()));
      return;
    }
    for (int y = r.y0; y < r.y1; ++y, dst += stride, src += src_stride) std::memcpy(dst, src, n);
  }

  // Copies the picture `src` of w x h pixels (rows src_stride bytes apart,
  // this surface's depth) with its top left at (x, y): only the pixels that
  // fall inside the clip are copied, and only from inside the picture. The
  // part drawn, in surface coordinates (empty when nothing was).
  rect blit_from(const uint8_t* src, long long x, long long y, int w, int h, size_t src_stride) const {
    const rect v = visible(x, y, w, h);
    if (v.empty()) return v;
    write(v, src + size_t(v.y0 - y) * src_stride + size_t(v.x0 - x) * size_t(bpp), src_stride);
    return v;
  }
};

}  // namespace pk
