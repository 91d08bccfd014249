// Key input end to end: queue 40 -> relay -> FIFO -> reader -> ring ->
// the current page's key table; the ring's limits; the FIFO's safety.
#include "tk_support.h"

#include "boxclock.h"
#include "boxlog.h"
#include "boxqueue.h"
#include "testroot.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

// Every fixture test runs on this 64x48 screen, so objects and touch points have to fit inside it.
// The touch test's rectangle, ending at 30 both ways, does.
rootbuilder::Options small_screen() {
  rootbuilder::Options o;
  o.with_sample = false;
  o.framebuffer = fbdev::Geometry::argb8888(64, 48);
  return o;
}

// Guards g_got and g_who, which handlers fill on the loop's thread while the test thread reads
// them. It is not recursive, so got_count() must not be called with it held, nor may stop_loop():
// a handler waiting for the lock would keep join() from returning.
std::mutex g_lock;
std::vector<sp_event> g_got;
std::vector<std::string> g_who;

int key_handler(sp_event* ev) {
  std::lock_guard<std::mutex> l(g_lock);
  g_got.push_back(*ev);
  g_who.push_back("key");
  return 0;
}
int default_handler(sp_event* ev) {
  std::lock_guard<std::mutex> l(g_lock);
  g_got.push_back(*ev);
  g_who.push_back("default");
  return 0;
}
size_t got_count() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_got.size();
}

// The code is a full uint32_t so that tests can send values no key has. A failed ASSERT here
// leaves only this helper; the calling test goes on and fails later at its own wait.
void send_key(int qid, uint32_t code, uint32_t cmdtype = 1) {
  mymsgbuf m{};
  m.msgtype = 1;
  m.KeyVal = code;
  m.cmdtype = cmdtype;
  ASSERT_EQ(boxq::send(qid, m), 0);
}

// Writes text into the FIFO as an outside writer would.
void write_fifo(const std::string& text) {
  // Opening a FIFO for writing only blocks until some reader has it open, so sp_event_init() must
  // have succeeded before this is called.
  int fd = open(box::path("/tmp/event").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
}

// Relies on sp_event_get() returning 0 for each event taken and something else (-2) once the ring
// is empty.
std::vector<sp_event> drain_ring() {
  std::vector<sp_event> out;
  sp_event ev;
  while (sp_event_get(&ev) == 0) out.push_back(ev);
  return out;
}

// Waits until the ring holds `n` events and takes them.
std::vector<sp_event> take_events(size_t n) {
  // Kept outside the lambda because events may arrive over several polls. Each poll empties the
  // ring, so more than n can come back, and fewer if the wait gives up; callers therefore check
  // the size.
  std::vector<sp_event> out;
  wait_until([&] {
    sp_event ev;
    while (sp_event_get(&ev) == 0) out.push_back(ev);
    return out.size() >= n;
  });
  return out;
}

TEST(PanelEventRing, LimitsOfTheRing) {
  sp_event ev{};
  sp_event keep{};
  keep.code = 1234;
  EXPECT_EQ(sp_event_get(&keep), -2);
  EXPECT_EQ(keep.code, 1234) << "an empty ring leaves the record alone";
  // Puts codes 0 to 1022. The put of 9999 is refused, one get removes 0, and 5000 takes the freed
  // place, so the drain below finds 1 to 1022 and then 5000: 1023 events again.
  for (int i = 0; i < SP_EVENT_RING - 1; ++i) {
    ev.code = i;
    ASSERT_EQ(sp_event_put(&ev), 0) << i;
  }
  testing::internal::CaptureStderr();
  ev.code = 9999;
  EXPECT_EQ(sp_event_put(&ev), -1) << "1023 events fill the ring";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Event queue is full!\n"), std::string::npos);
  ASSERT_EQ(sp_event_get(&ev), 0);
  EXPECT_EQ(ev.code, 0) << "first in, first out";
  ev.code = 5000;
  EXPECT_EQ(sp_event_put(&ev), 0) << "room again after one get";
  std::vector<sp_event> rest = drain_ring();
  ASSERT_EQ(rest.size(), size_t(SP_EVENT_RING - 1));
  EXPECT_EQ(rest.front().code, 1);
  EXPECT_EQ(rest.back().code, 5000);
  EXPECT_EQ(sp_event_get(&ev), -2);
}

// Gives each test an initialised toolkit, its current page and queue 40, with the handlers'
// records and the ring emptied, since both are shared by the whole process. The screen loop is not
// started here: tests first install their handlers, or leave it out and read the ring themselves.
class PanelKeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> l(g_lock);
      g_got.clear();
      g_who.clear();
    }
    drain_ring();  // left by an earlier test of this process
    ASSERT_EQ(sp_system_init(), 0);
    page_ = sp_current_page();
    ASSERT_NE(page_, nullptr);
    qid_ = boxq::open(40).qid;
    ASSERT_GE(qid_, 0);
  }
  void TearDown() override {
    // The loop ends first so that nothing uses the page while the system closes. The ring is
    // drained after sp_event_close() because closing puts a STOP_EVENT into it, which the next
    // test would otherwise meet.
    stop_loop();
    sp_event_close();  // a test that stopped half-way may have left it running
    drain_ring();
    sp_system_close();
  }
  void start_loop() {
    loop_ = std::thread([this] { loop_result_ = sp_screen_main_loop(); });
  }
  void stop_loop() {
    // Lets a test stop the loop itself and TearDown call this again. Destroying a std::thread that
    // is still joinable would end the process.
    if (!loop_.joinable()) return;
    sp_screen_quit_main_loop();
    loop_.join();
  }
  TestRoot root_{small_screen()};
  sp_page* page_ = nullptr;
  int qid_ = -1;
  std::thread loop_;
  // Written by the loop's thread, so read it only after stop_loop() has joined. -99 is neither the
  // 0 nor the -1 that the tests expect from the loop.
  int loop_result_ = -99;
};

