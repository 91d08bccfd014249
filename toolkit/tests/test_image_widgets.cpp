// The image label and the image button: the picture each state shows, the
// kept copy that spares a label decoding its file again, and their paths.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kRed = 0xFFC00000u, kGreen = 0xFF00C000u, kBlue = 0xFF0000C0u, kGrey = 0xFF808080u;

class Pictures : public ::testing::Test {
 protected:
  Pictures() : ts(fbdev::Geometry::argb8888(320, 240)) {
    page = sp_current_page();
    wt::write_picture("/kyx/images/red.png", kRed, 16, 16);
    wt::write_picture("/kyx/images/green.png", kGreen, 16, 16);
    wt::write_picture("/kyx/images/blue.png", kBlue, 16, 16);
    wt::write_picture("/kyx/images/grey.png", kGrey, 16, 16);
  }
  // A picture drawn at alpha 255 over another pixel, or a kept copy drawn
  // again, may come out a little darker than the file.
  static bool shows(int x, int y, uint32_t colour) { return wt::near(tk::Screen::shown(x, y), colour, 3); }
  tk::TextScreen ts;
  sp_page* page = nullptr;
};

TEST_F(Pictures, ALabelWithFlag64DecodesItsFileOnce) {
  sp_image_label* l = sp_image_label_new(page, 10, 10, 40, 30, "/kyx/images/red.png");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->type, SP_TYPE_IMAGE_LABEL);
  EXPECT_EQ(l->flags, 0u);
  EXPECT_EQ(l->set_focus, nullptr);
  EXPECT_EQ(l->free, sp_obj_free);
  EXPECT_STREQ(l->image, "/kyx/images/red.png");
  sp_obj_set_flag(l, SP_FLAG_KEEP_FG);
  sp_image_label_show(l);
  EXPECT_TRUE(shows(10, 10, kRed));
  EXPECT_TRUE(shows(49, 39, kRed)) << "scaled to the rectangle";
  EXPECT_TRUE(l->status & SP_STATUS_FG_SAVED);
  // The file changes on disk: the kept copy is drawn, the file not read.
  wt::write_picture("/kyx/images/red.png", kBlue, 16, 16);
  spDrawBox(0, 0, 319, 239, 0);
  sp_image_label_show(l);
  EXPECT_TRUE(shows(20, 20, kRed));
  // The same path (another buffer) keeps the copy; another path does not.
  std::string same = "/kyx/images/red.png";
  sp_image_label_set_image(l, same.c_str());
  sp_image_label_show(l);
  EXPECT_TRUE(shows(20, 20, kRed));
  sp_image_label_set_image(l, "/kyx/images/green.png");
  EXPECT_FALSE(l->status & SP_STATUS_FG_SAVED);
  sp_image_label_show(l);
  EXPECT_TRUE(shows(20, 20, kGreen));
  // Without flag 64 every show reads the file.
  sp_image_label* plain = sp_image_label_new(page, 100, 10, 40, 30, "/kyx/images/red.png");
  sp_image_label_show(plain);
  EXPECT_TRUE(shows(110, 20, kBlue));
  wt::write_picture("/kyx/images/red.png", kGrey, 16, 16);
  sp_image_label_show(plain);
  EXPECT_TRUE(shows(110, 20, kGrey));
  // Hiding leaves the picture; a path too long is refused; null empties.
  sp_image_label_hide(plain);
  EXPECT_TRUE(shows(110, 20, kGrey));
  const std::string longer = "/kyx/images/" + std::string(250, 'x') + ".png";
  EXPECT_EQ(sp_image_label_set_image(plain, longer.c_str()), -1);
  EXPECT_STREQ(plain->image, "/kyx/images/red.png");
  sp_image_label_set_image(l, nullptr);
  EXPECT_STREQ(l->image, "");
  spDrawBox(0, 0, 319, 239, 0);
  sp_image_label_show(l);
  EXPECT_EQ(tk::Screen::shown(20, 20), 0u) << "nothing to draw";
}

