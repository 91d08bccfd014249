// The clock under a manual clock: its ticks over midnight, the sync
// callback at show and every 15th tick, the poll stopped by hide and
// started by show, a stall made up for, a free with a poll pending, the
// checks at creation and the hands it draws.
#include "widget_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kFace = 0xFF404040u;

std::vector<std::tuple<int, int, int>> g_ticks;
int g_syncs = 0;
std::vector<size_t> g_sync_at;  // how many ticks had come at each sync

int on_tick(sp_clock*, int h, int m, int s) {
  g_ticks.emplace_back(h, m, s);
  return 0;
}
int on_sync(sp_clock*) {
  ++g_syncs;
  g_sync_at.push_back(g_ticks.size());
  return 0;
}

class Clock : public ::testing::Test {
 protected:
  Clock() : ts(fbdev::Geometry::argb8888(320, 240)) {
    boxclock::set_manual(1.7e9, 1000.0);
    page = sp_current_page();
    wt::write_picture("/kyx/images/face.png", kFace, 120, 120);
    wt::write_picture("/kyx/images/hand.png", 0xFF808080u, 20, 20);
    g_ticks.clear();
    g_syncs = 0;
    g_sync_at.clear();
  }
  ~Clock() override { boxclock::use_system(); }

  sp_clock* make(int x = 10, int y = 10) {
    sp_clock* c = sp_clock_new(page, x, y, 120, 120, 50, 60, 60, "/kyx/images/face.png", "/kyx/images/hand.png",
                               "/kyx/images/hand.png");
    EXPECT_NE(c, nullptr);
    if (c != nullptr) {
      sp_clock_set_tick_cb(c, on_tick);
      sp_clock_set_sync_cb(c, on_sync);
    }
    return c;
  }

  // A clock shown at a time of day.
  sp_clock* started(int h, int m, int s) {
    sp_clock* c = make();
    if (c != nullptr) {
      sp_clock_settime(c, h, m, s);
      sp_clock_show(c);
    }
    return c;
  }
  static std::tuple<int, int, int> time_of(const sp_clock* c) { return {c->hour, c->minute, c->second}; }

  // Runs the screen loop's timer passes, 10 ms of the manual clock each.
  static void run(double seconds) {
    for (long k = std::lround(seconds * 100); k > 0; --k) {
      boxclock::advance(0.01);
      sp_check_timeout();
    }
  }

  tk::TextScreen ts;
  sp_page* page = nullptr;
};

TEST_F(Clock, CreationChecks) {
  const struct {
    int w, h, radius, cx, cy;
    bool made;
  } cases[] = {
      {120, 120, 50, 60, 60, true},  {100, 100, 50, 50, 50, true},  {120, 120, 50, 40, 60, false},
      {120, 120, 50, 60, 40, false}, {100, 120, 50, 60, 60, false}, {120, 100, 50, 60, 60, false},
      {90, 120, 45, 45, 60, true},   {89, 120, 45, 45, 60, false},  {120, 120, 0, 60, 60, false},
      {120, 120, -5, 60, 60, false},
  };
  for (const auto& c : cases) {
    sp_clock* k = sp_clock_new(page, 0, 0, c.w, c.h, c.radius, c.cx, c.cy, "/kyx/images/face.png",
                               "/kyx/images/hand.png", "/kyx/images/hand.png");
    EXPECT_EQ(k != nullptr, c.made) << c.w << "x" << c.h << " r " << c.radius << " at " << c.cx << "," << c.cy;
    if (k != nullptr) {
      EXPECT_EQ(k->type, SP_TYPE_CLOCK);
      EXPECT_EQ(k->sync_interval, 15);
      EXPECT_EQ(k->page, page->page);
      EXPECT_EQ(k->set_focus, nullptr);
      EXPECT_EQ(k->free, sp_slot<sp_clock_free>);
      EXPECT_EQ(sp_container_del_obj(page, k), 0);
    }
  }
  // A picture that cannot be decoded: the lines, nothing made, nothing
  // linked into the page.
  const int children = page->child_count;
  for (int which = 0; which < 3; ++which) {
    const char* paths[3] = {"/kyx/images/face.png", "/kyx/images/hand.png", "/kyx/images/hand.png"};
    paths[which] = "/kyx/images/none.png";
    testing::internal::CaptureStderr();
    EXPECT_EQ(sp_clock_new(page, 0, 0, 120, 120, 50, 60, 60, paths[0], paths[1], paths[2]), nullptr) << which;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: [0] Not enough memory space for clock!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Error: [0] init error for clock!\n"), std::string::npos) << err;
  }
  EXPECT_EQ(page->child_count, children);
}

