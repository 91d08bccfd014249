// The surface: rectangles at the edges of int and of the clip, fills and
// copies that never leave the clip, in both pixel depths.
#include "surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using pk::rect;
using pk::surface;

TEST(PanelSurface, FillsAndCopiesStayInsideTheClip) {
  struct Case {
    long long x, y, w, h;
    rect want;  // the part filled, on an 8 x 6 surface
  } cases[] = {
      {0, 0, 8, 6, {0, 0, 8, 6}},
      {-3, -2, 5, 4, {0, 0, 2, 2}},
      {6, 4, 10, 10, {6, 4, 8, 6}},
      {8, 0, 1, 1, {}},
      {0, 6, 1, 1, {}},
      {2, 2, 0, 3, {}},
      {2, 2, -5, 3, {}},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}},
      {INT_MIN, 1, (long long)INT_MAX + 3, 1, {0, 1, 2, 2}},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {}},
      {-1, 3, (long long)INT_MAX * 2, 2, {0, 3, 8, 5}},
  };
  for (int bpp : {4, 2}) {
    for (const Case& c : cases) {
      // One spare row on each side catches a write outside the surface.
      std::vector<uint8_t> mem(size_t(8 * bpp) * 8, 0xEE);
      const surface s = surface::make(mem.data() + 8 * bpp, 8, 6, size_t(8 * bpp), bpp);
      const rect v = s.visible(c.x, c.y, c.w, c.h);
      EXPECT_EQ(v.x0 + 100 * v.y0 + 10000 * v.x1 + 1000000 * v.y1,
                c.want.x0 + 100 * c.want.y0 + 10000 * c.want.x1 + 1000000 * c.want.y1)
          << c.x << "," << c.y << " " << c.w << "x" << c.h;
      s.fill(rect::at(c.x, c.y, c.w, c.h), 0x0000ABCDu);
      for (int y = -1; y < 7; ++y) {
        for (int x = 0; x < 8; ++x) {
          const uint8_t* p = mem.data() + size_t(y + 1) * size_t(8 * bpp) + size_t(x * bpp);
          const bool in = c.want.contains(x, y);
          EXPECT_EQ(pk::load(p, bpp), in ? 0x0000ABCDu : (bpp == 4 ? 0xEEEEEEEEu : 0xEEEEu))
              << "bpp " << bpp << " pixel " << x << "," << y << " case " << c.x << "," << c.y;
        }
      }
      // A picture of the rectangle's size put at the same place lands on
      // the same pixels, read from the matching part of the picture.
      if (c.w > 0 && c.h > 0 && c.w <= 64 && c.h <= 64) {
        std::vector<uint8_t> pic(size_t(c.w * c.h) * size_t(bpp));
        for (size_t i = 0; i < pic.size() / size_t(bpp); ++i) pk::store(&pic[i * size_t(bpp)], uint32_t(i + 1), bpp);
        const rect drawn = s.blit_from(pic.data(), c.x, c.y, int(c.w), int(c.h), size_t(c.w) * size_t(bpp));
        EXPECT_EQ(drawn.w() * drawn.h(), c.want.w() * c.want.h());
        for (int y = drawn.y0; y < drawn.y1; ++y)
          for (int x = drawn.x0; x < drawn.x1; ++x)
            EXPECT_EQ(s.get(s.at(x, y)), uint32_t((y - c.y) * c.w + (x - c.x) + 1));
      }
    }
  }
}

// Sizes and moves of rectangles whose edges span the whole of int: no
// overflow (the sanitizer build reports one), the results held to int.
TEST(PanelSurface, RectangleArithmeticHoldsAtTheLimitsOfInt) {
  struct Case {
    rect r;
    long long dx, dy;
    int w, h;     // of r
    rect moved;   // r moved by (dx, dy)
  } cases[] = {
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, INT_MAX, INT_MAX, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {{-10, 0, INT_MAX, 1}, INT_MAX, INT_MIN, INT_MAX, 1, {INT_MAX - 10, INT_MIN, INT_MAX, INT_MIN + 1}},
      {{0, 0, 5, 5}, INT_MIN, INT_MAX, 5, 5, {INT_MIN, INT_MAX, INT_MIN + 5, INT_MAX}},
      {{3, 3, 1, 1}, 0, 0, 0, 0, {3, 3, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.w(), c.w);
    EXPECT_EQ(c.r.h(), c.h);
    const rect m = c.r.moved(c.dx, c.dy);
    EXPECT_EQ(std::vector<int>({m.x0, m.y0, m.x1, m.y1}),
              std::vector<int>({c.moved.x0, c.moved.y0, c.moved.x1, c.moved.y1}));
  }
  const rect whole = rect::at(INT_MIN, INT_MIN, (long long)INT_MAX * 2 + 1, (long long)INT_MAX * 2 + 1);
  EXPECT_EQ(whole.w(), INT_MAX);
  EXPECT_TRUE(rect::at(INT_MAX, INT_MAX, INT_MAX, INT_MAX).empty());
}

TEST(PanelSurface, RGB565WordsWidenToFullChannels) {
  struct {
    uint32_t argb, px565, widened;
  } cases[] = {
      {0xFFFFFFFFu, 0xFFFF, 0xFFFFFFFFu},
      {0xFF000000u, 0x0000, 0xFF000000u},
      {0x00FF0000u, 0xF800, 0xFFFF0000u},
      {0xFF00FF00u, 0x07E0, 0xFF00FF00u},
      {0xFF0000FFu, 0x001F, 0xFF0000FFu},
      {0xFF808080u, 0x8410, 0xFF848284u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pk::pixel_of(c.argb, 2), c.px565) << std::hex << c.argb;
    EXPECT_EQ(pk::argb_of_565(c.px565), c.widened) << std::hex << c.px565;
  }
}

}  // namespace
