/*
 * Supplies time of day, monotonic time and waits from one of three sources: the host clocks, a
 * clock file or manually held values. A single State behind one mutex holds the mode, which is
 * chosen from the environment at the first use unless a test has set it. In file mode, readings
 * and waits first pick up changes to the file, then scale host time by its speed. Waits copy the
 * speed under the lock and sleep after releasing it, so other threads can still read the clock.
 */
#include "boxclock.h"

#include "boxroot.h"
#include "settingslines.h"
#include "atomicfile.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

namespace boxclock {
namespace {

enum class Mode { System, File, Manual };

// All fields are guarded by lock. A last_check of -1 means the file has not been looked at yet.
struct State {
  std::mutex lock;
  bool loaded = false;
  Mode mode = Mode::System;
  // file mode
  std::string file;
  struct timespec mtime = {0, 0};
  double wall = 0, anchor = 0, speed = 1;
  double last_check = -1;
  // manual mode
  double m_wall = 0, m_mono = 0;
};

State& st() {
  // Never freed, so the clock still works while static objects are destroyed at exit.
  static State* s = new State;
  return *s;
}

double host_mono() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double host_wall() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The caller holds the lock. If the file is missing or unreadable, the last good values stay in
// use.
void reload_file_locked(State& s) {
  double hm = host_mono();
  // Looks at the file at most once per 20 ms, so tight polling does not cost a stat on each call.
  if (s.last_check >= 0 && hm - s.last_check < 0.02) return;
  s.last_check = hm;
  struct stat sb;
  if (stat(s.file.c_str(), &sb) != 0) return;
  if (sb.st_mtim.tv_sec == s.mtime.tv_sec && sb.st_mtim.tv_nsec == s.mtime.tv_nsec) return;
  std::vector<settings::Entry> e;
  if (!settings::read_file(s.file, &e)) return;
  std::string v;
  // Starts from the current values, so a key absent from the file keeps its earlier setting.
  double wall = s.wall, anchor = s.anchor, speed = s.speed;
  if (settings::find(e, "wall", &v)) wall = std::atof(v.c_str());
  if (settings::find(e, "anchor", &v)) anchor = std::atof(v.c_str());
  if (settings::find(e, "speed", &v)) speed = std::atof(v.c_str());
  // Waits divide by speed, so zero or a negative number falls back to real time.
  if (speed <= 0) speed = 1;
  s.wall = wall;
  s.anchor = anchor;
  s.speed = speed;
  // Stored only after a successful read; a failed one is tried again at a later check.
  s.mtime = sb.st_mtim;
}

void load_locked(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  const char* f = std::getenv("BOX_CLOCK_FILE");
  if (f != nullptr && *f != '\0') {
    s.mode = Mode::File;
    s.file = box::path(f);
    reload_file_locked(s);
  }
}

}  // namespace

double now_precise() {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  load_locked(s);
  switch (s.mode) {
    case Mode::System: return host_wall();
    case Mode::Manual: return s.m_wall;
    case Mode::File:
      reload_file_locked(s);
      // With wall=1000, anchor=50 and speed=60, a host reading of 52 gives 1000 + 2 * 60 = 1120.
      return s.wall + (host_mono() - s.anchor) * s.speed;
  }
  return host_wall();
}

// Floor rounds towards the past even before 1970: -0.5 becomes -1, where a plain cast would give
// 0.
time_t now() { return time_t(std::floor(now_precise())); }

struct tm local_now() {
  time_t t = now();
  struct tm out;
  localtime_r(&t, &out);
  return out;
}

int hhmm_now() {
  struct tm t = local_now();
  // 07:05 gives 705 and midnight gives 0.
  return t.tm_hour * 100 + t.tm_min;
}

double monotonic() {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  load_locked(s);
  switch (s.mode) {
    case Mode::System: return host_mono();
    case Mode::Manual: return s.m_mono;
    case Mode::File:
      reload_file_locked(s);
      // Uses neither wall nor anchor, so moving the time of day in the file leaves this clock
      // alone.
      return host_mono() * s.speed;
  }
  return host_mono();
}

void sleep_s(double secs) {
  if (secs <= 0) return;
  double speed = 1;
  {
    State& s = st();
    std::lock_guard<std::mutex> l(s.lock);
    load_locked(s);
    if (s.mode == Mode::Manual) {
      s.m_wall += secs;
      s.m_mono += secs;
      return;
    }
    if (s.mode == Mode::File) {
      reload_file_locked(s);
      speed = s.speed;
    }
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(secs / speed));
}

void sleep_ms(long ms) { sleep_s(double(ms) / 1000.0); }

int poll_s(struct pollfd* fds, nfds_t count, double secs) {
  double speed = 1;
  bool manual = false;
  {
    State& s = st();
    std::lock_guard<std::mutex> l(s.lock);
    load_locked(s);
    manual = s.mode == Mode::Manual;
    if (s.mode == Mode::File) {
      reload_file_locked(s);
      speed = s.speed;
    }
  }
  if (manual) {
    int r = poll(fds, count, 0);
    // The lock must be free by now, because advance takes it and the mutex is not recursive.
    if (r == 0 && secs > 0) advance(secs);
    return r;
  }
  // A negative time-out means no wait here, unlike poll, where it means forever. For 1.5 s at
  // speed 60 the real wait is 0.025 s, or 25000000 ns.
  double real = secs > 0 ? secs / speed : 0;
  struct timespec ts;
  ts.tv_sec = time_t(real);
  ts.tv_nsec = long((real - double(ts.tv_sec)) * 1e9);
  return ppoll(fds, count, &ts, nullptr);
}

bool sleep_s_or_signal(double secs, const sigset_t& wait_mask) {
  double speed = 1;
  {
    State& s = st();
    std::lock_guard<std::mutex> l(s.lock);
    load_locked(s);
    if (s.mode == Mode::Manual) {
      s.m_wall += secs > 0 ? secs : 0;
      s.m_mono += secs > 0 ? secs : 0;
    } else if (s.mode == Mode::File) {
      reload_file_locked(s);
      speed = s.speed;
    }
    // The manual clock has already moved, so the ppoll below only collects a pending signal.
    if (s.mode == Mode::Manual) secs = 0;
  }
  // A pending signal is taken even without a wait.
  double real = secs > 0 ? secs / speed : 0;
  struct timespec ts;
  ts.tv_sec = time_t(real);
  ts.tv_nsec = long((real - double(ts.tv_sec)) * 1e9);
  // ppoll swaps the mask and starts waiting as one step, so no signal can slip in between and be
  // missed.
  return !(ppoll(nullptr, 0, &ts, &wait_mask) < 0 && errno == EINTR);
}

void set_manual(double wall_epoch, double mono_start) {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  // Marks the mode as chosen, or the next use would let BOX_CLOCK_FILE override it.
  s.loaded = true;
  s.mode = Mode::Manual;
  s.m_wall = wall_epoch;
  s.m_mono = mono_start;
}

void advance(double seconds) {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  s.m_wall += seconds;
  s.m_mono += seconds;
}

void set_wall(double wall_epoch) {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  s.m_wall = wall_epoch;
}

void use_system() {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  s.loaded = true;
  s.mode = Mode::System;
}

void reset() {
  State& s = st();
  std::lock_guard<std::mutex> l(s.lock);
  s.loaded = false;
  s.mode = Mode::System;
  // Clearing the stored time and last check makes the next load read the file at once, even if it
  // is unchanged.
  s.mtime = {0, 0};
  s.last_check = -1;
}

bool write_clock_file(const std::string& host_path, double wall_epoch, double speed) {
  char buf[160];
  // Anchoring at the present host reading makes the clock start from wall_epoch now.
  std::snprintf(buf, sizeof buf, "wall=%.6f\nanchor=%.6f\nspeed=%.6f\n", wall_epoch, host_mono(), speed);
  return atomicfile::write(host_path, buf) == 0;
}

}  // namespace boxclock
