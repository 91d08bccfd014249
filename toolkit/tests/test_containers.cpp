// Pages and containers: chain order, removal and focus, backgrounds and
// borders, the tree walk and the touch hit test.
#include "tk_support.h"

#include <string>
#include <vector>

namespace {

using tk::Screen;

// The leaf callbacks are plain functions and cannot reach the fixture, so they write through this
// pointer. It points at the fixture's log from SetUp to TearDown; they use it without a null
// check, so a leaf may be shown, repainted or focused only while a fixture test runs.
std::vector<std::string>* g_log = nullptr;

// A leaf that logs what is done to it; its name is its handler_data.
struct Leaf : sp_obj {};

int leaf_show(sp_obj* o) {
  g_log->push_back("show " + std::to_string(o->handler_data));
  return 0;
}
int leaf_repaint(sp_obj* o) {
  g_log->push_back("repaint " + std::to_string(o->handler_data));
  return 0;
}
int leaf_set_focus(sp_obj* o) {
  g_log->push_back("focus " + std::to_string(o->handler_data));
  return 0;
}

// With a parent, the leaf goes into its chain through add_obj and is released along with it. With
// a null parent nothing holds it, and the test must call sp_obj_free itself.
sp_obj* new_leaf(sp_container* parent, int name, int x = 0, int y = 0, int w = 4, int h = 4) {
  // calloc leaves every field zero, so status, next and any slot not filled in below start out
  // empty.
  auto* o = static_cast<sp_obj*>(std::calloc(1, sizeof(Leaf)));
  o->x = x;
  o->y = y;
  o->width = w;
  o->height = h;
  o->type = 7;
  o->handler_data = uintptr_t(name);
  o->show = leaf_show;
  o->repaint = leaf_repaint;
  o->set_focus = leaf_set_focus;
  o->free = sp_obj_free;
  if (parent != nullptr) parent->add_obj(parent, o);
  return o;
}

// Members are destroyed in reverse order, log before screen. TearDown has cleared g_log by then,
// so the pointer never outlives the vector.
class PanelContainers : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  Screen screen{fbdev::Geometry::argb8888(32, 24)};
  std::vector<std::string> log;
  sp_page* page() { return main_screen.page_table[0]; }
};

TEST_F(PanelContainers, PagesStartAsTheyShould) {
  sp_page* p = page();
  EXPECT_EQ(p->type, SP_TYPE_PAGE);
  EXPECT_EQ(p->width, 32);
  EXPECT_EQ(p->height, 24);
  EXPECT_EQ(p->status, SP_STATUS_VISIBLE);
  EXPECT_EQ(p->bg_color, 0xFF000000u);
  EXPECT_EQ(p->alpha, 255u);
  EXPECT_EQ(p->border_top_focus, SP_BORDER_FOCUS);
  EXPECT_EQ(p->show, sp_slot<sp_container_show>);
  EXPECT_EQ(p->repaint, sp_slot<sp_container_repaint>);
  EXPECT_EQ(p->unset_focus, sp_obj_noop);
  EXPECT_EQ(p->hide, sp_obj_noop);
  EXPECT_EQ(p->set_select, nullptr);
  EXPECT_EQ(p->get_status, sp_obj_get_status);
  EXPECT_EQ(p->add_obj, sp_container_add_obj);
  EXPECT_EQ(p->focus, nullptr);

  sp_container* c = sp_container_new(p, 1, 2, 3, 4);
  EXPECT_EQ(c->type, SP_TYPE_CONTAINER);
  EXPECT_EQ(c->page, 0) << "a child takes its parent's page";
  EXPECT_EQ(c->parent, p);
  EXPECT_EQ(c->status, 0u);
  EXPECT_EQ(c->hide, sp_slot<sp_container_hide>);
  EXPECT_EQ(c->unset_focus, sp_slot<sp_container_unset_focus>);
  // Without a parent there is no page to inherit, hence -1, and no owner, hence the explicit free.
  sp_container* loose = sp_container_new(nullptr, 0, 0, 1, 1);
  EXPECT_EQ(loose->page, -1);
  sp_container_free(loose);

  // Valid key codes run from 0 to 255; the numbers just outside each end are refused and 255 is
  // still accepted.
  EXPECT_EQ(sp_page_set_key_handler(p, 256, nullptr), -1);
  EXPECT_EQ(sp_page_set_key_handler(p, -1, nullptr), -1);
  EXPECT_EQ(sp_page_set_key_handler(p, 255, [](sp_event*) { return 0; }), 0);
  EXPECT_NE(p->key_handlers[255], nullptr);
}

