/*
 * Turns SIGALRM into ordinary thread work by way of a pipe: timer_tick writes a byte, tick_thread
 * blocks in read until one arrives and then calls timer_tick_work, which picks one action from the
 * page on screen and STATUS. start_tick joins them: it makes the pipe, starts the reader and
 * installs the handler last, so a signal it catches has a pipe to write to.
 */
#include "tick.h"

#include "copy_progress.h"
#include "menu_framework.h"
#include "page_information.h"
#include "showdeck_names.h"

#include "boxthread.h"
#include "namedvalues.h"
#include "sp_screen.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The signal handler writes one byte per tick; the tick thread reads them.
std::atomic<int> g_wake_write{-1};
int g_wake_read = -1;

void* tick_thread(void*) {
  for (;;) {
    // Takes up to 16 waiting bytes in one read: 5 waiting ticks make one round, 20 make two (16,
    // then 4).
    char b[16];
    ssize_t n = read(g_wake_read, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    // Ticks that came together are one tick: the work looks at the state
    // as it is now.
    timer_tick_work();
  }
}

}  // namespace

void timer_tick(int) {
  // write may change errno, and the interrupted code may be about to read it.
  int saved = errno;
  int fd = g_wake_write.load();
  if (fd >= 0) {
    char b = 1;
    ssize_t r = write(fd, &b, 1);  // a full pipe already holds a tick
    (void)r;
  }
  errno = saved;
}

int start_tick() {
  // The write end doubles as the "started" mark, so a repeated call makes no second pipe or
  // thread.
  if (g_wake_write.load() >= 0) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("tick: pipe");
    return -1;
  }
  // Only the write end is non-blocking: the handler must not sleep on a full pipe, while the
  // reader should sleep on an empty one.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_wake_read = fds[0];
  g_wake_write = fds[1];

  int r = boxthread::start(nullptr, {"timer_tick", 0, /*detached=*/true}, tick_thread, nullptr);
  if (r != 0) {
    std::printf("tick: the tick thread cannot be started (%s)\n", std::strerror(r));
    return -1;
  }

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = timer_tick;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGALRM, &sa, nullptr) != 0) {
    std::perror("tick: sigaction");
    return -1;
  }
  return 0;
}

void timer_tick_work() {
  sp_screen_guard guard;
  std::string status;
  bool set = nv::get(STATUS, &status);
  std::printf("global time ticker status = %s \n", set ? status.c_str() : "(null)");
  if (!set) return;
  if (adv_page_built(PAGE_INFORMATION) && main_screen.current_page == pages[PAGE_INFORMATION]) {
    update_time();
  } else if (STATUS.of(status) == FrontStatus::Locking) {
    std::printf("111 alarm 1\n");
    copy_state();
  } else {
    std::printf("global.c alarm error\n");
  }
}
