// The button list: the layout of its entries, Up, Down and OK that come the
// real way across a hidden entry, what its handlers hear, and the page's
// key handlers given back. Also the focus moved between a text field, a
// select box, a slider and a button list on one page: every handler the
// page had is back afterwards.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_heard;
int heard(const char* what, int index) {
  g_heard.push_back(std::string(what) + " " + std::to_string(index));
  return 0;
}
int heard_focus(sp_button_list*, int i) { return heard("focus", i); }
int heard_up(sp_button_list*, int i) { return heard("up", i); }
int heard_down(sp_button_list*, int i) { return heard("down", i); }
int heard_select(sp_button_list*, int i) { return heard("select", i); }

TEST(ButtonList, LaysOutItsEntries) {
  tk::Screen screen(fbdev::Geometry::argb8888(320, 240));
  sp_page* page = sp_current_page();
  sp_button_list* l = sp_button_list_new(page, 10, 10, 101, 200, 4, 2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->type, SP_TYPE_BUTTON_LIST);
  EXPECT_EQ(l->button_count, 4);
  EXPECT_EQ(l->bg_color, 0u);
  EXPECT_EQ(l->add_obj, sp_container_add_obj);
  EXPECT_EQ(l->unset_focus, nullptr) << "the owner calls sp_button_list_unset_focus";
  EXPECT_EQ(l->set_focus, sp_slot<sp_button_list_set_focus>);
  EXPECT_EQ(l->child_count, 4);
  const int tops[] = {13, 63, 113, 163};
  for (int i = 0; i < 4; ++i) {
    sp_text_button* b = l->buttons[i];
    EXPECT_EQ(std::vector<int>({b->x, b->y, b->width, b->height}), std::vector<int>({13, tops[i], 94, 42})) << i;
    EXPECT_EQ(b->page, page->page);
    EXPECT_EQ(b->parent, l);
    EXPECT_EQ(b->fg_color, 0xFFFFFFFFu);
    EXPECT_EQ(b->fg_color_focus, 0xFFFFFFFFu);
    EXPECT_EQ(b->bg_color, 0u);
    EXPECT_EQ(b->bg_color_focus, 0xFFFF8800u);
    EXPECT_EQ(l->values[i], 0u);
  }
  EXPECT_EQ(l->children, l->buttons[3]) << "the last made is first in the chain";
  sp_button_list_set_size(l, 0, 0, 60, 100);
  EXPECT_EQ(std::vector<int>({l->buttons[1]->x, l->buttons[1]->y, l->buttons[1]->width, l->buttons[1]->height}),
            std::vector<int>({3, 28, 54, 17}));

  // Indices outside the list.
  EXPECT_EQ(sp_button_list_set_value(l, 4, 1), -1);
  EXPECT_EQ(sp_button_list_set_value(l, 3, 9), 0);
  EXPECT_EQ(l->values[3], 9u);
  EXPECT_EQ(sp_button_list_set_text(l, -1, nullptr), -1);
  EXPECT_EQ(sp_button_list_move_to_target(l, 4), -1);
  EXPECT_EQ(l->focus_index, 0);

  // No buttons below 1, and no division by it.
  for (int n : {0, -3}) {
    sp_button_list* none = sp_button_list_new(page, 0, 0, 50, 50, n, 2);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->button_count, 0);
    EXPECT_EQ(none->child_count, 0);
    EXPECT_EQ(sp_button_list_set_text(none, 0, nullptr), -1);
    sp_button_list_show(none);
  }
}

class ListKeys : public wt::KeyPage {};

