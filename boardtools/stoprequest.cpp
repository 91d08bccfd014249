/*
 * Keeps the stop request as one flag that the SIGUSR1 handler sets and the program's loop polls.
 * install_stop_request must run before the first wait, because it also fills the mask the waits
 * sleep with.
 */
#include "stoprequest.h"

#include "boxclock.h"

#include <csignal>

namespace boardtools {
namespace {

volatile sig_atomic_t g_stop = 0;
sigset_t g_wait_mask;

void on_stop(int) { g_stop = 1; }

}  // namespace

void install_stop_request() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop;
  sigfillset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &g_wait_mask);
  // The saved mask may have SIGUSR1 blocked already, inherited from the parent process, so it is
  // taken out explicitly.
  sigdelset(&g_wait_mask, SIGUSR1);
}

bool stop_requested() { return g_stop != 0; }

void wait_unless_stopped(double seconds) {
  if (g_stop) return;
  boxclock::sleep_s_or_signal(seconds, g_wait_mask);
}

}  // namespace boardtools