TEST_F(PanelKeyInput, AKeyOnQueue40ReachesTheCurrentPage) {
  sp_obj* focus = reinterpret_cast<sp_obj*>(sp_container_new(page_, 0, 0, 4, 4));
  focus->handler_data = 4242;
  page_->focus = focus;
  sp_page_set_key_handler(page_, 23, key_handler);
  start_loop();
  send_key(qid_, 23);
  ASSERT_TRUE(wait_until([] { return got_count() == 1; }));
  {
    std::lock_guard<std::mutex> l(g_lock);
    EXPECT_EQ(g_got[0].type, KEY_EVENT);
    EXPECT_EQ(g_got[0].code, 23);
    EXPECT_EQ(g_got[0].obj, focus) << "the event is for the page's focus";
    EXPECT_EQ(g_got[0].data, 4242u);
  }

  // A code above 255 is dropped on the way; a message that is no key or
  // touch makes no event; the key after them still arrives.
  send_key(qid_, 256 + 23);
  send_key(qid_, 0xFFFFFFFF);
  send_key(qid_, 23, 3);
  send_key(qid_, 23);
  ASSERT_TRUE(wait_until([] { return got_count() == 2; }));
  // A count of 2 could also come from a bad message let through ahead of the last key. 256 + 23 is
  // 279, whose low byte is 23, so cutting it to a byte would look like a good key. The pause lets
  // such an extra event raise the count to 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(got_count(), 2u);

  // Closing does not wait for another key.
  auto t0 = std::chrono::steady_clock::now();
  stop_loop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(loop_result_, 0);
  // The relay's stop text went through to the ring.
  std::vector<sp_event> left = drain_ring();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].type, STOP_EVENT);
  EXPECT_EQ(left[0].code, 0);
}

TEST_F(PanelKeyInput, KeysWithoutAnEntryGoToTheDefaultHandler) {
  sp_page_set_key_handler(page_, 23, key_handler);
  start_loop();
  send_key(qid_, 40);  // neither an entry nor a default handler: dropped
  send_key(qid_, 23);
  // Events keep their order, so once 23 has been handled the first 40 is already gone. Setting the
  // default handler without this wait could let it catch that 40 too.
  ASSERT_TRUE(wait_until([] { return got_count() == 1; }));
  sp_page_set_default_key_handler(page_, default_handler);
  send_key(qid_, 40);
  ASSERT_TRUE(wait_until([] { return got_count() == 2; }));
  std::lock_guard<std::mutex> l(g_lock);
  EXPECT_EQ(g_who, (std::vector<std::string>{"key", "default"}));
  EXPECT_EQ(g_got[1].code, 40);
}

