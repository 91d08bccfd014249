/*
 * Exercises the portability layer's locks, events, threads, clocks and console output through
 * their observable behaviour. Lock ownership is probed from a second thread, because a recursive
 * lock would let its holder in again and hide the answer. Timed checks measure with a steady clock
 * and leave slack for a busy machine. Results written by helper threads are read after a join, or
 * are atomic where the main thread looks at them earlier.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os_comm/debug_linux.h"
#include "os_comm/os_linux.h"

using namespace KorOS;
using Clock = std::chrono::steady_clock;

namespace {
// Counts whole milliseconds, rounded down, on a clock that changes of the system time do not move.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
}  // namespace

TEST(KorSyncLock, IsRecursiveAndExcludesOtherThreads) {
  KorSyncLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // the holder takes it again
  bool other = true;
  // The join comes before other is read, so a plain bool is enough.
  std::thread([&] { other = lock.TryLock(); }).join();
  EXPECT_FALSE(other);
  lock.Unlock();
  std::thread([&] { other = lock.TryLock(); }).join();
  EXPECT_FALSE(other) << "one Unlock of two leaves the lock held";
  lock.Unlock();
  // A thread that gets the lock must release it itself before it ends; nobody else owns it by
  // then.
  std::thread([&] {
    other = lock.TryLock();
    if (other) lock.Unlock();
  }).join();
  EXPECT_TRUE(other);
}

TEST(KorAutoLock, ReleasesOnThrow) {
  KorSyncLock lock;
  try {
    KorAutoLock guard(&lock);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  bool taken = false;
  // Asking from this thread would succeed even if the guard had left the lock held.
  std::thread([&] {
    taken = lock.TryLock();
    if (taken) lock.Unlock();
  }).join();
  EXPECT_TRUE(taken);
}

TEST(KorReadWriteLock, WriterWaitsForReaders) {
  KorReadWriteLock rw;
  rw.LockRead();
  // A second read lock is granted while the first is held; if readers excluded one another, the
  // test would stop here.
  rw.LockRead();
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    rw.LockWrite();
    wrote = true;
    rw.UnlockWrite();
  });
  // Gives the writer time to reach LockWrite; had it been let in, wrote would be set by now. The
  // same pause after the first UnlockRead shows that one remaining reader is enough to keep it
  // out.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(wrote);
  rw.UnlockRead();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(wrote);
  rw.UnlockRead();
  writer.join();
  EXPECT_TRUE(wrote);
}

// The deadline of a timed wait, on the microsecond grid of the layer.
TEST(KorEvent, DeadlineCarriesMicroseconds) {
  struct Case {
    long sec, usec;
    unsigned long ms;
    long want_sec, want_nsec;
  };
  // The microseconds must carry into the seconds, since a timespec needs tv_nsec below 1000000000.
  // At x.800000, 199 ms gives 999000 us with no carry, and 200 ms gives exactly 1000000, which
  // becomes the next second and 0. The last row is 3600000000 us, more than a signed 32-bit
  // integer can hold.
  const Case cases[] = {
      {100, 800000, 1500, 102, 300000000},  // 1500 ms at x.800000 -> x+2.300000
      {100, 800000, 199, 100, 999000000},
      {100, 800000, 200, 101, 0},
      {100, 0, 0, 100, 0},
      {100, 999999, 1, 101, 999000},
      {7, 500000, 1000, 8, 500000000},
      {7, 500000, 3600000, 3607, 500000000},
  };
  for (const Case& c : cases) {
    timeval now = {c.sec, c.usec};
    timespec d = detail::DeadlineAfter(now, c.ms);
    EXPECT_EQ(d.tv_sec, c.want_sec) << c.sec << "." << c.usec << " + " << c.ms;
    EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.sec << "." << c.usec << " + " << c.ms;
  }
}

TEST(KorEvent, TimedWaitOfZero) {
  // The first argument chooses manual reset, the second the initial state.
  KorEvent ev(true, false);
  const auto t = Clock::now();
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_LT(MsSince(t), 50);
  ev.SetEvent();
  EXPECT_TRUE(ev.Wait(0));
}

TEST(KorEvent, TimedWaitTimesOutAfterItsTime) {
  KorEvent ev(false, false);
  const auto t = Clock::now();
  EXPECT_FALSE(ev.Wait(150));
  const long long spent = MsSince(t);
  // The lower bound allows for clock granularity, the upper one for a loaded machine.
  EXPECT_GE(spent, 140);
  EXPECT_LT(spent, 1000);
}

TEST(KorEvent, AutomaticResetReleasesOneLaterWait) {
  KorEvent ev(false, false);
  ev.SetEvent();
  // A successful wait uses up the signal of an automatic event, so the next wait times out until
  // SetEvent is called again.
  EXPECT_TRUE(ev.Wait(10));
  EXPECT_FALSE(ev.Wait(10));
  ev.SetEvent();
  EXPECT_TRUE(ev.Wait());
  EXPECT_FALSE(ev.Wait(0));
}

TEST(KorEvent, ManualResetStaysUntilReset) {
  KorEvent ev(true, true);
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_TRUE(ev.Wait());
  EXPECT_TRUE(ev.Wait(10));
  // Three waits have succeeded by now; only ResetEvent takes the signal away.
  ev.ResetEvent();
  EXPECT_FALSE(ev.Wait(10));
}

TEST(KorEvent, SetEventWakesEveryWaiter) {
  // Automatic events wake all current waiters here too, unlike a Win32 auto-reset event, which
  // releases one.
  for (bool manual : {true, false}) {
    KorEvent ev(manual, false);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        // The limit makes a missed wake-up show as a lower count instead of a hang.
        if (ev.Wait(5000)) ++woke;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all four are waiting
    ev.SetEvent();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke, 4) << (manual ? "manual" : "automatic");
  }
}

namespace {
void* Record(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}
}  // namespace

TEST(KorThread, RunsOnceAndJoinReturnsAfterward) {
  KorThread t;
  std::atomic<int> runs{0};
  t.Run(&Record, &runs);
  t.Join();
  EXPECT_EQ(runs, 1);
  const auto start = Clock::now();
  // Joining a POSIX thread twice is undefined, so the object has to remember that it was joined
  // and return straight away.
  t.Join();
  t.Join();
  EXPECT_LT(MsSince(start), 50);
  try {
    // A KorThread can be run once only: the second Run throws even though the first thread has
    // ended, and the counter shows that the function was not started again.
    t.Run(&Record, &runs);
    FAIL() << "a second Run must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't run thread that already running");
  }
  EXPECT_EQ(runs, 1);
}

TEST(KorThread, JoinOfAThreadThatNeverRanReturnsAtOnce) {
  KorThread t;
  const auto start = Clock::now();
  t.Join();
  EXPECT_LT(MsSince(start), 50);
  EXPECT_FALSE(t.IsCurrentThread());
}

namespace {
// Carries the thread object in and the answer out; inside is written by the new thread and read
// after Join.
struct CurrentProbe {
  KorThread* thread;
  bool inside = false;
};
void* CheckCurrent(void* arg) {
  auto* p = static_cast<CurrentProbe*>(arg);
  p->inside = p->thread->IsCurrentThread();
  return nullptr;
}
}  // namespace

TEST(KorThread, IsCurrentThread) {
  KorThread t;
  CurrentProbe probe{&t};
  t.Run(&CheckCurrent, &probe);
  t.Join();
  EXPECT_TRUE(probe.inside);
  EXPECT_FALSE(t.IsCurrentThread());
}

TEST(KorThread, NullFunctionEndsAtOnce) {
  KorThread t;
  t.Run(nullptr, nullptr);
  t.Join();
}

TEST(Clock, TickCountAdvancesInMilliseconds) {
  const DWORD a = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const DWORD b = GetTickCount();
  // Subtracting in DWORD keeps the difference right when the counter wraps: with 32 bits, from
  // 0xFFFFFFF0 to 0x2C is 60.
  EXPECT_GE(static_cast<DWORD>(b - a), 55u);
  EXPECT_LT(static_cast<DWORD>(b - a), 1000u);
}

TEST(Clock, CalendarTimes) {
  // A null pointer must be accepted without a crash.
  GetLocalTime(nullptr);
  GetSystemTime(nullptr);
  SYSTEMTIME utc = {};
  const time_t before = time(nullptr);
  GetSystemTime(&utc);
  struct tm t = {};
  gmtime_r(&before, &t);
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1.
  EXPECT_EQ(utc.wYear, t.tm_year + 1900);
  EXPECT_EQ(utc.wMonth, t.tm_mon + 1);
  EXPECT_EQ(utc.wDayOfWeek, t.tm_wday);
  EXPECT_GE(utc.wDay, 1);
  EXPECT_LE(utc.wDay, 31);
  EXPECT_LT(utc.wHour, 24);
  EXPECT_LT(utc.wMinute, 60);
  // Allows second 60, which a leap second can produce.
  EXPECT_LT(utc.wSecond, 61);
  EXPECT_LT(utc.wMilliseconds, 1000);
  SYSTEMTIME local = {};
  GetLocalTime(&local);
  EXPECT_GE(local.wMonth, 1);
  EXPECT_LE(local.wMonth, 12);
  EXPECT_LT(local.wMilliseconds, 1000);
}

TEST(PrintString, FormatsAndCutsLongText) {
  testing::internal::CaptureStdout();
  _PrintString("MGMT_AGENT", "Run", "value %d", 42);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MGMT_AGENT::Run: value 42\n");

  const std::string long_text(3000, 'x');
  testing::internal::CaptureStdout();
  _PrintString("TAG", "f", "%s", long_text.c_str());
  // The text is cut to 2047 characters, but the prefix and the newline are still printed in full.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TAG::f: " + std::string(2047, 'x') + "\n");
}
