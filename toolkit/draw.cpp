// Drawing primitives on main_screen's drawing buffer.
#include "sp_draw.h"

#include "pk_private.h"
#include "sp_font.h"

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

uint32_t sp_color_to_pixel(uint32_t c) { return pk::pixel_of(c, main_screen.bytes_per_pixel); }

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
  // x and y stay between the end points, so they fit an int; plot clips.
  for (long long x = ax; x <= bx; ++x) {
    if (steep) pk::plot(int(y), int(x), px);
    else pk::plot(int(x), int(y), px);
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
  if (text == nullptr || *text == '\0') return 0;
  if (size == 0 && box_h >= 1) {
    // The largest size whose glyphs fit the box's height.
    int s = box_h;
    for (; s >= 1; --s) {
      int cw = 0, ch = 0;
      if (sp_get_char_size(' ', s, &cw, &ch) != 0) return -1;
      if (ch <= box_h) break;
    }
    size = s >= 1 ? s : 0;
  }
  const int B = main_screen.bytes_per_pixel;
  int tw = 0, th = 0;
  uint8_t* buf = sp_get_string_buffer(text, size, color, background, B, &tw, &th);
  if (buf == nullptr) {
    std::printf("Cannot get string buffer in Draw string \n");
    return -1;
  }
  if ((B == 4 || B == 2 || B == 1) && pk::can_draw() && box_w > 0 && box_h > 0) {
    // The 3 x 3 grid: column alignment % 3, row alignment / 3.
    const int col = alignment >= 0 && alignment <= 8 ? alignment % 3 : 0;
    const int row = alignment >= 0 && alignment <= 8 ? alignment / 3 : 0;
    auto place = [](int text, int box, int where, int* shift, int* first) {
      *shift = 0;
      *first = 0;
      if (where == 0) return;
      int d = where == 2 ? std::abs(text - box) : std::abs(text - box) / 2;
      if (text < box) *shift = d;
      else *first = d;
    };
    int dx, sx, dy, sy;
    place(tw, box_w, col, &dx, &sx);
    place(th, box_h, row, &dy, &sy);
    const int cw = std::min(tw, box_w), ch = std::min(th, box_h);
    const sp_screen& s = main_screen;
    for (int r = 0; r < ch; ++r) {
      const long long py = (long long)y + dy + r;
      if (py < 0) continue;
      if (py >= s.height) break;
      const uint8_t* src = buf + (size_t(sy + r) * size_t(tw) + size_t(sx)) * size_t(B);
      for (int c = 0; c < cw; ++c, src += B) {
        const long long px = (long long)x + dx + c;
        if (px < 0) continue;
        if (px >= s.width) break;
        uint32_t v = 0;
        std::memcpy(&v, src, size_t(B));
        if (v == 0) continue;  // transparent
        pk::store(s.fb + (size_t(py) * size_t(s.width) + size_t(px)) * size_t(B), v, B);
      }
    }
  }
  std::free(buf);
  return 0;
}
