// Drawing primitives: the exact pixels of lines, boxes and rectangles,
// clipping at the screen's edges and colour words on 32- and 16-bit screens.
#include "tk_support.h"

#include <set>
#include <utility>

namespace {

using Points = std::set<std::pair<int, int>>;

// Every pixel that is not 0 in the drawing buffer.
Points lit() {
  Points p;
  for (int y = 0; y < main_screen.height; ++y)
    for (int x = 0; x < main_screen.width; ++x)
      if (tk::Screen::drawn(x, y) != 0) p.insert({x, y});
  return p;
}

struct LineCase {
  int x0, y0, x1, y1;
  Points want;
};

TEST(PanelDraw, LinesPlotTheStepsOfTheLine) {
  const LineCase cases[] = {
      {10, 10, 10, 10, {{10, 10}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},              // the same line drawn backwards
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},              // steep
      {5, 2, 8, 2, {{5, 2}, {6, 2}, {7, 2}, {8, 2}}},              // horizontal
      {4, 7, 4, 4, {{4, 4}, {4, 5}, {4, 6}, {4, 7}}},              // vertical, upwards
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},              // rising diagonal
      {-2, -2, 1, 1, {{0, 0}, {1, 1}}},                           // starts off screen
      {62, 46, 66, 50, {{62, 46}, {63, 47}}},                      // leaves the screen
  };
  tk::Screen screen;
  for (const auto& c : cases) {
    sp_page_clean();
    spDrawLine(c.x0, c.y0, c.x1, c.y1, 0xFF00FF00);
    EXPECT_EQ(lit(), c.want) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
}

TEST(PanelDraw, BoxesFillTheirRectangleAndClip) {
  tk::Screen screen;  // 64 x 48
  spDrawBox(5, 5, 4, 9, 0xFFFFFFFF);
  EXPECT_TRUE(lit().empty()) << "x1 < x0 draws nothing";
  spDrawBox(5, 9, 9, 5, 0xFFFFFFFF);
  EXPECT_TRUE(lit().empty()) << "y1 < y0 draws nothing";

  spDrawBox(60, 46, 70, 50, 0xFF123456);  // reaches past the right and bottom edges
  Points want;
  for (int y = 46; y < 48; ++y)
    for (int x = 60; x < 64; ++x) want.insert({x, y});
  EXPECT_EQ(lit(), want);
  EXPECT_EQ(tk::Screen::drawn(63, 47), 0xFF123456u) << "the colour word is stored as it is, alpha included";

  sp_page_clean();
  spDrawBox(-5, -5, 0, 1, 0x80000001);
  EXPECT_EQ(lit(), (Points{{0, 0}, {0, 1}}));
  EXPECT_EQ(tk::Screen::drawn(0, 1), 0x80000001u);
}

TEST(PanelDraw, NothingIsWrittenOutsideTheScreen) {
  // The stand-in holds a page and a screen; everything past the visible
  // screen must stay as it was.
  tk::Screen screen(fbdev::Geometry::argb8888(16, 8));
  const size_t shown = size_t(16) * 8 * 4;
  uint8_t* map = main_screen.fb_base;
  const size_t rest = fbdev::stand_in_size(fbdev::Geometry::argb8888(16, 8)) - shown;
  std::memset(map + shown, 0x5A, rest);
  spDrawBox(-100, -100, 100, 100, 0xFFFFFFFF);
  spDrawLine(-50, 3, 80, 3, 0xFFFFFFFF);
  spDrawLine(3, -50, 3, 80, 0xFFFFFFFF);
  spDrawLine(-40, -30, 90, 70, 0xFFFFFFFF);
  spDrawRect(-1, -1, 16, 8, 0xFFFFFFFF);
  for (size_t i = 0; i < rest; ++i) ASSERT_EQ(map[shown + i], 0x5A) << "byte " << i << " past the screen";
}

TEST(PanelDraw, RectanglesAreFourLines) {
  tk::Screen screen;
  spDrawRect(0, 0, 63, 47, 0xFFFF0000);  // the screen's own edge
  Points p = lit();
  EXPECT_EQ(p.size(), size_t(2 * 64 + 2 * 46));
  for (auto [x, y] : p) EXPECT_TRUE(x == 0 || x == 63 || y == 0 || y == 47) << x << "," << y;
  EXPECT_EQ(tk::Screen::drawn(63, 47), 0xFFFF0000u);
}

TEST(PanelDraw, ColoursAreConvertedOnASixteenBitScreen) {
  tk::Screen screen(fbdev::Geometry::rgb565(32, 16));
  ASSERT_EQ(main_screen.color_mode, SP_COLOR_RGB565);
  struct {
    uint32_t argb;
    uint32_t want;
  } cases[] = {
      {0xFFFF0000, 0xF800}, {0xFF00FF00, 0x07E0}, {0xFF0000FF, 0x001F}, {0xFFFFFFFF, 0xFFFF},
      {0xFF000000, 0x0000}, {0x00808080, 0x8410}, {0xFF123456, 0x11AA},
  };
  int x = 0;
  for (const auto& c : cases) {
    spDrawBox(x, 0, x, 0, c.argb);
    EXPECT_EQ(tk::Screen::drawn(x, 0), c.want) << std::hex << c.argb;
    EXPECT_EQ(sp_color_to_pixel(c.argb), c.want);
    ++x;
  }
  // A box on a 16-bit screen leaves the pixel next to it alone.
  EXPECT_EQ(tk::Screen::drawn(x, 0), 0u);
}

TEST(PanelDraw, StringsWaitForTheFontEngine) {
  tk::Screen screen;
  EXPECT_EQ(sp_draw_string("OK", 0, 0xFFFFFFFF, 0, 0, 0, 40, 20, 4), -1);
  EXPECT_TRUE(lit().empty());
}

}  // namespace
