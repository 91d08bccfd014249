// The text button: its record as made, the colours of its four states, its
// border rings, the text box inside them, and the screen it keeps beneath.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Button : public ::testing::Test {
 protected:
  Button() : screen(fbdev::Geometry::argb8888(64, 48)) { page = sp_current_page(); }
  tk::Screen screen;
  sp_page* page = nullptr;
};

TEST_F(Button, MadeWithItsCreationValues) {
  auto t = tk::u16("LAN");
  sp_text_button* b = sp_text_button_new(page, 1, 2, 30, 20, t.data());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, SP_TYPE_TEXT_BUTTON);
  EXPECT_EQ(b->flags, SP_FLAG_KEEP_BG);
  EXPECT_EQ(b->status, 0u);
  EXPECT_EQ(b->alpha, 255u);
  EXPECT_EQ(b->border_width, 0);
  EXPECT_EQ(b->border_top_focus, SP_BORDER_FOCUS);
  EXPECT_EQ(std::vector<uint32_t>({b->fg_color, b->fg_color_focus, b->fg_scolor, b->fg_scolor_focus}),
            std::vector<uint32_t>({0xFFAAAAAAu, 0xFFAAAAAAu, 0xFFFF0000u, 0xFFFF0000u}));
  EXPECT_EQ(std::vector<uint32_t>({b->bg_color, b->bg_color_focus, b->bg_scolor, b->bg_scolor_focus}),
            std::vector<uint32_t>(4, 0xFF000000u));
  EXPECT_EQ(b->font_size, 16);
  EXPECT_EQ(b->style, 4);
  EXPECT_EQ(wt::ascii(b->text), "LAN");
  EXPECT_EQ(b->page, page->page);
  EXPECT_EQ(b->set_focus, sp_slot<sp_text_button_set_focus>);
  EXPECT_EQ(b->unset_select, sp_slot<sp_text_button_unset_select>);
  EXPECT_EQ(b->get_status, sp_obj_get_status);
  EXPECT_EQ(b->free, sp_obj_free);

  // A zeroed record made by init, without a parent.
  sp_text_button own{};
  sp_text_button_init(nullptr, &own, 0, 0, 10, 10, t.data());
  EXPECT_EQ(own.page, -1);
  EXPECT_EQ(own.fg_scolor, 0xFFFF0000u);
  EXPECT_EQ(wt::ascii(own.text), "LAN");
  sp_text_button_set_font_size(nullptr, 3);  // ignored
  EXPECT_EQ(sp_text_button_set_font(&own, "x"), 0);
  EXPECT_EQ(sp_text_button_set_sfont(&own, "x"), 0);
}

TEST_F(Button, EachStateHasItsColours) {
  sp_text_button* b = sp_text_button_new(page, 10, 10, 20, 10, nullptr);
  sp_text_button_set_bg_color(b, 0xFF000001u, 0xFF000002u);
  sp_text_button_set_bg_scolor(b, 0xFF000003u, 0xFF000004u);
  const struct {
    uint32_t status;
    uint32_t bg;
  } states[] = {{0, 0xFF000001u}, {SP_STATUS_FOCUS, 0xFF000002u}, {SP_STATUS_SELECT, 0xFF000003u},
                {SP_STATUS_FOCUS | SP_STATUS_SELECT, 0xFF000004u}};
  for (const auto& s : states) {
    b->status = s.status;
    sp_text_button_show(b);
    EXPECT_EQ(tk::Screen::drawn(10, 10), s.bg) << s.status;
    EXPECT_EQ(tk::Screen::shown(29, 19), s.bg) << "on the screen at once";
    EXPECT_EQ(tk::Screen::drawn(30, 19), 0u);
  }
  // The state operations redraw at once; unfocus leaves the page's focus.
  b->status = 0;
  sp_text_button_set_focus(b);
  EXPECT_EQ(page->focus, b);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF000002u);
  sp_text_button_set_select(b);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF000004u);
  sp_text_button_unset_focus(b);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF000003u);
  EXPECT_EQ(page->focus, b);
  sp_text_button_unset_select(b);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF000001u);
  EXPECT_TRUE(b->status & SP_STATUS_VISIBLE);
}

TEST_F(Button, BorderRings) {
  sp_text_button* b = sp_text_button_new(page, 10, 10, 20, 12, nullptr);
  sp_text_button_set_border(b, 2);
  sp_obj_set_border_color(b, SP_SIDE_TOP, 0xFF0000FFu, 0xFFFFFF00u);
  sp_obj_set_border_color(b, SP_SIDE_BOTTOM, 0xFF00FF00u, 0xFF00FFFFu);
  sp_obj_set_border_color(b, SP_SIDE_LEFT, 0, 0xFF00FFFFu);
  sp_text_button_show(b);
  // Each side its own colour; a side of colour 0 is not drawn.
  EXPECT_EQ(tk::Screen::drawn(15, 10), 0xFF0000FFu);
  EXPECT_EQ(tk::Screen::drawn(15, 11), 0xFF0000FFu);
  EXPECT_EQ(tk::Screen::drawn(15, 12), 0xFF000000u);
  EXPECT_EQ(tk::Screen::drawn(15, 21), 0xFF00FF00u);
  EXPECT_EQ(tk::Screen::drawn(10, 15), 0xFF000000u);
  EXPECT_EQ(tk::Screen::drawn(29, 15), SP_BORDER_NORMAL);
  EXPECT_EQ(tk::Screen::drawn(28, 15), SP_BORDER_NORMAL);
  // Focused: both rings of every side in the top's focus colour.
  sp_text_button_set_focus(b);
  for (auto [x, y] : {std::pair{15, 10}, {15, 11}, {15, 21}, {15, 20}, {10, 15}, {11, 15}, {29, 15}, {28, 15}})
    EXPECT_EQ(tk::Screen::drawn(x, y), 0xFFFFFF00u) << x << "," << y;
  EXPECT_EQ(tk::Screen::drawn(12, 12), 0xFF000000u);
  // No top focus colour: no border at all while focused.
  b->border_top_focus = 0;
  sp_text_button_show(b);
  for (auto [x, y] : {std::pair{15, 10}, {15, 21}, {10, 15}, {29, 15}})
    EXPECT_EQ(tk::Screen::drawn(x, y), 0xFF000000u) << x << "," << y;
}

