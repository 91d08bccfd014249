// A program that stays, under the name it was started by, until SIGUSR1 or
// SIGTERM: a test puts it in a root's bin/ so that a start of that program
// is seen at once by its liveness test.
#include <csignal>

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
