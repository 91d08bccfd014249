// The memo: its own copy of its text, the message-box picture it draws the
// text over (from /kyx/images, else /mnt/firmware/images, else none), its
// border, and that it draws whichever page is on screen.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

class Memo : public ::testing::Test {
 protected:
  Memo() : ts(fbdev::Geometry::argb8888(320, 240)) {
    page = sp_current_page();
    nv::set("FontSize", "21");
  }
  void picture(const std::string& box_path, uint32_t argb) { wt::write_picture(box_path, argb, 40, 20); }
  // The pixels of a rectangle of the drawing buffer.
  static std::vector<uint32_t> pixels(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) out.push_back(tk::Screen::drawn(c, r));
    return out;
  }
  tk::TextScreen ts;
  sp_page* page = nullptr;
};

TEST_F(Memo, KeepsItsOwnCopyOfItsText) {
  picture("/kyx/images/MSGbgimage.png", 0xFF203040u);
  sp_memo* m = sp_memo_new(page, 10, 10, 200, 60, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, SP_TYPE_MEMO);
  EXPECT_EQ(m->flags, SP_FLAG_KEEP_BG);
  EXPECT_EQ(m->fg_color, 0xFFAAAAAAu);
  EXPECT_EQ(m->bg_color, 0xFF000000u);
  EXPECT_EQ(m->font_size, 16);
  EXPECT_EQ(m->text, nullptr) << "a null text is no text";
  EXPECT_EQ(m->free, sp_slot<sp_memo_free>);

  // The caller's buffer is used again at once: the memo shows what it was
  // given.
  std::vector<uint16_t> buffer(64, 0);
  const std::vector<uint16_t> first = tk::u16("Saved"), other = tk::u16("Other text");
  std::copy(first.begin(), first.end(), buffer.begin());
  sp_memo_set_text(m, buffer.data());
  std::copy(other.begin(), other.end(), buffer.begin());
  sp_memo_show(m);
  const std::vector<uint32_t> shown = pixels(10, 10, 200, 60);
  sp_memo* fresh = sp_memo_new(page, 10, 110, 200, 60, nullptr);
  auto saved = tk::u16("Saved");
  sp_memo_set_text(fresh, saved.data());
  sp_memo_show(fresh);
  EXPECT_EQ(shown, pixels(10, 110, 200, 60));
  EXPECT_NE(std::count(shown.begin(), shown.end(), 0xFFAAAAAAu), 0);

  // A new text replaces the old copy; a long one keeps 127 units.
  std::vector<uint16_t> longer(300, 'w');
  sp_memo_set_text(m, longer.data());
  EXPECT_EQ(m->text[126], 'w');
  EXPECT_EQ(m->text[127], 0);
  sp_memo_set_text(m, nullptr);
  EXPECT_EQ(m->text, nullptr);
  sp_memo_set_text(m, saved.data());
  // Released with the memo (checked by the sanitizer build).
  EXPECT_EQ(sp_container_del_obj(page, m), 0);
}

TEST_F(Memo, DrawsOverAnotherPage) {
  picture("/kyx/images/MSGbgimage.png", 0xFF203040u);
  sp_page* box_page = main_screen.page_table[sp_page_new()];
  auto t = tk::u16("Over the page on screen");
  sp_memo* m = sp_memo_new(box_page, 20, 20, 200, 60, t.data());
  sp_memo_set_fg_color(m, 0xFFFFFFFFu);
  ASSERT_NE(main_screen.current_page, m->page);
  sp_memo_show(m);
  EXPECT_TRUE(m->status & SP_STATUS_VISIBLE);
  EXPECT_FALSE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 60).empty());
  EXPECT_EQ(tk::lit_pixels(20, 20, 200, 60).outside, 0u);
  // Hiding draws nothing; a changed colour shows at the next show only.
  sp_memo_hide(m);
  EXPECT_FALSE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 60).empty());
  sp_memo_set_bg_color(m, 0xFFFF0000u);
  sp_memo_set_font_size(m, 99);
  sp_memo_set_font_size(nullptr, 5);
  sp_memo_show(m);
  EXPECT_TRUE(tk::rows_with(0xFFFF0000u, 20, 20, 200, 60).empty()) << "the background colour is not drawn";
}

TEST_F(Memo, TakesTheFirstPictureThereIs) {
  auto t = tk::u16("x");
  sp_memo* m = sp_memo_new(page, 20, 20, 200, 60, t.data());
  // Only the firmware's picture: that one.
  picture("/mnt/firmware/images/MSGbgimage.png", 0xFF00A000u);
  sp_memo_show(m);
  EXPECT_TRUE(wt::near(tk::Screen::drawn(200, 70), 0xFF00A000u, 2));
  // Both: the one under /kyx/images.
  picture("/kyx/images/MSGbgimage.png", 0xFFA00000u);
  sp_memo_show(m);
  EXPECT_TRUE(wt::near(tk::Screen::drawn(200, 70), 0xFFA00000u, 2));
  // One that cannot be read is passed over.
  ASSERT_EQ(chmod(box::path("/kyx/images/MSGbgimage.png").c_str(), 0), 0);
  if (access(box::path("/kyx/images/MSGbgimage.png").c_str(), R_OK) != 0) {
    sp_memo_show(m);
    EXPECT_TRUE(wt::near(tk::Screen::drawn(200, 70), 0xFF00A000u, 2));
  }
}

TEST_F(Memo, WithoutAPictureOnlyTheBorder) {
  testing::internal::CaptureStdout();
  auto t = tk::u16("No picture");
  sp_memo* m = sp_memo_new(page, 20, 20, 200, 60, t.data());
  sp_memo_set_fg_color(m, 0xFFFFFFFFu);
  sp_memo_set_border(m, 2);
  sp_memo_set_border_color(m, 0xFF00FF00u, 0xFFFF00FFu);
  sp_memo_show(m);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("spMemo:laod MSGbgimage error \n"), std::string::npos) << out;
  EXPECT_EQ(tk::Screen::drawn(20, 20), 0xFF00FF00u);
  EXPECT_EQ(tk::Screen::drawn(21, 79), 0xFF00FF00u);
  EXPECT_EQ(tk::Screen::drawn(219, 50), 0xFF00FF00u);
  EXPECT_TRUE(tk::rows_with(0xFFFFFFFFu, 20, 20, 200, 60).empty()) << "no text";
  EXPECT_EQ(tk::Screen::drawn(100, 50), 0u);
  // Focused: every side in the top's focus colour, without a redraw until
  // shown.
  sp_memo_set_focus(m);
  EXPECT_EQ(page->focus, m);
  EXPECT_EQ(tk::Screen::drawn(20, 20), 0xFF00FF00u);
  testing::internal::CaptureStdout();
  sp_memo_repaint(m);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(tk::Screen::drawn(21, 79), 0xFFFF00FFu);
  sp_memo_unset_focus(m);
  EXPECT_FALSE(m->status & SP_STATUS_FOCUS);
}

}  // namespace