TEST_F(Clock, TicksOverMidnight) {
  sp_clock* c = started(23, 59, 58);
  run(2);
  ASSERT_EQ(g_ticks.size(), 2u);
  EXPECT_EQ(g_ticks[0], std::make_tuple(23, 59, 59));
  EXPECT_EQ(g_ticks[1], std::make_tuple(0, 0, 0));
  EXPECT_EQ(time_of(c), std::make_tuple(0, 0, 0));
  // Values set from outside the ranges are folded back at the next tick.
  sp_clock_settime(c, 25, 61, 59);
  run(1);
  EXPECT_EQ(g_ticks.back(), std::make_tuple(2, 2, 0));
}

TEST_F(Clock, SyncsAtShowAndEveryFifteenthTick) {
  sp_clock* c = make();
  sp_clock_show(c);
  EXPECT_EQ(g_syncs, 1) << "asked for the time when shown";
  run(45);
  EXPECT_EQ(g_ticks.size(), 45u);
  EXPECT_EQ(g_sync_at, (std::vector<size_t>{0, 14, 29, 44})) << "before ticks 15, 30 and 45";
  // Shown again while running: no new sync, no second poll.
  sp_clock_show(c);
  run(3);
  EXPECT_EQ(g_ticks.size(), 48u);
  EXPECT_EQ(g_syncs, 4);
}

TEST_F(Clock, HideStopsThePollAndShowStartsOne) {
  sp_clock* c = started(12, 0, 0);
  run(3);
  ASSERT_EQ(g_ticks.size(), 3u);
  sp_clock_hide(c);
  EXPECT_FALSE(c->status & SP_STATUS_VISIBLE);
  run(5);
  EXPECT_EQ(g_ticks.size(), 3u) << "no ticks while hidden";
  EXPECT_EQ(c->second, 3);
  sp_clock_repaint(c);  // hidden: hide again
  run(1);
  EXPECT_EQ(g_ticks.size(), 3u);
  sp_clock_show(c);
  EXPECT_EQ(g_syncs, 2) << "shown again: the owner is asked again";
  run(2);
  EXPECT_EQ(g_ticks.size(), 5u);
  EXPECT_EQ(c->second, 5);
}

TEST_F(Clock, AStallIsMadeUpForSecondBySecond) {
  sp_clock* c = started(8, 0, 0);
  run(1);
  ASSERT_EQ(g_ticks.size(), 1u);
  // Five seconds pass in one go (the screen loop was busy).
  boxclock::advance(5);
  sp_check_timeout();
  ASSERT_EQ(g_ticks.size(), 6u);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(g_ticks[size_t(k)], std::make_tuple(8, 0, 1 + k)) << k;
  run(1);
  EXPECT_EQ(time_of(c), std::make_tuple(8, 0, 7));
}

TEST_F(Clock, FreedWithAPollPending) {
  sp_clock* c = make();
  sp_clock_show(c);
  run(1);
  ASSERT_EQ(g_ticks.size(), 1u);
  EXPECT_EQ(sp_container_del_obj(page, c), 0);
  // The poll went with the clock (a poll left behind would fire on the
  // released record; the sanitizer build watches for that).
  run(2);
  EXPECT_EQ(g_ticks.size(), 1u);
}

TEST_F(Clock, DrawsItsHandsOverTheFace) {
  sp_clock* c = make(100, 60);
  ASSERT_NE(c, nullptr);
  sp_clock_settime(c, 3, 0, 30);
  sp_clock_show(c);
  // Centre (160, 120). Half past three o'clock and a half minute: the hour
  // hand 30 pixels to the right, the minute hand 40 pixels out at 3
  // degrees, the second hand 50 pixels down with a 5-pixel tail above.
  EXPECT_TRUE(wt::near(tk::Screen::shown(105, 65), kFace)) << "the face";
  EXPECT_EQ(tk::Screen::shown(190, 120), 0xFFFF0000u);
  EXPECT_TRUE(wt::near(tk::Screen::shown(191, 120), kFace));
  EXPECT_EQ(tk::Screen::shown(162, 81), 0xFF00FF00u);
  EXPECT_EQ(tk::Screen::shown(160, 170), 0xFF0000FFu);
  EXPECT_EQ(tk::Screen::shown(160, 115), 0xFF0000FFu);
  EXPECT_TRUE(wt::near(tk::Screen::shown(160, 171), kFace));
  // A tick later the face is drawn again and the second hand has moved on
  // by six degrees.
  run(1);
  EXPECT_TRUE(wt::near(tk::Screen::shown(160, 170), kFace));
  EXPECT_EQ(tk::Screen::shown(155, 169), 0xFF0000FFu);
  // On another page it draws nothing.
  sp_clock* away = sp_clock_new(main_screen.page_table[sp_page_new()], 0, 0, 120, 120, 50, 60, 60,
                                "/kyx/images/face.png", "/kyx/images/hand.png", "/kyx/images/hand.png");
  ASSERT_NE(away, nullptr);
  spDrawBox(0, 0, 5, 5, 0xFF123456u);
  sp_clock_show(away);
  EXPECT_EQ(tk::Screen::drawn(2, 2), 0xFF123456u);
  sp_clock_hide(away);
}

}  // namespace
