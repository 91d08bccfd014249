// The slider: its range and value, Left and Right that come the real way,
// the thumb's place and width, drawing only inside its rectangle, and its
// numbers below the bar. The check box: its mark and its saved background.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

std::vector<int> g_values;
int record_value(sp_slider_bar*, int pos) {
  g_values.push_back(pos);
  return 0;
}

class SliderKeys : public wt::KeyPage {};

TEST_F(SliderKeys, RightAt95ReachesTheTopOnce) {
  g_values.clear();
  sp_slider_bar* s = sp_slider_bar_new(page, 10, 10, 208, 20);
  s->onchange = record_value;
  ASSERT_EQ(sp_slider_bar_set_pos(s, 95), 0);
  sp_slider_bar_set_focus(s);
  EXPECT_EQ(page->focus, s);
  press(22);
  EXPECT_EQ(s->pos, 100);
  press(22);
  EXPECT_EQ(s->pos, 100);
  EXPECT_EQ(g_values, (std::vector<int>{100})) << "no call at the top";
  press(21);
  press(21);
  EXPECT_EQ(s->pos, 80);
  sp_slider_bar_set_pos(s, 5);
  press(21);
  press(21);
  EXPECT_EQ(s->pos, 0);
  EXPECT_EQ(g_values, (std::vector<int>{100, 90, 80, 0}));

  // Steps that would pass the int range stop at the ends.
  g_values.clear();
  ASSERT_EQ(sp_slider_bar_set_minmax(s, INT_MIN, INT_MAX), 0);
  sp_slider_bar_set_step(s, INT_MAX);
  sp_slider_bar_set_pos(s, INT_MAX - 1);
  press(22);
  EXPECT_EQ(s->pos, INT_MAX);
  sp_slider_bar_set_pos(s, INT_MIN + 1);
  press(21);
  EXPECT_EQ(s->pos, INT_MIN);
  EXPECT_EQ(g_values, (std::vector<int>{INT_MAX, INT_MIN}));

  sp_slider_bar_unset_focus(s);
  EXPECT_EQ(page->key_handlers[22], sp_slider_bar_key_right) << "a key the page had no handler for";
  EXPECT_FALSE(s->status & SP_STATUS_FOCUS);
}

TEST(SliderBar, RangeAndValue) {
  tk::Screen screen;
  sp_slider_bar* s = sp_slider_bar_new(sp_current_page(), 0, 0, 100, 10);
  EXPECT_EQ(s->type, SP_TYPE_SLIDER_BAR);
  EXPECT_EQ(std::vector<int>({s->pos, s->min, s->max, s->step, s->show_value}), std::vector<int>({0, 0, 100, 10, 0}));
  EXPECT_EQ(s->bar_color, 0xFFFF8000u);
  EXPECT_EQ(s->thumb_color, 0xFF0000FFu);
  EXPECT_EQ(s->flags, SP_FLAG_KEEP_BG);
  sp_slider_bar_set_pos(s, 70);
  const struct {
    int min, max, result, want_min, want_max, want_pos;
  } cases[] = {
      {50, 20, -1, 0, 100, 70}, {20, 20, -1, 0, 100, 70}, {20, 50, 0, 20, 50, 50}, {60, 90, 0, 60, 90, 60},
      {-10, 200, 0, -10, 200, 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sp_slider_bar_set_minmax(s, c.min, c.max), c.result) << c.min << " " << c.max;
    EXPECT_EQ(std::vector<int>({s->min, s->max, s->pos}), std::vector<int>({c.want_min, c.want_max, c.want_pos}));
  }
  EXPECT_EQ(sp_slider_bar_set_pos(s, 201), -1);
  EXPECT_EQ(sp_slider_bar_set_pos(s, -11), -1);
  EXPECT_EQ(s->pos, 60);
  EXPECT_EQ(sp_slider_bar_set_pos(s, -10), 0);
  EXPECT_EQ(sp_slider_bar_set_pos(s, 200), 0);
  // A zeroed record made by init.
  sp_slider_bar own{};
  sp_slider_bar_init(nullptr, &own, 1, 2, 3, 4);
  EXPECT_EQ(own.page, -1);
  EXPECT_EQ(own.max, 100);
  EXPECT_EQ(own.alpha, 255u);
}

// Columns of a row that hold a colour.
std::vector<int> columns_of(uint32_t v, int row, int x0, int x1) {
  std::vector<int> cols;
  for (int c = x0; c < x1; ++c)
    if (tk::Screen::drawn(c, row) == v) cols.push_back(c);
  return cols;
}

TEST(SliderBarText, TheThumbsPlaceAndWidth) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  // Six pixels high: arrows 4 pixels wide, so a 208-pixel slider travels 200.
  sp_slider_bar* s = sp_slider_bar_new(page, 20, 20, 208, 6);
  int aw = 0, ah = 0;
  ASSERT_EQ(sp_get_char_size('<', 5, &aw, &ah), 0);
  ASSERT_EQ(aw, 4);
  const struct {
    int min, max, pos, first, last;
  } cases[] = {
      {0, 100, 50, 24 + 96, 24 + 96 + 8},   // unit 2, thumb 8 (both ends drawn)
      {0, 100, 0, 24, 24 + 8},
      {0, 100, 100, 24 + 192, 24 + 200},   // one past the bar, inside the slider
      {0, 4, 0, 24, 24 + 50},              // unit and thumb 50
      {0, 4, 2, 24 + 75, 24 + 125},
      {0, 4, 4, 24 + 150, 24 + 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.pos);
    sp_slider_bar_set_minmax(s, c.min, c.max);
    sp_slider_bar_set_pos(s, c.pos);
    spDrawBox(0, 0, 319, 239, 0);
    sp_slider_bar_show(s);
    std::vector<int> thumb = columns_of(0xFF0000FFu, 22, 0, 320);
    ASSERT_FALSE(thumb.empty());
    EXPECT_EQ(thumb.front(), c.first);
    EXPECT_EQ(thumb.back(), c.last);
    EXPECT_EQ(int(thumb.size()), c.last - c.first + 1);
    std::vector<int> bar = columns_of(0xFFFF8000u, 22, 0, 320);
    for (int col : bar) EXPECT_TRUE(col >= 24 && col <= 223) << col;
  }
}