TEST_F(PanelKeyInput, TwoEventsQueuedTogetherAreDispatchedInTwoPasses) {
  boxclock::set_manual(1.7e9, 100.0);
  sp_page_set_key_handler(page_, 1, [](sp_event* ev) {
    key_handler(ev);
    // Static because the lambda must capture nothing to serve as a plain handler, yet the time has
    // to last from the first call to the second.
    static double first = 0;
    if (got_count() == 1) first = boxclock::monotonic();
    if (got_count() == 2) {
      // Handling both events in one pass would give a gap near 0 instead of 10 ms. The 1e-9 allows
      // for rounding in the subtraction of doubles.
      EXPECT_GE(boxclock::monotonic() - first, 0.010 - 1e-9);
    }
    return 0;
  });
  sp_event ev{};
  ev.type = KEY_EVENT;
  ev.code = 1;
  ASSERT_EQ(sp_event_put(&ev), 0);
  ASSERT_EQ(sp_event_put(&ev), 0);
  start_loop();
  ASSERT_TRUE(wait_until([] { return got_count() == 2; }));
  // The loop is joined before the clock changes back, so it never sees time jump between the
  // manual and the system clock.
  stop_loop();
  boxclock::use_system();
}

TEST_F(PanelKeyInput, EveryTextOfOneReadBecomesAnEvent) {
  // Starts the reader without the screen loop, so events stay in the ring for the test to take.
  ASSERT_EQ(sp_event_init(), 0);
  // Two keys written before the reader had the first: both arrive.
  write_fifo("1\n23\n1\n24\n");
  std::vector<sp_event> got = take_events(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 23);
  EXPECT_EQ(got[1].code, 24);

  // Touch texts: with the relay's line end, and an outside writer's
  // without one (taken once the FIFO is quiet); x and y stay for a key.
  write_fifo("2\n44 10 20\n1\n5\n");
  write_fifo("2\n44 30 40");
  got = take_events(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, TOUCH_EVENT);
  EXPECT_EQ(got[0].code, 44);
  EXPECT_EQ(got[0].x, 10);
  EXPECT_EQ(got[0].y, 20);
  EXPECT_EQ(got[1].type, KEY_EVENT);
  EXPECT_EQ(got[1].x, 10);
  EXPECT_EQ(got[2].x, 30);
  EXPECT_EQ(got[2].y, 40);

  // Malformed texts are dropped; what follows them still counts.
  testing::internal::CaptureStderr();
  // Lines are taken in pairs: x with 0, 1 with 300, 3 with 1, 1 with abc, 1 with the 200 sevens,
  // and 1 with 77. A bad type must take its value line with it: if 3 were dropped alone, the lines
  // after it would read as key 1.
  write_fifo("x\n0\n1\n300\n3\n1\n1\nabc\n1\n" + std::string(200, '7') + "\n1\n77\n");
  got = take_events(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<sp_event> more = drain_ring();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u) << err;
  EXPECT_TRUE(more.empty()) << err;
  EXPECT_EQ(got[0].code, 77);
  EXPECT_NE(err.find("a key code outside 0-255 was dropped"), std::string::npos) << err;
  EXPECT_NE(err.find("over-long line"), std::string::npos) << err;
  EXPECT_NE(err.find("no known event type"), std::string::npos) << err;

  // A lone line is dropped once the FIFO is quiet; the next text is whole.
  testing::internal::CaptureStderr();
  write_fifo("1\n");
  // Without this pause the lone 1 would pair with the next line, giving key 1 and leaving 78 to be
  // read as a type.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  write_fifo("1\n78\n");
  got = take_events(1);
  err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u) << err;
  EXPECT_EQ(got[0].code, 78);
  EXPECT_NE(err.find("an incomplete text was dropped"), std::string::npos) << err;

  EXPECT_EQ(sp_event_close(), 0);
  got = drain_ring();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, STOP_EVENT);
}

