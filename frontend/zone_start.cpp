/*
 * Starts a detached thread for a zone and, when round-robin scheduling was asked for and refused,
 * tries once more with inherited scheduling. The outcome of that choice is kept in one flag for
 * the whole process, which each call resets, so last_start_fell_back speaks of the latest start
 * only.
 */
#include "zone_start.h"

#include "boxthread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_fell_back{false};

}  // namespace

bool last_start_fell_back() { return g_fell_back.load(); }

bool start_zone_thread(pthread_t* handle, const char* what, ZoneSched sched, size_t box_stack,
                       std::function<void()> body) {
  bool rr = sched == ZoneSched::RoundRobin;
  boxthread::Options options{what, box_stack, /*detached=*/true,
                             rr ? boxthread::Sched::RoundRobinLowest : boxthread::Sched::Inherited};
  g_fell_back = false;
  // A copy for the second try: a refused start leaves nothing of the first.
  std::function<void()> again = rr ? body : std::function<void()>();
  int r = boxthread::start(handle, options, std::move(body));
  // Only errors that can mean the scheduling was refused lead to a second try; another one, such
  // as EAGAIN for lack of resources, is reported as a failure straight away.
  if (r != 0 && rr && (r == EPERM || r == EINVAL || r == ENOTSUP)) {
    std::printf("%s: round-robin scheduling refused (%s); the thread runs with inherited scheduling\n", what,
                std::strerror(r));
    g_fell_back = true;
    options.sched = boxthread::Sched::Inherited;
    r = boxthread::start(handle, options, std::move(again));
  }
  if (r != 0) {
    std::printf("%s: the thread cannot be started (%s)\n", what, std::strerror(r));
    return false;
  }
  return true;
}