TEST_F(Pictures, AButtonShowsThePictureOfItsState) {
  sp_image_button* b = sp_image_button_new(page, 10, 10, 40, 30, "/kyx/images/red.png", "/kyx/images/green.png");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, SP_TYPE_IMAGE_BUTTON);
  EXPECT_EQ(b->flags, SP_FLAG_KEEP_BG);
  EXPECT_STREQ(b->image_select, "/kyx/images/red.png");
  EXPECT_STREQ(b->image_select_focus, "/kyx/images/green.png");
  const struct {
    uint32_t status;
    uint32_t colour;
  } states[] = {{0, kRed}, {SP_STATUS_FOCUS, kGreen}, {SP_STATUS_SELECT, kRed}, {SP_STATUS_FOCUS | SP_STATUS_SELECT, kGreen}};
  const uint32_t state_bits = SP_STATUS_FOCUS | SP_STATUS_SELECT;
  for (const auto& s : states) {
    b->status = (b->status & ~state_bits) | s.status;
    sp_image_button_show(b);
    EXPECT_TRUE(shows(20, 20, s.colour)) << s.status;
  }
  // Focus and selection do not redraw; the owner repaints.
  b->status &= ~state_bits;
  sp_image_button_show(b);
  sp_image_button_set_focus(b);
  EXPECT_EQ(page->focus, b);
  EXPECT_TRUE(shows(20, 20, kRed));
  sp_image_button_repaint(b);
  EXPECT_TRUE(shows(20, 20, kGreen));
  sp_image_button_set_select(b);
  std::snprintf(b->image_select_focus, sizeof b->image_select_focus, "%s", "/kyx/images/blue.png");
  b->repaint(b);
  EXPECT_TRUE(shows(20, 20, kBlue));
  // New normal and focused pictures leave the selected ones.
  sp_image_button_set_image(b, "/kyx/images/grey.png", nullptr);
  EXPECT_STREQ(b->image_focus, "");
  EXPECT_STREQ(b->image_select, "/kyx/images/red.png");
  EXPECT_STREQ(b->image_select_focus, "/kyx/images/blue.png");
  sp_image_button_unset_select(b);
  sp_image_button_unset_focus(b);
  sp_image_button_repaint(b);
  EXPECT_TRUE(shows(20, 20, kGrey));
  // Focused without a focused picture: no picture is drawn (the saved
  // screen beneath, empty here, leaves the grey one alone).
  sp_image_button_set_focus(b);
  sp_image_button_show(b);
  EXPECT_TRUE(shows(20, 20, kGrey));
  sp_image_button_hide(b);
  EXPECT_FALSE(b->status & SP_STATUS_VISIBLE);
  sp_image_button_set_size(b, 10, 10, 20, 20);
  EXPECT_EQ(b->bg_backup, nullptr);
}

TEST(WidgetPictures, ImageWidgets) {
  wt::expect_gallery("image_widgets", [](int W, int H) {
    wt::write_picture("/kyx/images/unfocused.png", 0xFF305070u, 16, 16, 0xFF6090C0u);
    wt::write_picture("/kyx/images/focused.png", 0xFFE0A020u, 16, 16, 0xFFFFE080u);
    sp_page* page = sp_current_page();
    sp_container_set_bg_color(page, 0xFF102040u);
    sp_screen_show_all();
    // A grid of buttons as the settings menu has: one focused, one selected,
    // one both, the rest normal; and a label below them.
    const int cw = W / 4, ch = H / 4;
    for (int k = 0; k < 6; ++k) {
      sp_image_button* b = sp_image_button_new(page, 20 + (k % 3) * cw, 20 + (k / 3) * ch, cw - 40, ch - 40,
                                               "/kyx/images/unfocused.png", "/kyx/images/focused.png");
      if (k == 1 || k == 5) b->status |= SP_STATUS_FOCUS;
      if (k == 4 || k == 5) b->status |= SP_STATUS_SELECT;
      sp_image_button_show(b);
    }
    sp_image_label* l = sp_image_label_new(page, 20, 20 + 2 * ch, W - 40, ch - 40, "/kyx/images/focused.png");
    sp_obj_set_flag(l, SP_FLAG_KEEP_FG);
    sp_image_label_show(l);
  });
}

}  // namespace