TEST_F(PanelKeyInput, TheFifoIsPrivateAndTheUmaskStays) {
  mode_t old = umask(022);
  ASSERT_EQ(sp_event_init(), 0);
  // The mask can only be read by setting it; umask() returns the one that was in force before.
  mode_t now = umask(022);
  EXPECT_EQ(now, mode_t(022)) << "the process's umask is left alone";
  struct stat st;
  ASSERT_EQ(lstat(root_.path("/tmp/event").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
  EXPECT_EQ(sp_event_close(), 0);
  umask(old);

  // A FIFO left from before is made anew, 0600.
  ASSERT_EQ(chmod(root_.path("/tmp/event").c_str(), 0666), 0);
  // The FIFO outlives sp_event_close(), so this call meets one with mode 0666. Using it as it
  // stands would fail the mode check below.
  ASSERT_EQ(sp_event_init(), 0);
  ASSERT_EQ(lstat(root_.path("/tmp/event").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
  EXPECT_EQ(sp_event_close(), 0);
}

TEST_F(PanelKeyInput, APathThatIsNoFifoIsRefused) {
  const std::string p = root_.path("/tmp/event");
  // The second pass points a symlink at this file, so any write that followed the link would land
  // in it.
  const std::string victim = root_.path("/kyx/config.ini");
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("OPTION_LANGUAGE=0\n", f);
    std::fclose(f);
  }
  // Pass 0 puts a regular file at the FIFO's path, pass 1 a symlink. The unlink clears what the
  // pass before left.
  for (int kind = 0; kind < 2; ++kind) {
    unlink(p.c_str());
    if (kind == 0) {
      std::FILE* f = std::fopen(p.c_str(), "w");
      std::fputs("keep\n", f);
      std::fclose(f);
    } else {
      ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(sp_event_init(), -1) << kind;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a FIFO: refused"), std::string::npos) << err;
    // The screen loop reports it and does not run.
    testing::internal::CaptureStderr();
    // Called on the test's own thread, since it is expected to return at once and needs no quit
    // call.
    EXPECT_EQ(sp_screen_main_loop(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Queue Creation failed"), std::string::npos);
    // Nothing was written through the path.
    send_pipe_event("1\n23\n");
    std::FILE* f = std::fopen(victim.c_str(), "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    // Key text written through the link from the start of the file would have made this first line
    // "1".
    EXPECT_STREQ(line, "OPTION_LANGUAGE=0\n");
  }
  struct stat st;
  // lstat() looks at the link itself; stat() would follow it and report the regular file behind
  // it.
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "what was there is left alone";
}

TEST_F(PanelKeyInput, KeysAreNotLoggedOutsideDebug) {
  if (boxlog::debug_enabled()) GTEST_SKIP() << "BOX_DEBUG is set for this run";
  sp_page_set_key_handler(page_, 57, key_handler);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  start_loop();
  send_key(qid_, 57);
  ASSERT_TRUE(wait_until([] { return got_count() == 1; }));
  // Joining first means the loop can print nothing more once the captured output is collected.
  stop_loop();
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("map key"), std::string::npos) << out;
  EXPECT_EQ(out.find("event_task:"), std::string::npos) << out;
  EXPECT_EQ(out.find("57\n"), std::string::npos) << out;
}

TEST_F(PanelKeyInput, TouchesReachTheObjectHit) {
  sp_obj* target = reinterpret_cast<sp_obj*>(sp_container_new(page_, 10, 10, 20, 20));
  sp_obj_set_handler(target, key_handler, 31);
  start_loop();
  mymsgbuf m{};
  m.msgtype = 1;
  m.cmdtype = 2;
  // The target starts at x 10 and is 20 wide, so its last column is 29; the hit test still counts
  // 10 + 20 = 30 as inside.
  m.vp1 = 30;  // the right edge still hits
  m.vp2 = 15;
  ASSERT_EQ(boxq::send(qid_, m), 0);
  ASSERT_TRUE(wait_until([] { return got_count() == 1; }));
  std::lock_guard<std::mutex> l(g_lock);
  EXPECT_EQ(g_got[0].obj, target);
  EXPECT_EQ(g_got[0].data, 31u);
  EXPECT_EQ(g_got[0].x, 30);
  EXPECT_EQ(g_got[0].y, 15);
  // The message set no KeyVal, so the 44 is supplied on the way and does not come from the sender.
  EXPECT_EQ(g_got[0].code, 44);
}

TEST_F(PanelKeyInput, HandlersWaitWhileAnotherThreadHoldsTheScreen) {
  sp_page_set_key_handler(page_, 23, key_handler);
  start_loop();
  {
    // The command loop drawing a message box, say.
    sp_screen_guard guard;
    send_key(qid_, 23);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(got_count(), 0u) << "no handler runs while the screen is held";
  }
  // No second key is sent: the one queued while the screen was held must still arrive, which shows
  // it was delayed and not lost. The guard's block has to end first, or this wait could not
  // succeed.
  EXPECT_TRUE(wait_until([] { return got_count() == 1; }));
}

}  // namespace