TEST_F(PanelContainers, ChildrenAreVisitedNewestFirst) {
  sp_page* p = page();
  new_leaf(p, 1);  // A
  new_leaf(p, 2);  // B
  new_leaf(p, 3);  // C
  EXPECT_EQ(p->child_count, 3);
  sp_container_show(p);
  sp_container_repaint(p);
  sp_container_set_focus(p);
  EXPECT_EQ(log, (std::vector<std::string>{"show 3", "show 2", "show 1", "repaint 3", "repaint 2", "repaint 1",
                                           "focus 3", "focus 2", "focus 1"}));
  EXPECT_EQ(p->focus, p);
  EXPECT_TRUE(p->status & SP_STATUS_FOCUS);

  std::vector<int> walked;
  // The callback is passed as a plain function pointer, so the lambda cannot capture. A static
  // pointer, set again on each run, leads it to the local vector.
  static std::vector<int>* w = nullptr;
  w = &walked;
  sp_container_scan(p, [](sp_event* r) {
    w->push_back(int(r->obj->handler_data));
    return 0;
  }, 0);
  // The three leaves, then (as none took it) the page itself.
  EXPECT_EQ(walked, (std::vector<int>{3, 2, 1, 0}));

  // A hidden container repaints nothing inside.
  log.clear();
  p->status &= ~SP_STATUS_VISIBLE;
  sp_container_repaint(p);
  EXPECT_TRUE(log.empty());
}

TEST_F(PanelContainers, RemovingChildren) {
  sp_page* p = page();
  sp_obj* a = new_leaf(p, 1);
  sp_container* box = sp_container_new(p, 0, 0, 10, 10);
  sp_obj* inner = new_leaf(box, 2);
  sp_obj* stranger = new_leaf(nullptr, 9);

  EXPECT_EQ(sp_container_del_obj(p, stranger), -1);
  EXPECT_EQ(sp_container_del_obj(p, nullptr), -1);
  EXPECT_EQ(p->child_count, 2);
  // The chain is now box, then a, because the newest child is put at the head. The two refused
  // removals changed neither the chain nor the count.
  EXPECT_EQ(p->children, box);

  p->focus = a;
  EXPECT_EQ(sp_container_del_obj(p, a), 0);
  EXPECT_EQ(p->child_count, 1);
  EXPECT_EQ(p->focus, nullptr) << "a removed focus leaves the page without one";
  // a was the last link, so unlinking it must end the chain at box.
  EXPECT_EQ(box->next, nullptr);

  // Removing a container releases what it holds, and a focus inside it.
  p->focus = inner;
  // Both box and inner are gone after this call, so only the page's own fields may be checked from
  // here on.
  EXPECT_EQ(sp_container_del_obj(p, box), 0);
  EXPECT_EQ(p->children, nullptr);
  EXPECT_EQ(p->child_count, 0);
  EXPECT_EQ(p->focus, nullptr);
  EXPECT_EQ(sp_container_del_obj(p, stranger), -1) << "an empty chain";
  sp_obj_free(stranger);
}

TEST_F(PanelContainers, BackgroundColourAndPicture) {
  sp_container* c = sp_container_new(page(), 0, 0, 8, 8);
  sp_container_set_bg_image(c, "/kyx/images/back.png");
  EXPECT_STREQ(c->bg_image, "/kyx/images/back.png");
  EXPECT_EQ(c->bg_color, 0u) << "the picture, not the colour, is drawn next time";
  sp_container_set_bg_image(c, nullptr);
  EXPECT_STREQ(c->bg_image, "");
  std::string long_path(400, 'a');
  sp_container_set_bg_image(c, long_path.c_str());
  // The 400 characters are cut to 255, and strlen finding that length shows the stored path is
  // still terminated.
  EXPECT_EQ(std::strlen(c->bg_image), 255u);
  sp_container_set_bg_color(c, 0xFF00FF00);
  EXPECT_STREQ(c->bg_image, "") << "a colour empties the path";
  EXPECT_EQ(c->bg_color, 0xFF00FF00u);

  // A colour drops an outside background without taking it over.
  std::vector<uint8_t> outside(8 * 8 * 4);
  // The vector keeps ownership of this memory. The container must only forget the pointer, since
  // freeing it would release storage the vector frees again.
  sp_obj_set_bg_buffer(c, outside.data());
  sp_container_set_bg_color(c, 0xFF0000FF);
  EXPECT_EQ(c->bg_backup, nullptr);
  EXPECT_EQ(c->status & (SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE), 0u);
}