TEST_F(ListKeys, UpAndDownSkipAHiddenEntry) {
  g_heard.clear();
  sp_button_list* l = sp_button_list_new(page, 10, 10, 200, 200, 4, 2);
  for (int i : {0, 1, 3}) {
    auto t = tk::u16(("entry " + std::to_string(i)).c_str());
    sp_button_list_set_text(l, i, t.data());
  }
  sp_button_list_set_text(l, 2, nullptr);
  EXPECT_FALSE(l->buttons[2]->status & SP_STATUS_VISIBLE);
  EXPECT_TRUE(l->buttons[3]->status & SP_STATUS_VISIBLE);
  sp_button_list_show(l);

  // OK without a handler does nothing.
  sp_button_list_set_focus(l);
  EXPECT_EQ(page->focus, l);
  EXPECT_TRUE(l->buttons[0]->status & SP_STATUS_FOCUS);
  press(23);
  EXPECT_TRUE(g_heard.empty());

  sp_button_list_set_focus_handler(l, heard_focus);
  sp_button_list_set_up_handler(l, heard_up);
  sp_button_list_set_down_handler(l, heard_down);
  sp_button_list_set_select_handler(l, heard_select);
  const struct {
    int key;
    int index;
    std::vector<std::string> heard;
  } steps[] = {
      {19, 0, {"up -1"}},
      {20, 1, {"focus 1", "down 1"}},
      {20, 3, {"focus 3", "down 3"}},
      {20, 3, {"down 4"}},
      {23, 3, {"select 3"}},
      {19, 1, {"focus 1", "up 1"}},
      {19, 0, {"focus 0", "up 0"}},
      {19, 0, {"up -1"}},
  };
  for (const auto& s : steps) {
    g_heard.clear();
    press(s.key);
    EXPECT_EQ(l->focus_index, s.index) << s.key;
    EXPECT_EQ(g_heard, s.heard) << s.key;
    EXPECT_EQ(page->focus, l);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((l->buttons[i]->status & SP_STATUS_FOCUS) != 0, i == s.index) << i;
  }

  // Handlers of an event for another object.
  sp_event ev{};
  ev.obj = l->buttons[0];
  EXPECT_EQ(sp_button_list_event_move_up(&ev), -1);
  EXPECT_EQ(sp_button_list_event_move_down(&ev), -1);
  EXPECT_EQ(sp_button_list_event_press_ok(&ev), -1);
  ev.obj = nullptr;
  EXPECT_EQ(sp_button_list_event_press_ok(&ev), -1);

  // Unfocus: the highlight and the page's focus go; no handler hears the
  // keys any more.
  sp_button_list_unset_focus(l);
  EXPECT_EQ(page->focus, nullptr);
  EXPECT_FALSE(l->status & SP_STATUS_FOCUS);
  EXPECT_FALSE(l->buttons[0]->status & SP_STATUS_FOCUS);
  g_heard.clear();
  press(20);
  press(23);
  EXPECT_TRUE(g_heard.empty());

  // Without a page: an error line and no keys.
  sp_button_list* orphan = sp_button_list_new(nullptr, 0, 0, 50, 50, 2, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sp_button_list_set_focus(orphan), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: [0] "), std::string::npos);
  EXPECT_EQ(page->focus, nullptr);
  orphan->free(orphan);
}

TEST_F(ListKeys, EveryPageHandlerComesBack) {
  // A page with a handler of its own for every key, and one with a few.
  for (bool every : {true, false}) {
    SCOPED_TRACE(every ? "every key" : "some keys");
    static std::vector<int> got;
    got.clear();
    sp_handler mine = [](sp_event* ev) {
      got.push_back(ev->code);
      return 0;
    };
    for (int code = 0; code < SP_KEY_COUNT; ++code)
      sp_page_set_key_handler(page, code, every || code % 3 == 0 ? mine : nullptr);
    sp_handler before[SP_KEY_COUNT];
    std::copy(page->key_handlers, page->key_handlers + SP_KEY_COUNT, before);

    sp_text_field* f = sp_text_field_new(page, 0, 0, 100, 20, nullptr);
    sp_select_box* b = sp_select_box_new(page, 0, 30, 100, 20);
    sp_slider_bar* s = sp_slider_bar_new(page, 0, 60, 100, 20);
    sp_button_list* l = sp_button_list_new(page, 0, 90, 100, 100, 3, 2);
    auto one = tk::u16("one");
    sp_button_list_set_text(l, 0, one.data());
    sp_button_list_set_text(l, 1, one.data());
    // The focus moves as a menu moves it: off one widget, onto the next.
    sp_text_field_set_focus(f);
    press(5);
    sp_text_field_unset_focus(f);
    sp_select_box_set_focus(b);
    press(22);
    sp_select_box_unset_focus(b);
    sp_slider_bar_set_focus(s);
    press(22);
    sp_slider_bar_unset_focus(s);
    sp_button_list_set_focus(l);
    press(20);
    sp_button_list_unset_focus(l);
    EXPECT_EQ(s->pos, 10);
    EXPECT_EQ(l->focus_index, 1);
    EXPECT_TRUE(got.empty()) << "the widgets had the keys";

    for (int code = 0; code < SP_KEY_COUNT; ++code) {
      if (before[code] != nullptr) {
        EXPECT_EQ(page->key_handlers[code], before[code]) << code;
      }
    }
    // The page's own handlers answer again.
    page->focus = nullptr;
    for (int code : {3, 21, 22, 19, 20, 23, 32}) press(code);
    EXPECT_EQ(got, every ? std::vector<int>({3, 21, 22, 19, 20, 23, 32}) : std::vector<int>({3, 21}));
    for (sp_obj* o : std::vector<sp_obj*>{f, b, s, l}) sp_container_del_obj(page, o);
  }
}

}  // namespace
