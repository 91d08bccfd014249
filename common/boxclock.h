// The one clock of the box's programs: the time of day, a monotonic clock
// and sleeps. On the box they are the system's. A test can run a program
// under a clock it controls: BOX_CLOCK_FILE names a file (a box path) of
// settings lines
//     wall=<seconds since 1970 at the anchor, may have a fraction>
//     anchor=<host CLOCK_MONOTONIC seconds when the line was written>
//     speed=<how many seconds pass per real second>
// so that a day of schedule passes in seconds; the file may be rewritten at
// any time to move the clock. Inside one process, tests can also set a
// manual clock that moves only when told to.
#pragma once

#include <csignal>
#include <ctime>
#include <poll.h>
#include <string>

namespace boxclock {

// Seconds since 1970 (the box's time of day).
time_t now();
double now_precise();

// Local time of day now, and hour * 100 + minute.
struct tm local_now();
int hhmm_now();

// Seconds on a clock that never goes backwards (timers, time-outs, idle counts).
double monotonic();

// Sleeps for a time on this clock (shorter in real time under a fast test
// clock; under a manual clock it moves the clock and returns at once).
void sleep_ms(long ms);
void sleep_s(double s);

// As sleep_s, but a signal ends the wait: while waiting the signal mask is
// `wait_mask`, so a signal that the caller keeps blocked elsewhere and lets
// through here is taken at once, even when it came before the wait began.
// False when a signal handler ran.
bool sleep_s_or_signal(double s, const sigset_t& wait_mask);

// poll() with a time-out on this clock (shorter in real time under a fast
// test clock; under a manual clock nothing is waited for and, when nothing
// is ready, the clock moves on by the time-out). poll()'s result.
int poll_s(struct pollfd* fds, nfds_t count, double s);

// --- test control -------------------------------------------------------
// A manual clock for this process: time stands still until advanced.
void set_manual(double wall_epoch, double mono_start = 1000.0);
void advance(double seconds);       // moves both clocks forward
void set_wall(double wall_epoch);   // sets the time of day (may go backwards); monotonic stays
void use_system();                  // back to the system clock
void reset();                       // forget the mode: BOX_CLOCK_FILE is read again at the next use

// Writes a clock file for a program under test (host path).
bool write_clock_file(const std::string& host_path, double wall_epoch, double speed);

}  // namespace boxclock
