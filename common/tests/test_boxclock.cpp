#include "boxclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(BoxClock, ManualClockMovesOnlyWhenTold) {
  boxclock::set_manual(1766300000.0);  // 2025-12-21 06:53:20 UTC
  EXPECT_EQ(boxclock::now(), 1766300000);
  double m0 = boxclock::monotonic();
  auto t0 = std::chrono::steady_clock::now();
  boxclock::sleep_s(3600);  // an hour passes at once
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(boxclock::now(), 1766300000 + 3600);
  EXPECT_DOUBLE_EQ(boxclock::monotonic() - m0, 3600.0);
  boxclock::set_wall(1766000000.0);  // set backwards by the menus
  EXPECT_EQ(boxclock::now(), 1766000000);
  EXPECT_DOUBLE_EQ(boxclock::monotonic() - m0, 3600.0);  // monotonic unaffected
  boxclock::use_system();
}

// A program under a clock file: a fast clock that the test can move.
TEST(BoxClock, ClockFileRunsFastAndCanBeMoved) {
  char tmpl[] = "/tmp/boxclock-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/clock";
  ASSERT_TRUE(boxclock::write_clock_file(file, 1766300000.0, 100.0));
  setenv("BOX_CLOCK_FILE", file.c_str(), 1);  // read once, before any thread starts
  pid_t pid = fork();
  if (pid == 0) {
    // A program reads the variable at its first use of the clock.
    boxclock::reset();
    time_t a = boxclock::now();
    auto t0 = std::chrono::steady_clock::now();
    boxclock::sleep_s(50);  // half a second of real time
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    time_t b = boxclock::now();
    bool ok = a >= 1766300000 && a < 1766300010 && b - a >= 49 && b - a < 70 && real < 2.0;
    boxclock::write_clock_file(file, 1766400000.0, 100.0);
    usleep(50000);
    ok = ok && boxclock::now() >= 1766400000 && boxclock::now() < 1766400030;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  unsetenv("BOX_CLOCK_FILE");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// A signal ends a wait at once, also one that came while it was blocked
// before the wait began; without one the wait runs its time.
TEST(BoxClock, ASignalEndsAWait) {
  pid_t pid = fork();
  if (pid == 0) {
    static volatile sig_atomic_t got = 0;
    struct sigaction sa = {};
    sa.sa_handler = [](int) { got = 1; };
    sigaction(SIGUSR1, &sa, nullptr);
    sigset_t block, wait_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigprocmask(SIG_BLOCK, &block, &wait_mask);
    sigdelset(&wait_mask, SIGUSR1);
    boxclock::use_system();
    auto t0 = std::chrono::steady_clock::now();
    bool slept = boxclock::sleep_s_or_signal(0.05, wait_mask);
    double quiet = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(getpid(), SIGUSR1);  // blocked: pending until the wait
    t0 = std::chrono::steady_clock::now();
    bool woken = !boxclock::sleep_s_or_signal(30, wait_mask);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    _exit(slept && quiet >= 0.045 && woken && got == 1 && took < 1.0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A poll times out on the box's clock: at once under a manual clock (which
// moves on), in a hundredth of the time under a clock file at speed 100,
// and not at all when the descriptor is ready.
TEST(BoxClock, PollTimesOutOnTheBoxClock) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  struct pollfd fd = {p[0], POLLIN, 0};
  boxclock::set_manual(1766300000.0);
  EXPECT_EQ(boxclock::poll_s(&fd, 1, 0.05), 0);
  EXPECT_DOUBLE_EQ(boxclock::now_precise(), 1766300000.05);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(boxclock::poll_s(&fd, 1, 0.05), 1);
  EXPECT_DOUBLE_EQ(boxclock::now_precise(), 1766300000.05) << "nothing waited for";
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);

  char tmpl[] = "/tmp/boxclock-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/clock";
  ASSERT_TRUE(boxclock::write_clock_file(file, 1766300000.0, 100.0));
  setenv("BOX_CLOCK_FILE", file.c_str(), 1);
  boxclock::reset();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(boxclock::poll_s(&fd, 1, 2.0), 0);
  double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(real, 0.019);
  EXPECT_LT(real, 1.0);
  unsetenv("BOX_CLOCK_FILE");
  boxclock::reset();
  unlink(file.c_str());
  rmdir(dir.c_str());
  close(p[0]);
  close(p[1]);
}

}  // namespace