TEST(SliderBarText, DrawsOnlyInsideItsRectangle) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  const struct {
    int w, h, min, max, pos, border, show_value;
  } cases[] = {
      {20, 100, 0, 100, 100, 2, 0},   // arrows wider than the slider
      {10, 6, 0, 100, 100, 3, 0},     // a travel narrower than the thumb
      {12, 6, 0, 4, 4, 1, 0},
      {208, 1, 0, 100, 50, 2, 1},     // a bar under a pixel high
      {208, 0, 0, 100, 50, 2, 1},
      {208, 60, 0, 100, 100, 40, 1},  // border wider than the bar
      {3, 3, -1000, 1000, 1000, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " border " << c.border);
    spDrawBox(0, 0, 319, 239, 0);
    sp_slider_bar* s = sp_slider_bar_new(page, 100, 100, c.w, c.h);
    sp_slider_bar_set_minmax(s, c.min, c.max);
    sp_slider_bar_set_pos(s, c.pos);
    sp_slider_bar_set_border(s, c.border);
    s->show_value = c.show_value;
    sp_slider_bar_set_bg_color(s, 0, 0);
    sp_slider_bar_show(s);
    EXPECT_EQ(tk::lit_pixels(100, 100, c.w, c.h).outside, 0u);
    sp_container_del_obj(page, s);
  }
}

TEST(SliderBarText, NumbersStandLeftCentredAndRight) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  sp_slider_bar* s = sp_slider_bar_new(page, 10, 100, 300, 60);
  s->show_value = 1;
  sp_slider_bar_set_fg_color(s, 0xFFFFFFFFu, 0xFFFFFFFFu);
  sp_slider_bar_set_pos(s, 50);
  sp_slider_bar_show(s);
  // The ink of the numbers in the strip below the bar (rows 130 to 159).
  std::vector<int> ink;
  for (int c = 0; c < 320; ++c)
    for (int r = 130; r < 160; ++r)
      if (tk::Screen::drawn(c, r) == 0xFFFFFFFFu) {
        ink.push_back(c);
        break;
      }
  ASSERT_FALSE(ink.empty());
  int aw = 0, ah = 0;
  for (int size = 30; size >= 1; --size) {
    sp_get_char_size('<', size, &aw, &ah);
    if (ah <= 30) break;
  }
  const int left = 10 + aw, right = 10 + 300 - aw, mid = (left + right) / 2;
  EXPECT_LE(ink.front(), left + 3) << "0 at the left";
  EXPECT_GE(ink.back(), right - 4) << "100 at the right";
  int central = 0;
  for (int c : ink) central += c > mid - 15 && c < mid + 15;
  EXPECT_GT(central, 5) << "50 in the middle";
  for (int c : ink) EXPECT_TRUE(c < left + 30 || (c > mid - 15 && c < mid + 15) || c > right - 45) << c;
}

TEST(CheckBox, MarkAndBackground) {
  tk::Screen screen(fbdev::Geometry::argb8888(64, 48));
  sp_page* page = sp_current_page();
  auto t = tk::u16("Wi-Fi");
  sp_check_box* b = sp_check_box_new(page, 4, 4, 40, 20, t.data());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, SP_TYPE_CHECK_BOX);
  EXPECT_EQ(b->flags, SP_FLAG_KEEP_BG);
  EXPECT_EQ(b->checked, 0);
  EXPECT_EQ(wt::ascii(b->text), "Wi-Fi");
  sp_check_box_show(b);
  EXPECT_EQ(b->bg_backup, nullptr) << "both backgrounds set: nothing saved";
  const uint32_t fg = 0xFFAAAAAAu;
  // The frame from (6, 6) to (19, 19); inside it only the background.
  EXPECT_EQ(tk::Screen::drawn(6, 6), fg);
  EXPECT_EQ(tk::Screen::drawn(19, 19), fg);
  EXPECT_EQ(tk::Screen::drawn(12, 12), 0xFF000000u);
  b->checked = 1;
  sp_check_box_show(b);
  for (int p = 8; p <= 17; ++p) EXPECT_EQ(tk::Screen::drawn(p, p), fg) << p;
  EXPECT_EQ(tk::Screen::drawn(7, 7), 0xFF000000u) << "a ring between frame and mark";
  // Focus: the focus colour, no redraw until shown.
  b->fg_color_focus = 0xFFFF0000u;
  sp_check_box_set_focus(b);
  EXPECT_EQ(page->focus, b);
  EXPECT_EQ(tk::Screen::drawn(6, 6), fg);
  sp_check_box_repaint(b);
  EXPECT_EQ(tk::Screen::drawn(6, 6), 0xFFFF0000u);
  // A background of 0 keeps the screen beneath.
  sp_check_box* see = sp_check_box_new(page, 0, 30, 20, 10, nullptr);
  see->bg_color = 0;
  sp_check_box_show(see);
  EXPECT_NE(see->bg_backup, nullptr);
  EXPECT_TRUE(see->status & SP_STATUS_BG_SAVED);
}

}  // namespace
