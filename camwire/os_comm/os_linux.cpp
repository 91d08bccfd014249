/*
 * Supplies Windows-style clock calls and thread primitives on top of POSIX. The recursive lock
 * underlies the read-write lock, the scoped guard and the thread's start state. An event pairs a
 * flag with a counter under its own mutex, and a thread uses a manual-reset event to announce its
 * end, because it runs detached and cannot be joined through pthreads. Failures to set up an event
 * or start a thread are logged and thrown as runtime_error.
 */
#include "os_linux.h"

#include <sched.h>
#include <unistd.h>

#include <stdexcept>

#include "debug_linux.h"

#include "boxthread.h"

namespace {
const char kTag[] = "MGMT_AGENT";

[[noreturn]] void LogAndThrow(const char* func, const char* text) {
  _PrintString(kTag, func, "%s", text);
  throw std::runtime_error(text);
}

void FillTime(SYSTEMTIME* st, const struct tm& t, long usec) {
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1.
  st->wYear = static_cast<uint16_t>(t.tm_year + 1900);
  st->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  st->wDay = static_cast<uint16_t>(t.tm_mday);
  st->wHour = static_cast<uint16_t>(t.tm_hour);
  st->wMinute = static_cast<uint16_t>(t.tm_min);
  st->wSecond = static_cast<uint16_t>(t.tm_sec);
  st->wMilliseconds = static_cast<uint16_t>(usec / 1000);
}
}  // namespace

// ------------------------------------------------------------------ clocks --
void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  time_t now = time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  FillTime(lpSystemTime, t, tv.tv_usec);
}

void GetSystemTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  struct tm t = {};
  gmtime_r(&secs, &t);
  FillTime(lpSystemTime, t, tv.tv_usec);
}

DWORD GetTickCount() {
  struct timespec ts = {};
  // The monotonic clock does not jump when the wall clock is set; wall time serves as the
  // fallback.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
  }
  struct timeval tv = {};
  gettimeofday(&tv, nullptr);
  uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
  return static_cast<DWORD>(ms);
}

namespace KorOS {

// ------------------------------------------------------------ KorSyncLock --
KorSyncLock::KorSyncLock() {
  pthread_mutexattr_init(&m_attr);
  // Recursive: the owning thread may lock again, and must unlock as many times before another
  // thread can enter.
  pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_syncLock, &m_attr);
}

KorSyncLock::~KorSyncLock() {
  pthread_mutex_destroy(&m_syncLock);
  pthread_mutexattr_destroy(&m_attr);
}

void KorSyncLock::Lock() { pthread_mutex_lock(&m_syncLock); }

void KorSyncLock::Unlock() { pthread_mutex_unlock(&m_syncLock); }

// Also succeeds when the calling thread already holds the lock, and that success needs its own
// Unlock.
bool KorSyncLock::TryLock() { return pthread_mutex_trylock(&m_syncLock) == 0; }

// ------------------------------------------------------- KorReadWriteLock --
KorReadWriteLock::KorReadWriteLock() : m_Readers(0) {}

KorReadWriteLock::~KorReadWriteLock() = default;

void KorReadWriteLock::LockRead() {
  // The mutex is held just for the count, so readers can overlap. While a writer holds it, new
  // readers from other threads wait here.
  m_Access.Lock();
  m_Readers = m_Readers + 1;
  m_Access.Unlock();
}

void KorReadWriteLock::UnlockRead() {
  m_Access.Lock();
  m_Readers = m_Readers - 1;
  m_Access.Unlock();
}

void KorReadWriteLock::LockWrite() {
  for (;;) {
    m_Access.Lock();
    // Returns with m_Access still locked, which keeps other threads out until UnlockWrite, called
    // on the same thread. A thread must not call this while it holds a read lock, as its own count
    // would never reach 0.
    if (m_Readers == 0) return;
    // Released between tries, because UnlockRead needs the same mutex to lower the count.
    m_Access.Unlock();
    usleep(1000);
  }
}

void KorReadWriteLock::UnlockWrite() { m_Access.Unlock(); }

// --------------------------------------------------------------- KorEvent --
namespace detail {
timespec DeadlineAfter(const timeval& now, unsigned long ms) {
  long long sec = now.tv_sec;
  long long usec = now.tv_usec;
  if (ms >= 1000) {
    sec += static_cast<long long>(ms / 1000);
    usec += static_cast<long long>(ms % 1000) * 1000;
  } else {
    usec += static_cast<long long>(ms) * 1000;
  }
  // pthread_cond_timedwait rejects a nanosecond part of a full second or more, so the excess is
  // carried. From 10 s 900000 us, 2300 ms gives 12 s 1200000 us, which becomes 13 s 200000 us.
  if (usec > 999999) {
    sec += usec / 1000000;
    usec %= 1000000;
  }
  timespec ts = {};
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(usec * 1000);
  return ts;
}
}  // namespace detail

KorEvent::KorEvent(bool bManualReset, bool bInitialState)
    : m_bManualReset(bManualReset), m_signaled(bInitialState), m_generation(0) {
  pthread_condattr_t cattr;
  pthread_condattr_init(&cattr);
  // Must be the same clock that Wait(ms) reads for its deadline.
  pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&m_event, &cattr);
  pthread_condattr_destroy(&cattr);
  if (rc != 0) LogAndThrow("KorEvent", "Init Pthread Condition failed");
  if (pthread_mutex_init(&m_mutex, nullptr) != 0) {
    // A constructor that throws gets no destructor call, so the condition made above is destroyed
    // here.
    pthread_cond_destroy(&m_event);
    LogAndThrow("KorEvent", "Init Pthread Mutex failed");
  }
}

