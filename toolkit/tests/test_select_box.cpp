// The select box: its circular list, positions and texts, stepping with
// Left and Right that come the real way, the change callback, and what it
// draws.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The change callback carries no user pointer, so it records here. The list outlives a test and
// has to be cleared before use.
std::vector<int> g_changes;
int record_change(sp_select_box*, int index) {
  g_changes.push_back(index);
  return 0;
}

// Each converted text is gone at the end of its turn of the loop, yet the tests read the texts
// later, so the box has to keep its own copies.
sp_select_box* box_of(sp_page* page, std::vector<const char*> items) {
  sp_select_box* b = sp_select_box_new(page, 10, 10, 200, 40);
  for (const char* t : items) {
    auto u = tk::u16(t);
    EXPECT_EQ(sp_select_box_add_item(b, u.data()), 0);
  }
  return b;
}

// Takes the page and the key presses from the shared fixture and only gives these tests a suite
// name of their own.
class BoxKeys : public wt::KeyPage {};

TEST_F(BoxKeys, LeftAndRightStepRoundTheList) {
  g_changes.clear();
  sp_select_box* b = box_of(page, {"off", "low", "high"});
  // Set after the items are in, so the log can hold only changes made by stepping.
  b->onchange = record_change;
  sp_select_box_set_focus(b);
  EXPECT_EQ(page->focus, b);
  // Key 22 steps forward and 21 back. The rows build on one another and cross the join both ways:
  // 2 to 0 going forward, 0 to 2 going back.
  const struct {
    int key;
    int pos;
    const char* text;
  } steps[] = {{22, 1, "low"}, {22, 2, "high"}, {22, 0, "off"}, {21, 2, "high"}, {21, 1, "low"}, {21, 0, "off"},
               {21, 2, "high"}};
  for (const auto& s : steps) {
    press(s.key);
    EXPECT_EQ(sp_select_box_get_pos(b), s.pos);
    EXPECT_EQ(wt::ascii(b->text), s.text);
  }
  EXPECT_EQ(g_changes, (std::vector<int>{1, 2, 0, 2, 1, 0, 2}));

  // A box of one item does not step and calls nothing.
  g_changes.clear();
  // The first box lets go of the arrow keys before another one takes them.
  sp_select_box_unset_focus(b);
  sp_select_box* one = box_of(page, {"only"});
  one->onchange = record_change;
  sp_select_box_set_focus(one);
  press(22);
  press(21);
  EXPECT_EQ(sp_select_box_get_pos(one), 0);
  EXPECT_TRUE(g_changes.empty());
  // With one item there is nothing to change to, so even the valid index 0 and the item's own text
  // are refused.
  EXPECT_EQ(sp_select_box_set_pos(one, 0), -1);
  auto only = tk::u16("only");
  EXPECT_EQ(sp_select_box_set_text(one, only.data()), -1);
}

TEST_F(BoxKeys, FocusGivesThePageItsArrowKeysBack) {
  // Lambdas without captures convert to plain function pointers; the plus sign further down forces
  // that conversion for the comparison.
  auto left = [](sp_event*) { return 1; };
  auto right = [](sp_event*) { return 2; };
  sp_page_set_key_handler(page, 21, left);
  sp_page_set_key_handler(page, 22, right);
  sp_select_box* a = box_of(page, {"1", "2"});
  sp_select_box* b = box_of(page, {"3", "4"});
  sp_select_box_set_focus(a);
  // Focus works by replacing the page's own entries in its key table, so the old ones have to be
  // saved somewhere.
  EXPECT_EQ(page->key_handlers[21], sp_select_box_key_left);
  // The focus moved on without an unfocus: the page's handlers stay saved.
  sp_select_box_set_focus(b);
  EXPECT_EQ(page->focus, b);
  // When b took the focus, the table held the select box's own handler. Had that been saved as the
  // page's, this call would put it back instead of `left` and `right`.
  sp_select_box_unset_focus(b);
  EXPECT_EQ(page->key_handlers[21], +left);
  EXPECT_EQ(page->key_handlers[22], +right);
  EXPECT_EQ(page->focus, b) << "unfocus leaves the page's focus";
  EXPECT_FALSE(b->status & SP_STATUS_FOCUS);
  // Stepping a box that is not the focus does nothing.
  page->focus = sp_text_label_new(page, 0, 0, 1, 1, nullptr);
  sp_event ev{};
  ev.obj = page->focus;
  EXPECT_EQ(sp_select_box_key_right(&ev), 0);
  EXPECT_EQ(sp_select_box_get_pos(a), 0);
}

