// A program that forks itself away from its first pid, as udhcpc does: the
// first process ends at once and its fork, under the same name, stays until
// SIGUSR1 or SIGTERM.
#include <csignal>
#include <unistd.h>

int main() {
  pid_t p = fork();
  if (p != 0) return p < 0 ? 1 : 0;
  setsid();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