KorEvent::~KorEvent() {
  pthread_mutex_destroy(&m_mutex);
  pthread_cond_destroy(&m_event);
}

void KorEvent::SetEvent() {
  pthread_mutex_lock(&m_mutex);
  m_signaled = true;
  // The counter lets waiters notice this call even if the flag is cleared before they get to run.
  ++m_generation;
  pthread_cond_broadcast(&m_event);
  pthread_mutex_unlock(&m_mutex);
}

void KorEvent::ResetEvent() {
  pthread_mutex_lock(&m_mutex);
  m_signaled = false;
  pthread_mutex_unlock(&m_mutex);
}

bool KorEvent::Wait() {
  pthread_mutex_lock(&m_mutex);
  const unsigned long generation = m_generation;
  // With two waiters at generation 7, SetEvent moves it to 8. The first to wake clears an
  // auto-reset flag; the second still leaves because 8 differs from 7. So one SetEvent releases
  // all threads waiting at that moment, and the loop absorbs spurious wake-ups.
  while (!m_signaled && m_generation == generation) {
    if (pthread_cond_wait(&m_event, &m_mutex) != 0) {
      pthread_mutex_unlock(&m_mutex);
      return false;
    }
  }
  if (!m_bManualReset) m_signaled = false;
  pthread_mutex_unlock(&m_mutex);
  return true;
}

// False means the time passed or a call failed. With ms 0 an event already set still returns true,
// otherwise the deadline has passed at once.
bool KorEvent::Wait(unsigned long ms) {
  pthread_mutex_lock(&m_mutex);
  if (!m_signaled) {
    struct timespec mono = {};
    if (clock_gettime(CLOCK_MONOTONIC, &mono) != 0) {
      pthread_mutex_unlock(&m_mutex);
      return false;
    }
    timeval now = {};
    now.tv_sec = mono.tv_sec;
    now.tv_usec = mono.tv_nsec / 1000;
    const timespec deadline = detail::DeadlineAfter(now, ms);
    const unsigned long generation = m_generation;
    while (!m_signaled && m_generation == generation) {
      if (pthread_cond_timedwait(&m_event, &m_mutex, &deadline) != 0) {
        pthread_mutex_unlock(&m_mutex);
        return false;
      }
    }
  }
  if (!m_bManualReset) m_signaled = false;
  pthread_mutex_unlock(&m_mutex);
  return true;
}

// -------------------------------------------------------------- KorThread --
namespace {
constexpr size_t kThreadStackSize = 1048576;  // 1 MiB on the box
}

// The event is manual-reset, so it stays set after the routine ends and repeated or late Join
// calls return at once.
KorThread::KorThread()
    : m_hThread(), m_bStarted(false), m_terminatedEvent(true, false), m_start_address(nullptr),
      m_start_arg(nullptr) {}

KorThread::~KorThread() {}

void* KorThread::_internal_proc(void* param) {
  KorThread* self = static_cast<KorThread*>(param);
  void* result = nullptr;
  if (self->m_start_address != nullptr) result = self->m_start_address(self->m_start_arg);
  // The owner may delete the object as soon as the event is set: nothing of
  // `self` is touched after this line.
  self->m_terminatedEvent.SetEvent();
  return result;
}

void KorThread::Run(StartRoutine start_address, void* arg) {
  m_syncLock.Lock();
  // The flag stays set after the routine ends, so an object that has started once throws on a
  // second Run.
  if (m_bStarted) {
    // Unlocked by hand before LogAndThrow, which does not return.
    m_syncLock.Unlock();
    LogAndThrow("Run", "Can't run thread that already running");
  }
  // Stored before the start, since the new thread may read both immediately.
  m_start_address = start_address;
  m_start_arg = arg;
  // Detached, explicit SCHED_OTHER at the policy's middle priority; a
  // creation that fails is tried once more before it is given up.
  const boxthread::Options options{"KorThread", kThreadStackSize, /*detached=*/true, boxthread::Sched::Other};
  if (boxthread::start(&m_hThread, options, &KorThread::_internal_proc, this) == 0 ||
      boxthread::start(&m_hThread, options, &KorThread::_internal_proc, this) == 0) {
    m_bStarted = true;
    m_syncLock.Unlock();
    return;
  }
  m_syncLock.Unlock();
  LogAndThrow("Run", "Create thread failed");
}

// Returns at once if no thread was started. The lock is released before the wait so that
// IsCurrentThread can still take it. Calling this from the thread's own routine would wait
// forever, as the event is set after the routine returns.
void KorThread::Join() {
  m_syncLock.Lock();
  const bool started = m_bStarted;
  m_syncLock.Unlock();
  if (!started) return;
  m_terminatedEvent.Wait();
}

bool KorThread::IsCurrentThread() {
  // Run holds this lock while it starts the thread, so a routine asking early waits until
  // m_hThread and m_bStarted are set.
  KorAutoLock guard(&m_syncLock);
  return m_bStarted && pthread_equal(pthread_self(), m_hThread) != 0;
}

// ------------------------------------------------------------ KorAutoLock --
KorAutoLock::KorAutoLock(KorSyncLock* pLock) : m_pLock(pLock) { m_pLock->Lock(); }

KorAutoLock::~KorAutoLock() { m_pLock->Unlock(); }

}  // namespace KorOS
