// The text label: its record as made, its text kept bounded and ended, its
// drawing on and off the page on screen, the saved background and the size
// it draws with.
#include "text_support.h"

#include "namedvalues.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class Label : public ::testing::Test {
 protected:
  Label() : screen(fbdev::Geometry::argb8888(64, 48)) {
    nv::clear_all();
    page = main_screen.page_table[main_screen.current_page];
  }
  void fill(uint32_t v) {
    for (int i = 0; i < 64 * 48; ++i) std::memcpy(main_screen.fb + size_t(i) * 4, &v, 4);
  }
  tk::Screen screen;
  sp_page* page = nullptr;
};

TEST_F(Label, MadeWithItsCreationValues) {
  auto t = tk::u16("Caption");
  sp_text_label* l = sp_text_label_new(page, 4, 5, 30, 10, t.data());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->type, SP_TYPE_TEXT_LABEL);
  EXPECT_EQ(std::vector<int>({l->x, l->y, l->width, l->height}), std::vector<int>({4, 5, 30, 10}));
  EXPECT_EQ(l->flags, 0u);
  EXPECT_EQ(l->status, 0u);
  EXPECT_EQ(l->border_width, 0);
  EXPECT_EQ(l->border_top, SP_BORDER_NORMAL);
  EXPECT_EQ(l->border_right_focus, SP_BORDER_FOCUS);
  EXPECT_EQ(l->alpha, 255u);
  EXPECT_EQ(l->handler, nullptr);
  EXPECT_EQ(l->fg_color, 0xFFAAAAAAu);
  EXPECT_EQ(l->bg_color, 0xFF000000u);
  EXPECT_EQ(l->font_size, 16);
  EXPECT_EQ(l->style, 4);
  EXPECT_EQ(l->bg_backup, nullptr);
  EXPECT_EQ(std::memcmp(l->text, t.data(), t.size() * 2), 0);
  // Slots: no focus or selection operations.
  EXPECT_EQ(l->set_focus, nullptr);
  EXPECT_EQ(l->unset_focus, nullptr);
  EXPECT_EQ(l->set_select, nullptr);
  EXPECT_EQ(l->unset_select, nullptr);
  EXPECT_NE(l->hide, nullptr);
  EXPECT_NE(l->show, nullptr);
  EXPECT_NE(l->repaint, nullptr);
  EXPECT_EQ(l->get_status, sp_obj_get_status);
  EXPECT_EQ(l->free, sp_obj_free);
  // Linked into its page.
  EXPECT_EQ(l->page, page->page);
  EXPECT_EQ(page->children, l);
  EXPECT_EQ(l->parent, page);

  sp_text_label* orphan = sp_text_label_new(nullptr, 0, 0, 8, 8, nullptr);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->page, -1);
  EXPECT_EQ(orphan->next, nullptr);
  EXPECT_EQ(orphan->parent, nullptr);
  EXPECT_EQ(orphan->text[0], 0);
  // Without a page it draws nothing, but it is marked visible.
  fill(0xFF112233u);
  sp_text_label_show(orphan);
  EXPECT_TRUE(orphan->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(tk::Screen::drawn(0, 0), 0xFF112233u);
  orphan->free(orphan);
}

TEST_F(Label, TextIsCopiedUpToItsEndAndAlwaysEnded) {
  sp_text_label* l = sp_text_label_new(page, 0, 0, 10, 10, nullptr);
  // Only the caller's units up to its 0 are read (an exact-size buffer).
  auto* three = new uint16_t[3]{'a', 'b', 0};
  sp_text_label_set_text(l, three);
  delete[] three;
  EXPECT_EQ(l->text[0], 'a');
  EXPECT_EQ(l->text[2], 0);
  // A longer text keeps 127 units and a 0 unit.
  std::vector<uint16_t> longer(300, 0x4E2D);
  sp_text_label_set_text(l, longer.data());
  EXPECT_EQ(l->text[126], 0x4E2D);
  EXPECT_EQ(l->text[127], 0);
  sp_text_label_set_text(l, nullptr);
  EXPECT_EQ(l->text[0], 0);
  EXPECT_EQ(l->text[1], 0);
}