TEST_F(Button, KeepsTheScreenBeneathOnlyWithASeeThroughColour) {
  auto fill = [](uint32_t v) { spDrawBox(0, 0, 63, 47, v); };
  // Four background colours: the screen beneath is never saved, and hiding
  // leaves the button on the screen.
  sp_text_button* solid = sp_text_button_new(page, 0, 0, 10, 10, nullptr);
  fill(0xFF123456u);
  sp_text_button_show(solid);
  EXPECT_EQ(solid->bg_backup, nullptr);
  sp_text_button_hide(solid);
  EXPECT_FALSE(solid->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(tk::Screen::drawn(0, 0), 0xFF000000u);

  // Any one of them 0: the first show saves what is beneath.
  for (int which = 0; which < 4; ++which) {
    sp_text_button* b = sp_text_button_new(page, 20, 20, 8, 8, nullptr);
    uint32_t* colours[] = {&b->bg_color, &b->bg_color_focus, &b->bg_scolor, &b->bg_scolor_focus};
    *colours[which] = 0;
    fill(0xFF000000u | uint32_t(which + 1));
    sp_text_button_show(b);
    ASSERT_NE(b->bg_backup, nullptr) << which;
    uint32_t first;
    std::memcpy(&first, b->bg_backup, 4);
    EXPECT_EQ(first, 0xFF000000u | uint32_t(which + 1));
    // Saved once: a later show does not save again.
    fill(0xFF777777u);
    sp_text_button_show(b);
    std::memcpy(&first, b->bg_backup, 4);
    EXPECT_EQ(first, 0xFF000000u | uint32_t(which + 1));
    sp_container_del_obj(page, b);
  }
  // Without flag 16 nothing is saved.
  sp_text_button* plain = sp_text_button_new(page, 30, 30, 8, 8, nullptr);
  sp_obj_unset_flag(plain, SP_FLAG_KEEP_BG);
  sp_text_button_set_bg_color(plain, 0, 0);
  sp_text_button_show(plain);
  EXPECT_EQ(plain->bg_backup, nullptr);
  // A button of another page draws nothing and saves nothing.
  sp_text_button* away = sp_text_button_new(main_screen.page_table[sp_page_new()], 0, 0, 8, 8, nullptr);
  sp_text_button_set_bg_color(away, 0, 0xFFFF0000u);
  fill(0xFF000000u);
  sp_text_button_show(away);
  sp_text_button_hide(away);
  EXPECT_EQ(away->bg_backup, nullptr);
  EXPECT_EQ(tk::Screen::drawn(0, 0), 0xFF000000u);
}

// With the box's fonts: the text lies inside the border rings, in the
// state's text colour.
TEST(ButtonText, TheTextStaysInsideTheBorder) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  auto t = tk::u16("WWWWWWWWWWWWWWWWWW");
  sp_text_button* b = sp_text_button_new(page, 20, 20, 120, 40, t.data());
  sp_text_button_set_fg_color(b, 0xFFFFFFFFu, 0xFFFFFFFFu);
  sp_text_button_set_bg_color(b, 0xFF000080u, 0xFF000080u);
  sp_text_button_set_border(b, 3);
  sp_text_button_set_border_color(b, 0xFF00FF00u, 0xFF00FF00u);
  sp_text_button_show(b);
  tk::Lit ink{};
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 320; ++c)
      if (tk::Screen::drawn(c, r) == 0xFFFFFFFFu) (c >= 23 && c < 137 && r >= 23 && r < 57 ? ink.inside : ink.outside)++;
  EXPECT_GT(ink.inside, 0u);
  EXPECT_EQ(ink.outside, 0u);
  EXPECT_EQ(tk::Screen::drawn(22, 30), 0xFF00FF00u);
  EXPECT_EQ(tk::Screen::drawn(137, 30), 0xFF00FF00u);
  // The selected states' text colour.
  b->fg_scolor = 0xFFFF00FFu;
  sp_text_button_set_select(b);
  EXPECT_TRUE(tk::rows_with(0xFFFFFFFFu, 20, 20, 120, 40).empty());
  EXPECT_FALSE(tk::rows_with(0xFFFF00FFu, 20, 20, 120, 40).empty());
  // An empty text: the background and the border only.
  sp_text_button_set_text(b, nullptr);
  sp_text_button_show(b);
  EXPECT_TRUE(tk::rows_with(0xFFFF00FFu, 20, 20, 120, 40).empty());
}

}  // namespace
