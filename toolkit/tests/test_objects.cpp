// The common object record: colours and bits, the saved copies of the
// screen and their ownership, repaint, and release.
#include "tk_support.h"

#include <cstdlib>

namespace {

using tk::Screen;

// A bare object record, as a widget constructor makes one.
sp_obj* new_obj(int x, int y, int w, int h) {
  auto* o = static_cast<sp_obj*>(std::calloc(1, sizeof(sp_obj)));
  o->x = x;
  o->y = y;
  o->width = w;
  o->height = h;
  o->page = 0;
  o->alpha = 255;
  o->free = sp_obj_free;
  return o;
}

TEST(PanelObjects, BorderColoursBySide) {
  struct {
    uint32_t sides;
    uint32_t top, bottom, left, right;  // normal colours after the call
  } cases[] = {
      {0, 1, 1, 1, 1},
      {SP_SIDE_TOP, 7, 1, 1, 1},
      {SP_SIDE_BOTTOM | SP_SIDE_RIGHT, 1, 7, 1, 7},
      {SP_SIDE_LEFT, 1, 1, 7, 1},
      {15, 7, 7, 7, 7},
  };
  for (const auto& c : cases) {
    sp_obj o{};
    sp_obj_set_border_colors(&o, 1, 2);
    sp_obj_set_border_color(&o, c.sides, 7, 8);
    EXPECT_EQ(o.border_top, c.top) << c.sides;
    EXPECT_EQ(o.border_bottom, c.bottom) << c.sides;
    EXPECT_EQ(o.border_left, c.left) << c.sides;
    EXPECT_EQ(o.border_right, c.right) << c.sides;
    EXPECT_EQ(o.border_top_focus, c.top == 7 ? 8u : 2u);
    EXPECT_EQ(o.border_right_focus, c.right == 7 ? 8u : 2u);
  }
  sp_obj o{};
  sp_obj_set_default_border_color(&o);
  for (uint32_t v : {o.border_top, o.border_bottom, o.border_left, o.border_right}) EXPECT_EQ(v, 0xFFFFFFFFu);
  for (uint32_t v : {o.border_top_focus, o.border_bottom_focus, o.border_left_focus, o.border_right_focus})
    EXPECT_EQ(v, 0xFFFFEE00u);
}

TEST(PanelObjects, BitsAlphaAndHandler) {
  sp_obj o{};
  sp_obj_set_alpha(&o, 300);
  EXPECT_EQ(o.alpha, 44u);
  sp_obj_set_flag(&o, 16 | 64);
  sp_obj_unset_flag(&o, 16);
  EXPECT_EQ(o.flags, 64u);
  EXPECT_EQ(sp_obj_set_status(&o, 5), 5);
  EXPECT_EQ(sp_obj_get_status(&o), 5);
  sp_obj_hide(&o);
  EXPECT_EQ(o.status, 1u);
  auto h = [](sp_event*) { return 0; };
  sp_obj_set_handler(&o, h, 42);
  EXPECT_EQ(o.handler, static_cast<sp_handler>(h));
  EXPECT_EQ(o.handler_data, 42u);
  EXPECT_EQ(sp_obj_set_focus(&o), 0) << "no slot: nothing to do";
  o.set_focus = [](sp_obj*) { return 9; };
  EXPECT_EQ(sp_obj_set_focus(&o), 9);
}

TEST(PanelObjects, BackgroundCopiesAreReusedAndClipped) {
  Screen screen(fbdev::Geometry::argb8888(16, 8));
  spDrawBox(0, 0, 15, 7, 0xFF111111);
  sp_obj* o = new_obj(12, 6, 6, 4);  // reaches past the right and bottom edges
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  ASSERT_NE(o->bg_backup, nullptr);
  EXPECT_TRUE(o->status & SP_STATUS_BG_SAVED);
  EXPECT_GE(sp_pixels_size(o->bg_backup), size_t(6 * 4 * 4)) << "the copy holds width x height pixels";
  auto at = [&](const uint8_t* buf, int col, int row) {
    uint32_t v;
    std::memcpy(&v, buf + size_t(row * 6 + col) * 4, 4);
    return v;
  };
  EXPECT_EQ(at(o->bg_backup, 0, 0), 0xFF111111u);
  EXPECT_EQ(at(o->bg_backup, 3, 1), 0xFF111111u);
  EXPECT_EQ(at(o->bg_backup, 4, 0), 0u) << "columns past the screen are not read";
  EXPECT_EQ(at(o->bg_backup, 0, 2), 0u) << "rows past the screen are not read";

  // A second save reuses the buffer and overwrites it.
  uint8_t* first = o->bg_backup;
  spDrawBox(0, 0, 15, 7, 0xFF222222);
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  EXPECT_EQ(o->bg_backup, first);
  EXPECT_EQ(at(o->bg_backup, 0, 0), 0xFF222222u);

  // After an outside buffer, a save copies nothing into it.
  std::vector<uint8_t> outside(6 * 4 * 4, 0xAB);
  sp_obj_set_bg_buffer(o, outside.data());
  EXPECT_EQ(o->status & (SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE), SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE);
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  EXPECT_EQ(o->bg_backup, outside.data());
  EXPECT_EQ(outside[0], 0xAB);

  // A resize drops the outside pointer without freeing it.
  sp_obj_set_size(o, 0, 0, 4, 4);
  EXPECT_EQ(o->bg_backup, nullptr);
  EXPECT_EQ(o->status & (SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE), 0u);
  EXPECT_EQ(outside[0], 0xAB);
  sp_obj_free(o);
}

TEST(PanelObjects, CopiesGrowWithTheirObject) {
  // showdeck moves and sizes some pages by writing their fields: a copy made
  // for the old size must not be written past its end.
  Screen screen(fbdev::Geometry::argb8888(32, 16));
  spDrawBox(0, 0, 31, 15, 0xFF333333);
  sp_obj* o = new_obj(0, 0, 2, 2);
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  ASSERT_EQ(sp_obj_backup_fg(o), 0);
  EXPECT_TRUE(o->status & SP_STATUS_FG_SAVED);
  o->width = 30;
  o->height = 14;
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  ASSERT_EQ(sp_obj_backup_fg(o), 0);
  EXPECT_GE(sp_pixels_size(o->bg_backup), size_t(30 * 14 * 4));
  EXPECT_GE(sp_pixels_size(o->fg_backup), size_t(30 * 14 * 4));

  // A new size drops what was drawn at the old one; a move keeps it.
  uint8_t* fg = o->fg_backup;
  sp_obj_set_size(o, 1, 1, 30, 14);
  EXPECT_EQ(o->fg_backup, fg);
  sp_obj_set_size(o, 1, 1, 10, 10);
  EXPECT_EQ(o->fg_backup, nullptr);
  EXPECT_FALSE(o->status & SP_STATUS_FG_SAVED);
  sp_obj_free(o);
}

TEST(PanelObjects, FreeReleasesTheObjectsOwnCopies) {
  // Run under the address sanitizer, a copy left behind is a leak.
  Screen screen(fbdev::Geometry::argb8888(16, 8));
  sp_obj* o = new_obj(0, 0, 4, 4);
  ASSERT_EQ(sp_obj_backup_bg(o), 0);
  ASSERT_EQ(sp_obj_backup_fg(o), 0);
  EXPECT_EQ(sp_obj_free(o), 0);

  std::vector<uint8_t> outside(64);
  sp_obj* p = new_obj(0, 0, 4, 4);
  sp_obj_set_bg_buffer(p, outside.data());
  EXPECT_EQ(sp_obj_free(p), 0) << "an outside buffer is not freed";
}

TEST(PanelObjects, RepaintShowsOrHides) {
  static std::string last;
  sp_obj o{};
  o.show = [](sp_obj*) {
    last = "show";
    return 0;
  };
  o.hide = [](sp_obj*) {
    last = "hide";
    return 0;
  };
  sp_obj_repaint(&o);
  EXPECT_EQ(last, "hide");
  o.status = SP_STATUS_VISIBLE;
  sp_obj_repaint(&o);
  EXPECT_EQ(last, "show");
  o.show = nullptr;
  last.clear();
  EXPECT_EQ(sp_obj_repaint(&o), 0) << "an empty slot is skipped";
  EXPECT_EQ(last, "");
}

TEST(PanelObjects, UpdateCopiesTheObjectToTheScreen) {
  Screen screen(fbdev::Geometry::argb8888(16, 8));
  std::vector<uint8_t> back(16 * 8 * 4);
  main_screen.fb = back.data();
  spDrawBox(0, 0, 15, 7, 0xFF445566);
  sp_obj o{};
  o.x = 2;
  o.y = 1;
  o.width = 3;
  o.height = 2;
  EXPECT_EQ(sp_object_update(&o), 0);
  EXPECT_EQ(Screen::shown(2, 1), 0xFF445566u);
  EXPECT_EQ(Screen::shown(4, 2), 0xFF445566u);
  EXPECT_EQ(Screen::shown(5, 2), 0u);
  EXPECT_EQ(Screen::shown(2, 3), 0u);
  main_screen.fb = main_screen.fb_base;
}

}  // namespace