TEST(SelectBox, PositionsAndTexts) {
  tk::Screen screen;
  sp_page* page = sp_current_page();
  sp_select_box* b = box_of(page, {"1", "3", "5", "10", "30"});
  EXPECT_EQ(b->item_count, 5);
  EXPECT_EQ(sp_select_box_get_pos(b), 0);
  EXPECT_EQ(wt::ascii(b->text), "1");
  // The list is a ring: stepping past either end needs no special case.
  EXPECT_EQ(b->head->prev, b->tail);
  EXPECT_EQ(b->tail->next, b->head);

  // Each row starts from the position the row before it left. A text that is not in the list, the
  // empty one included, fails and keeps that position, as "100" does at 1.
  const struct {
    const char* text;
    int result;
    int pos;
  } by_text[] = {{"10", 0, 3}, {"30", 0, 4}, {"3", 0, 1}, {"100", -1, 1}, {"", -1, 1}, {"1", 0, 0}};
  for (const auto& c : by_text) {
    auto u = tk::u16(c.text);
    EXPECT_EQ(sp_select_box_set_text(b, u.data()), c.result) << c.text;
    EXPECT_EQ(sp_select_box_get_pos(b), c.pos) << c.text;
  }
  // These rows also build on one another. The last one leaves the box on index 3, which the
  // renaming below relies on.
  const struct {
    int index;
    int result;
    int pos;
  } by_index[] = {{4, 0, 4}, {2, 0, 2}, {0, 0, 0}, {5, -1, 0}, {-1, -1, 0}, {1000, -1, 0}, {3, 0, 3}};
  for (const auto& c : by_index) {
    EXPECT_EQ(sp_select_box_set_pos(b, c.index), c.result) << c.index;
    EXPECT_EQ(sp_select_box_get_pos(b), c.pos) << c.index;
  }
  EXPECT_EQ(wt::ascii(b->text), "10");

  // Renaming an item leaves the box's text; an index at the end appends.
  auto ten = tk::u16("ten");
  // Index 3 is the current item. Its own text changes, while the box still shows the copy taken
  // when it was chosen.
  EXPECT_EQ(sp_select_box_add_items(b, ten.data(), 3), 0);
  EXPECT_EQ(wt::ascii(b->current->text), "ten");
  EXPECT_EQ(wt::ascii(b->text), "10");
  auto more = tk::u16("60");
  // Index 5 equals the item count, so this adds a sixth item at the tail instead of replacing one.
  EXPECT_EQ(sp_select_box_add_items(b, more.data(), 5), 0);
  EXPECT_EQ(b->item_count, 6);
  EXPECT_EQ(b->tail->index, 5);
  EXPECT_EQ(sp_select_box_add_items(b, more.data(), -1), -1);

  // A long item text is kept to 127 units.
  std::vector<uint16_t> longer(300, 'x');
  EXPECT_EQ(sp_select_box_add_item(b, longer.data()), 0);
  EXPECT_EQ(b->tail->text[126], 'x');
  EXPECT_EQ(b->tail->text[127], 0);

  // Freed items: no position, the text stays, the next item starts again.
  sp_select_box_free_items(b);
  EXPECT_EQ(sp_select_box_get_pos(b), -1);
  EXPECT_EQ(b->item_count, 0);
  EXPECT_EQ(b->head, nullptr);
  EXPECT_EQ(wt::ascii(b->text), "10");
  // Freeing an empty list is allowed and succeeds.
  EXPECT_EQ(sp_select_box_free_items(b), 0);
  auto again = tk::u16("again");
  sp_select_box_add_item(b, again.data());
  EXPECT_EQ(sp_select_box_get_pos(b), 0);
  EXPECT_EQ(b->current->index, 0);
  EXPECT_EQ(wt::ascii(b->text), "again");
  // A label passed as a select box must be recognised by its kind and answered with -1.
  EXPECT_EQ(sp_select_box_get_pos(reinterpret_cast<sp_select_box*>(sp_text_label_new(page, 0, 0, 1, 1, nullptr))),
            -1);
  // The box goes with its items (checked by the sanitizer build).
  EXPECT_EQ(sp_container_del_obj(page, b), 0);
}

TEST(SelectBoxText, DrawsItsItemBetweenTheArrows) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  sp_select_box* b = box_of(page, {"AAAA"});
  // The first colour is for the normal state, the second for the focused one; the background call
  // takes its two in the same order.
  sp_select_box_set_fg_color(b, 0xFFFFFFFFu, 0xFFFFFF00u);
  sp_select_box_set_bg_color(b, 0xFF000080u, 0xFF800000u);
  sp_select_box_show(b);
  tk::Lit lit = tk::lit_pixels(10, 10, 200, 40);
  EXPECT_EQ(lit.outside, 0u);
  // Returns the columns that hold at least one pixel of exactly this colour. The break lists a
  // column once, in rising order, so front and back are the leftmost and rightmost.
  auto columns_with = [](uint32_t v) {
    std::vector<int> cols;
    for (int c = 10; c < 210; ++c)
      for (int r = 10; r < 50; ++r)
        if (tk::Screen::drawn(c, r) == v) {
          cols.push_back(c);
          break;
        }
    return cols;
  };
  std::vector<int> ink = columns_with(0xFFFFFFFFu);
  ASSERT_FALSE(ink.empty());
  // The box covers columns 10 to 209, so the ink must begin within 20 columns of its left edge and
  // end within 20 of its right.
  EXPECT_LT(ink.front(), 30) << "the left arrow";
  EXPECT_GT(ink.back(), 190) << "the right arrow";
  // Focused: the focus colours.
  b->status |= SP_STATUS_FOCUS;
  sp_select_box_show(b);
  // No pixel of the normal colour may be left, so the second drawing has to cover the first one
  // completely.
  EXPECT_TRUE(columns_with(0xFFFFFFFFu).empty());
  EXPECT_FALSE(columns_with(0xFFFFFF00u).empty());
  EXPECT_EQ(tk::Screen::drawn(150, 11), 0xFF800000u);
  // Emptied: the arrows only. A box under a pixel high draws nothing.
  sp_select_box_free_items(b);
  sp_select_box_show(b);
  std::vector<int> arrows = columns_with(0xFFFFFF00u);
  // The middle, columns 60 to 160, must be bare: the box's kept text is not drawn once its items
  // are gone.
  for (int c : arrows) EXPECT_TRUE(c < 60 || c > 160) << c;
  // A height of 0 still marks the box visible, but nothing may be lit in the strip around it.
  sp_select_box* flat = sp_select_box_new(page, 10, 100, 200, 0);
  sp_select_box_show(flat);
  EXPECT_TRUE(flat->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(tk::lit_pixels(0, 90, 320, 30).inside, 0u);
}

}  // namespace
