// Whole screens drawn by panelkit, compared pixel for pixel with reference
// pictures kept in tests/ref: nested bordered containers, and lines, boxes
// and rectangles at the screen's edges, on a 1280 x 720 ARGB8888 screen and
// on a 720 x 480 RGB565 one.
#include "tk_support.h"

namespace {

using tk::Screen;

struct Depth {
  const char* name;
  fbdev::Geometry geometry;
};

const Depth kDepths[] = {
    {"argb8888", fbdev::Geometry::argb8888(1280, 720)},
    {"rgb565", fbdev::Geometry::rgb565(720, 480)},
};

// A colour as a screenshot shows it: on a 16-bit screen each channel is cut
// to its top 5 or 6 bits and widened again by repeating them.
uint32_t as_shown(uint32_t argb, bool is565) {
  if (!is565) return argb;
  uint32_t r = (argb >> 19) & 31, g = (argb >> 10) & 63, b = (argb >> 3) & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void draw_nested() {
  const int W = main_screen.width, H = main_screen.height;
  sp_page* page = sp_current_page();
  sp_container_set_bg_color(page, 0xFF102040);

  sp_container* frame = sp_container_new(page, 40, 40, W - 80, H - 80);
  sp_container_set_bg_color(frame, 0xFF203060);
  sp_container_set_border(frame, 4);
  sp_obj_set_border_color(frame, SP_SIDE_BOTTOM | SP_SIDE_RIGHT, 0xFF808080, 0xFFFFEE00);

  sp_container* menu = sp_container_new(frame, 80, 80, W / 3, H / 3);
  sp_container_set_bg_color(menu, 0xFF305080);
  sp_container_set_border(menu, 2);
  menu->status |= SP_STATUS_FOCUS;  // drawn in the focus colour

  sp_container* item = sp_container_new(menu, 100, 100, W / 8, H / 10);
  sp_container_set_bg_color(item, 0xFFC04040);
  sp_container_set_border(item, 1);

  sp_container* see_through = sp_container_new(frame, W - 220, H - 170, 150, 100);
  sp_container_set_bg_color(see_through, 0);  // no background: the frame shows through
  sp_container_set_border(see_through, 3);
  sp_obj_set_border_colors(see_through, 0xFFFF0000, 0xFFFFEE00);

  sp_container* half_off = sp_container_new(page, W - 60, H - 40, 120, 80);
  sp_container_set_bg_color(half_off, 0xFF20A020);
  sp_container_set_border(half_off, 2);

  sp_screen_show_all();
}

void draw_edges() {
  const int W = main_screen.width, H = main_screen.height;
  spDrawBox(0, 0, W - 1, H - 1, 0xFF000000);
  spDrawRect(0, 0, W - 1, H - 1, 0xFFFFFFFF);
  spDrawBox(-10, -10, 20, 20, 0xFFFF0000);
  spDrawBox(W - 20, -10, W + 10, 20, 0xFF00FF00);
  spDrawBox(-10, H - 20, 20, H + 10, 0xFF0000FF);
  spDrawBox(W - 20, H - 20, W + 10, H + 10, 0xFFFFFF00);
  spDrawLine(0, 0, W - 1, H - 1, 0xFF00FFFF);
  spDrawLine(W - 1, 0, 0, H - 1, 0xFFFF00FF);
  spDrawLine(-100, H / 2, W + 100, H / 2 + 30, 0xFFFF8000);
  spDrawLine(W / 3, -50, W / 3 + 20, H + 50, 0xFFFFFFFF);
  spDrawLine(2, 2, W - 3, 2, 0xFF808080);
  spDrawLine(2, 2, 2, H - 3, 0xFF808080);
  spDrawRect(W - 50, 40, W + 50, 80, 0xFF40C0FF);
  spDrawRect(-30, H - 80, 30, H - 40, 0xFF40C0FF);
  spDrawBox(W / 2, H / 4, W / 2 + 40, H / 4 + 20, 0x80FF8000);  // alpha kept as drawn
}

TEST(PanelRender, NestedBorderedContainers) {
  for (const auto& d : kDepths) {
    SCOPED_TRACE(d.name);
    Screen screen(d.geometry);
    draw_nested();
    fbpng::Image img = screen.picture();
    const int W = main_screen.width;
    // A few pixels checked by hand beside the whole picture.
    const bool is565 = d.geometry.bits_per_pixel == 16;
    EXPECT_EQ(img.argb(10, 10), as_shown(0xFF102040, is565)) << "page background";
    EXPECT_EQ(img.argb(40, 40), 0xFFFFFFFFu) << "frame border, top left";
    EXPECT_EQ(img.argb(44, 44), as_shown(0xFF203060, is565)) << "inside the frame";
    EXPECT_EQ(img.argb(80, 80), as_shown(0xFFFFEE00, is565)) << "focused menu border";
    EXPECT_EQ(img.argb(W - 41, 100), as_shown(0xFF808080, is565)) << "frame border, right";
    tk::expect_matches_ref(img, std::string("nested_") + d.name + ".png");
  }
}

TEST(PanelRender, LinesBoxesAndRectanglesAtTheEdges) {
  for (const auto& d : kDepths) {
    SCOPED_TRACE(d.name);
    Screen screen(d.geometry);
    draw_edges();
    fbpng::Image img = screen.picture();
    const int W = main_screen.width, H = main_screen.height;
    EXPECT_EQ(img.argb(0, 15), 0xFFFF0000u) << "corner box over the edge rectangle";
    EXPECT_EQ(img.argb(W - 5, 15), 0xFF00FF00u);
    EXPECT_EQ(img.argb(5, H - 15), 0xFF0000FFu);
    EXPECT_EQ(img.argb(W - 1, H - 15), 0xFFFFFF00u);
    EXPECT_EQ(img.argb(0, 0), 0xFF00FFFFu) << "the diagonals are drawn last, corner to corner";
    EXPECT_EQ(img.argb(W - 1, H - 1), 0xFF00FFFFu);
    EXPECT_EQ(img.argb(W - 1, 0), 0xFFFF00FFu);
    EXPECT_EQ(img.argb(W / 2, 0), 0xFFFFFFFFu) << "the edge rectangle's top";
    EXPECT_EQ(img.argb(W - 1, H / 3), 0xFFFFFFFFu) << "the edge rectangle's right side";
    if (d.geometry.bits_per_pixel == 32) {
      EXPECT_EQ(img.argb(W / 2 + 1, H / 4 + 1), 0x80FF8000u);
    }
    tk::expect_matches_ref(img, std::string("edges_") + d.name + ".png");
  }
}

}  // namespace