TEST_F(PanelContainers, DrawingBackgroundsAndBorders) {
  sp_page* p = page();
  // A page without a background colour leaves the screen as it was.
  spDrawBox(0, 0, 31, 23, 0xFF808080);
  // Colour 0 means no fill, so the grey box drawn before must still show through.
  sp_container_set_bg_color(p, 0);
  sp_container_show_self(p);
  EXPECT_EQ(Screen::drawn(5, 5), 0xFF808080u);

  // The container covers columns 2 to 11 and rows 2 to 7. A border of 2 therefore takes rows 2 and
  // 3 at the top and columns 10 and 11 at the right, which the points below probe.
  sp_container* c = sp_container_new(p, 2, 2, 10, 6);
  sp_container_set_border(c, 2);
  sp_obj_set_border_color(c, SP_SIDE_TOP, 0xFF0000FF, 0xFFFFEE00);
  sp_obj_set_border_color(c, SP_SIDE_LEFT, 0, 0xFFFFEE00);  // left side not drawn
  sp_container_set_bg_color(c, 0xFF00FF00);
  sp_container_show_self(c);
  EXPECT_TRUE(c->status & SP_STATUS_VISIBLE);
  EXPECT_EQ(Screen::drawn(5, 2), 0xFF0000FFu) << "top border, row 0";
  EXPECT_EQ(Screen::drawn(5, 3), 0xFF0000FFu) << "top border, row 1";
  EXPECT_EQ(Screen::drawn(5, 4), 0xFF00FF00u) << "inside";
  EXPECT_EQ(Screen::drawn(2, 5), 0xFF00FF00u) << "no left border";
  EXPECT_EQ(Screen::drawn(11, 5), 0xFFFFFFFFu) << "right border, default colour";
  EXPECT_EQ(Screen::drawn(10, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Screen::drawn(12, 5), 0xFF808080u) << "outside";

  // Focused: every side in the top side's focus colour; 0 draws no border.
  c->status |= SP_STATUS_FOCUS;
  sp_container_show_self(c);
  // The left side's normal colour is 0, yet it is drawn here, because focus takes its colour from
  // the top side alone.
  EXPECT_EQ(Screen::drawn(2, 5), 0xFFFFEE00u);
  EXPECT_EQ(Screen::drawn(11, 5), 0xFFFFEE00u);
  c->border_top_focus = 0;
  sp_container_show_self(c);
  EXPECT_EQ(Screen::drawn(5, 2), 0xFF00FF00u);
  EXPECT_EQ(Screen::drawn(11, 5), 0xFF00FF00u);
}

TEST_F(PanelContainers, AContainerOffScreenOnlyBecomesVisible) {
  int other = sp_page_new();
  ASSERT_EQ(other, 1);
  sp_container* c = sp_container_new(main_screen.page_table[other], 0, 0, 10, 10);
  sp_container_set_bg_color(c, 0xFFFFFFFF);
  sp_container_show(c);
  EXPECT_TRUE(c->status & SP_STATUS_VISIBLE);
  // Page 0 is the one on screen, so showing a child of page 1 sets its flag but leaves the pixel
  // at its starting 0.
  EXPECT_EQ(Screen::drawn(3, 3), 0u);
}

TEST_F(PanelContainers, KeptBackgroundIsSavedOnFirstShow) {
  spDrawBox(0, 0, 31, 23, 0xFF121212);
  sp_container* c = sp_container_new(page(), 4, 4, 4, 4);
  // With no fill colour the container paints nothing over the grey, so the saved copy can be
  // compared with what was drawn before.
  sp_container_set_bg_color(c, 0);
  sp_obj_set_flag(c, SP_FLAG_KEEP_BG);
  sp_container_show_self(c);
  ASSERT_NE(c->bg_backup, nullptr);
  EXPECT_TRUE(c->status & SP_STATUS_BG_SAVED);
  uint32_t v;
  std::memcpy(&v, c->bg_backup, 4);
  EXPECT_EQ(v, 0xFF121212u);
  uint8_t* saved = c->bg_backup;
  // A second show must keep the same buffer; a new save could pick up pixels drawn since the
  // first.
  sp_container_show_self(c);
  EXPECT_EQ(c->bg_backup, saved) << "kept once";
}

// The walk: leaves first; a container only when none of its children took it.
int g_hit_name = -1;
int take_named(sp_event* r) {
  if (int(r->obj->handler_data) == g_hit_name) return 1;
  return 0;
}

TEST_F(PanelContainers, TheWalkSumsLeavesBeforeContainers) {
  sp_page* p = page();
  p->handler_data = 100;
  sp_container* box = sp_container_new(p, 0, 0, 10, 10);
  box->handler_data = 50;
  new_leaf(box, 5);
  new_leaf(box, 6);
  sp_container* empty = sp_container_new(p, 0, 0, 1, 1);
  empty->handler_data = 70;
  new_leaf(p, 1);

  // Taking 5 gives 1: the leaf counts, and box and the page are then passed over because something
  // inside them took it. Taking 50 gives 1 from box itself, as neither of its leaves did. Nothing
  // is named 99, so the sum is 0.
  struct {
    int take;
    int sum;
  } cases[] = {{5, 1}, {6, 1}, {50, 1}, {70, 1}, {1, 1}, {100, 1}, {99, 0}};
  for (const auto& c : cases) {
    g_hit_name = c.take;
    EXPECT_EQ(sp_container_scan(p, take_named, 0), c.sum) << c.take;
  }
  EXPECT_EQ(sp_container_scan(p, nullptr, 0), 0);
  // Every object taking it: the leaves and the empty container count.
  EXPECT_EQ(sp_container_scan(p, [](sp_event*) { return 1; }, 0), 4);
}

int g_touched = -1;
sp_event g_touch_event;
int touched(sp_event* ev) {
  g_touched = int(ev->data);
  // The whole event is copied so the test can inspect it after the scan has returned.
  g_touch_event = *ev;
  return 0;
}

// The far edge counts as inside: a leaf at 10 with width 5 is hit at 15 and missed at 16, so six
// columns respond.
TEST_F(PanelContainers, TouchesHitEdgesInclusive) {
  sp_page* p = page();
  sp_obj* o = new_leaf(p, 1, 10, 10, 5, 5);
  sp_obj_set_handler(o, touched, 77);
  struct {
    int x, y;
    bool hit;
  } cases[] = {{10, 10, true}, {15, 15, true}, {15, 10, true}, {12, 12, true},
               {16, 12, false}, {9, 12, false}, {12, 16, false}, {12, 9, false}};
  for (const auto& c : cases) {
    // Resetting this each round stops a 77 left by an earlier hit from passing for a new one.
    g_touched = -1;
    sp_event touch{};
    touch.type = TOUCH_EVENT;
    touch.code = SP_TOUCH_CODE;
    touch.x = c.x;
    touch.y = c.y;
    // The event's address travels as the integer argument, so touch must stay alive until the scan
    // returns.
    int r = sp_container_scan(p, touch_position_handler, reinterpret_cast<uintptr_t>(&touch));
    EXPECT_EQ(r, c.hit ? 1 : 0) << c.x << "," << c.y;
    EXPECT_EQ(g_touched, c.hit ? 77 : -1) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(g_touch_event.obj, o);
      EXPECT_EQ(g_touch_event.x, c.x);
      EXPECT_EQ(g_touch_event.code, SP_TOUCH_CODE);
    }
  }
}

TEST_F(PanelContainers, CleanBlanksBothBuffers) {
  std::vector<uint8_t> back(32 * 24 * 4, 0x11);
  // Drawing and visible buffers are separated here and filled with different non-zero bytes, so
  // clearing just one of them would be noticed.
  main_screen.fb = back.data();
  std::memset(main_screen.fb_base, 0x22, 32 * 24 * 4);
  EXPECT_EQ(sp_page_clean(), 0);
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], 0);
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(main_screen.fb_base[i], 0);
  // back is destroyed when the test body ends, before the fixture's screen, so the drawing pointer
  // must not be left on it.
  main_screen.fb = main_screen.fb_base;
}

}  // namespace
