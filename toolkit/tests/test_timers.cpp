// Timers under a test clock: when they are due, in what order they fire,
// relative and absolute, and what a clock set backwards does to each.
#include "tk_support.h"

#include "boxclock.h"
#include "testroot.h"

#include <thread>
#include <vector>

namespace {

struct Fired {
  int type;
  uintptr_t data;
};
std::vector<Fired>* g_fired = nullptr;

int record(sp_event* ev) {
  g_fired->push_back({ev->type, ev->data});
  EXPECT_EQ(ev->obj, nullptr);
  EXPECT_EQ(ev->code, 0);
  return 0;
}

class PanelTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fired = &fired;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    boxclock::use_system();
    g_fired = nullptr;
  }
  std::vector<Fired> fired;
};

TEST_F(PanelTimers, ARelativeTimerIsDueAtItsMicrosecond) {
  boxclock::set_manual(1.7e9, 10.999999);
  EXPECT_GE(sp_set_timeout(1000000, record, 5), 0);
  boxclock::advance(0.999998);  // 11.999997
  sp_check_timeout();
  EXPECT_TRUE(fired.empty());
  boxclock::advance(0.000001);  // 11.999998
  sp_check_timeout();
  EXPECT_TRUE(fired.empty()) << "not before 11.999999";
  boxclock::advance(0.000001);  // 11.999999
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].type, TIMEOUT_EVENT);
  EXPECT_EQ(fired[0].data, 5u);
  sp_check_timeout();
  EXPECT_EQ(fired.size(), 1u) << "one-shot";
}

TEST_F(PanelTimers, DueTimersFireNewestFirst) {
  boxclock::set_manual(1.7e9, 100.0);
  sp_set_timeout(3000, record, 1);
  sp_set_timeout(1000, record, 2);
  sp_set_timeout(2000, record, 3);
  sp_set_timeout(900000, record, 4);  // not due yet
  boxclock::advance(0.005);
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0].data, 3u);
  EXPECT_EQ(fired[1].data, 2u);
  EXPECT_EQ(fired[2].data, 1u);
  boxclock::advance(1.0);
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[3].data, 4u);
}

TEST_F(PanelTimers, FirstIdsAreZeroForBothKinds) {
  // In a process of its own, so that no earlier timer has taken an id.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct tm when = {};
        when.tm_year = 124;
        when.tm_mday = 1;
        int rel0 = sp_set_timeout(1000, record, 1);
        int rel1 = sp_set_timeout(1000, record, 1);
        int abs0 = sp_set_atimer(&when, record, 2);
        std::exit(rel0 == 0 && rel1 == 1 && abs0 == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

int rearm_now(sp_event* ev) {
  g_fired->push_back({ev->type, ev->data});
  if (ev->data < 3) sp_set_timeout(0, rearm_now, ev->data + 1);
  return 0;
}

TEST_F(PanelTimers, ATimerSetByAHandlerFiresInTheNextCheck) {
  boxclock::set_manual(1.7e9, 100.0);
  sp_set_timeout(0, rearm_now, 1);
  sp_check_timeout();  // the clock stands still: a timer of delay 0 set now is due now
  ASSERT_EQ(fired.size(), 1u) << "the timer set by the handler waits for the next check";
  sp_check_timeout();
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].data, 3u);

  // A negative delay counts as none; it cannot keep a check going either.
  sp_set_timeout(-5000000, record, 99);
  sp_check_timeout();
  EXPECT_EQ(fired.back().data, 99u);
}

TEST_F(PanelTimers, DeletingTimers) {
  boxclock::set_manual(1.7e9, 100.0);
  int a = sp_set_timeout(1000, record, 1);
  int b = sp_set_timeout(1000, record, 2);
  EXPECT_EQ(b, a + 1);
  sp_delete_timeout(b);
  boxclock::advance(0.01);
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].data, 1u);
  sp_delete_timeout(a);  // already fired: nothing
  sp_delete_timeout(12345);
  int c = sp_set_timeout(0, record, 3);
  EXPECT_EQ(c, b + 1) << "ids are not reused";
  boxclock::advance(0.01);
  sp_check_timeout();
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(PanelTimers, AbsoluteTimersFollowTheCalendar) {
  // 2024-03-01 12:00:00 UTC
  boxclock::set_manual(1709294400.0, 100.0);
  struct tm when = {};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 12;
  when.tm_min = 0;
  when.tm_sec = 90;  // normalised in place to 12:01:30
  EXPECT_GE(sp_set_timeout(1000, record, 1), 0);
  EXPECT_GE(sp_set_atimer(&when, record, 2), 0);
  EXPECT_EQ(when.tm_min, 1);
  EXPECT_EQ(when.tm_sec, 30);

  boxclock::advance(89.0);
  sp_check_atimer();
  sp_check_timeout();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].type, TIMEOUT_EVENT);
  boxclock::advance(1.0);
  sp_check_atimer();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].type, ATIMER_EVENT);
  EXPECT_EQ(fired[1].data, 2u);

  int gone = sp_set_atimer(&when, record, 3);  // already past: due at once
  sp_delete_atimer(gone);
  sp_check_atimer();
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(PanelTimers, AClockSetBackwards) {
  // 12:00:00; an absolute timer for 12:00:10 and a relative one in 10 s.
  boxclock::set_manual(1709294400.0, 100.0);
  struct tm when = {};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 12;
  when.tm_sec = 10;
  sp_set_atimer(&when, record, 1);
  sp_set_timeout(10000000, record, 2);

  boxclock::advance(5.0);  // 12:00:05
  boxclock::set_wall(1709294400.0 - 3600 + 5);  // the menus set the clock back an hour: 11:00:05
  boxclock::advance(5.0);  // 11:00:10, ten seconds after both were set
  sp_check_timeout();
  sp_check_atimer();
  ASSERT_EQ(fired.size(), 1u) << "the relative timer keeps its ten seconds";
  EXPECT_EQ(fired[0].data, 2u);

  boxclock::advance(3595.0);  // 11:59:45
  sp_check_atimer();
  EXPECT_EQ(fired.size(), 1u) << "the absolute timer waits for the time it names";
  boxclock::advance(25.0);  // 12:00:10
  sp_check_atimer();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].data, 1u);

  // Forwards: an absolute timer comes due at once, a relative one does not.
  sp_set_timeout(60000000, record, 3);
  when.tm_hour = 13;
  when.tm_sec = 0;
  sp_set_atimer(&when, record, 4);
  boxclock::set_wall(1709294400.0 + 7200);  // 14:00:00
  sp_check_timeout();
  sp_check_atimer();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].data, 4u);
}

int quit_loop(sp_event* ev) {
  g_fired->push_back({ev->type, ev->data});
  sp_screen_quit_main_loop();
  return 0;
}

TEST_F(PanelTimers, TheScreenLoopRunsTimersOnTheTestClock) {
  rootbuilder::Options o;
  o.with_sample = false;
  o.framebuffer = fbdev::Geometry::argb8888(32, 24);
  testing_box::TestRoot root(o);
  ASSERT_EQ(sp_system_init(), 0);
  boxclock::set_manual(1.7e9, 100.0);
  // Ten minutes of the box's time pass without waiting for them.
  sp_set_timeout(600 * 1000000, quit_loop, 7);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sp_screen_main_loop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].data, 7u);
  EXPECT_GE(boxclock::monotonic(), 700.0);
  EXPECT_LT(boxclock::monotonic(), 700.1) << "one pass of 10 ms after it was due, at most";
  sp_system_close();
}

}  // namespace