TEST_F(Label, DrawsItsBackgroundOnlyOnThePageOnScreen) {
  sp_text_label* l = sp_text_label_new(page, 10, 10, 20, 8, nullptr);
  sp_text_label_set_bg_color(l, 0xFF0000FFu);
  EXPECT_EQ(sp_text_label_get_bg_color(l), 0xFF0000FFu);
  fill(0xFF000000u);
  sp_text_label_show(l);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF0000FFu);
  EXPECT_EQ(tk::Screen::drawn(29, 17), 0xFF0000FFu);
  EXPECT_EQ(tk::Screen::drawn(30, 17), 0xFF000000u);
  EXPECT_EQ(tk::Screen::shown(10, 10), 0xFF0000FFu);

  // Hiding does not erase it; repaint follows the visible bit.
  sp_text_label_hide(l);
  EXPECT_FALSE(l->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF0000FFu);
  fill(0xFF000000u);
  sp_text_label_repaint(l);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF000000u);
  l->status |= SP_STATUS_VISIBLE;
  l->repaint(l);
  EXPECT_EQ(tk::Screen::drawn(10, 10), 0xFF0000FFu);

  // On a page that is not on screen: marked visible, nothing drawn.
  int other = sp_page_new();
  sp_text_label* away = sp_text_label_new(main_screen.page_table[other], 0, 0, 8, 8, nullptr);
  sp_text_label_set_bg_color(away, 0xFFFF0000u);
  fill(0xFF000000u);
  sp_text_label_show(away);
  EXPECT_TRUE(away->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(tk::Screen::drawn(0, 0), 0xFF000000u);
}

TEST_F(Label, KeepsTheScreenBeneathWhenAskedTo) {
  sp_text_label* l = sp_text_label_new(page, 2, 2, 6, 4, nullptr);
  sp_text_label_set_bg_color(l, 0);
  sp_obj_set_flag(l, SP_FLAG_KEEP_BG);
  fill(0xFF445566u);
  sp_text_label_show(l);
  ASSERT_NE(l->bg_backup, nullptr);
  EXPECT_TRUE(l->status & SP_STATUS_BG_SAVED);
  uint32_t first;
  std::memcpy(&first, l->bg_backup, 4);
  EXPECT_EQ(first, 0xFF445566u);
  // Later shows draw that copy back instead of saving the screen again.
  fill(0xFF000000u);
  sp_text_label_show(l);
  std::memcpy(&first, l->bg_backup, 4);
  EXPECT_EQ(first, 0xFF445566u);

  // Without the flag (the creation value) nothing is saved.
  sp_text_label* plain = sp_text_label_new(page, 20, 20, 6, 4, nullptr);
  sp_text_label_set_bg_color(plain, 0);
  sp_text_label_show(plain);
  EXPECT_EQ(plain->bg_backup, nullptr);
  // A new size drops the copy.
  sp_text_label_set_size(l, 2, 2, 8, 8);
  EXPECT_EQ(l->bg_backup, nullptr);
  EXPECT_EQ(l->width, 8);
}

TEST_F(Label, DrawsAtTheSizeFontSizeNames) {
  sp_text_label* l = sp_text_label_new(page, 0, 0, 10, 10, nullptr);
  sp_text_label_set_font_size(l, 30);
  // FontSize not set: the size of the screen, not the label's own.
  EXPECT_EQ(sp_text_label_draw_size(l), sp_font_size_for_screen(64, 48));
  nv::set("FontSize", "42");
  EXPECT_EQ(sp_text_label_draw_size(l), 42);
  sp_text_label_set_font_size(l, 12);
  EXPECT_EQ(l->font_size, 12);
  EXPECT_EQ(sp_text_label_draw_size(l), 42);  // the label's font_size does not change it
  sp_text_label_set_font_size(nullptr, 5);  // ignored
  sp_text_label_set_style(l, 9);
  EXPECT_EQ(l->style, 9);
  EXPECT_EQ(sp_text_label_set_font(l, "any"), 0);
  sp_text_label_set_fg_color(l, 0xFF010203u);
  EXPECT_EQ(l->fg_color, 0xFF010203u);
}

// With the box's fonts: the text lands inside the label's rectangle, in its
// colour, over its background.
TEST(LabelText, DrawsItsTextInsideItsRectangle) {
  tk::TextScreen ts;
  sp_page* page = main_screen.page_table[main_screen.current_page];
  auto t = tk::u16("HHHH");
  sp_text_label* l = sp_text_label_new(page, 20, 20, 200, 40, t.data());
  sp_text_label_set_fg_color(l, 0xFFFFFFFFu);
  sp_text_label_set_bg_color(l, 0xFF0000FFu);
  nv::set("FontSize", "21");
  sp_text_label_show(l);
  tk::Lit lit = tk::lit_pixels(20, 20, 200, 40);
  EXPECT_EQ(lit.outside, 0u);
  EXPECT_EQ(lit.inside, 200u * 40u);
  EXPECT_FALSE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 40).empty());
  EXPECT_EQ(tk::Screen::shown(20, 20), 0xFF0000FFu);
  // An empty text: only the background.
  sp_text_label_set_text(l, nullptr);
  sp_text_label_show(l);
  EXPECT_TRUE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 40).empty());
  // Without a background colour and without a saved copy, a new text lies
  // over the old one unless the caller clears the rectangle first.
  sp_text_label_set_bg_color(l, 0);
  sp_text_label_set_text(l, t.data());
  sp_text_label_show(l);
  size_t ink = tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 40).size();
  auto other = tk::u16("____");
  sp_text_label_set_text(l, other.data());
  sp_text_label_show(l);
  EXPECT_GE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 40).size(), ink);
}

}  // namespace
