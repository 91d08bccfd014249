// KorOS: the small thread, lock, event and clock layer that camwire is
// written on, and that mgmt_bridge, mgmt_agent and streamtap link as well.
// It wraps POSIX threads behind names that read like a desktop threading
// interface.
#pragma once

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>

typedef uint32_t DWORD;

// Eight 16-bit fields, 16 bytes, the same on the box and on a host.
typedef struct _SYSTEMTIME {
  uint16_t wYear;          // full year
  uint16_t wMonth;         // 1 to 12
  uint16_t wDayOfWeek;     // 0 = Sunday to 6
  uint16_t wDay;           // 1 to 31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;  // 0 to 999
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight 16-bit fields");

// Local and UTC calendar time with milliseconds; a null pointer does nothing.
void GetLocalTime(SYSTEMTIME* lpSystemTime);
void GetSystemTime(SYSTEMTIME* lpSystemTime);

// Milliseconds of the monotonic clock, wrapping modulo 2^32: callers compare
// differences of two readings.
DWORD GetTickCount();

namespace KorOS {

// A recursive mutex: the holder may take it again and releases it as often.
class KorSyncLock {
 public:
  KorSyncLock();
  ~KorSyncLock();
  KorSyncLock(const KorSyncLock&) = delete;
  KorSyncLock& operator=(const KorSyncLock&) = delete;

  void Lock();
  void Unlock();
  // True when taken (free, or already held by the caller).
  bool TryLock();

 private:
  pthread_mutex_t m_syncLock;
  pthread_mutexattr_t m_attr;
};

// Readers count under a lock; a writer waits, polling every millisecond,
// until no reader is left and keeps the lock while it writes.
class KorReadWriteLock {
 public:
  KorReadWriteLock();
  ~KorReadWriteLock();
  KorReadWriteLock(const KorReadWriteLock&) = delete;
  KorReadWriteLock& operator=(const KorReadWriteLock&) = delete;

  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();

 private:
  KorSyncLock m_Access;
  volatile int32_t m_Readers;
};

// An event with manual or automatic reset. Several threads may wait on one
// event; SetEvent wakes all of them. Timed waits run on the monotonic clock,
// so a step of the wall clock (the server sets the box's clock) neither
// shortens nor stretches them.
class KorEvent {
 public:
  KorEvent(bool bManualReset, bool bInitialState);
  ~KorEvent();
  KorEvent(const KorEvent&) = delete;
  KorEvent& operator=(const KorEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool Wait();
  // False when `ms` milliseconds pass without the event being signalled.
  bool Wait(unsigned long ms);

 private:
  bool m_bManualReset;
  bool m_signaled;
  // Counts SetEvent calls, so that every thread waiting when SetEvent comes
  // is released, also by an automatic-reset event whose flag the first of
  // them clears again.
  unsigned long m_generation;
  pthread_cond_t m_event;
  pthread_mutex_t m_mutex;
};

// One thread, run once, started through the box's common thread start (a
// 1 MiB stack on the box, raised on a host). Threads are detached; Join
// waits for the thread function to return.
class KorThread {
 public:
  typedef void* (*StartRoutine)(void*);

  KorThread();
  ~KorThread();
  KorThread(const KorThread&) = delete;
  KorThread& operator=(const KorThread&) = delete;

  // Throws std::runtime_error when the object has already run a thread or
  // the thread cannot be created.
  void Run(StartRoutine start_address, void* arg);
  // Returns once the thread function has returned; at once for a thread that
  // has finished, and at once on an object that never ran a thread.
  void Join();
  bool IsCurrentThread();

 private:
  static void* _internal_proc(void* param);

  KorSyncLock m_syncLock;
  pthread_t m_hThread;
  bool m_bStarted;
  KorEvent m_terminatedEvent;
  StartRoutine m_start_address;
  void* m_start_arg;
};

// Scope guard: takes the lock on construction, releases it on destruction.
class KorAutoLock {
 public:
  explicit KorAutoLock(KorSyncLock* pLock);
  ~KorAutoLock();
  KorAutoLock(const KorAutoLock&) = delete;
  KorAutoLock& operator=(const KorAutoLock&) = delete;

 private:
  KorSyncLock* m_pLock;
};

namespace detail {
// The deadline of a timed wait: `now` plus `ms` milliseconds, with the
// microseconds carried into whole seconds, as a timespec.
timespec DeadlineAfter(const timeval& now, unsigned long ms);
}  // namespace detail

}  // namespace KorOS
