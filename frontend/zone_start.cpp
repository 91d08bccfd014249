#include "zone_start.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sched.h>

namespace {

std::atomic<bool> g_fell_back{false};

void* run_body(void* arg) {
  auto* body = static_cast<std::function<void()>*>(arg);
  (*body)();
  delete body;
  return nullptr;
}

// Attributes of a detached thread with the given stack; round-robin at the
// lowest priority when asked.
bool make_attributes(pthread_attr_t* attr, size_t stack, bool round_robin) {
  if (pthread_attr_init(attr) != 0) return false;
  pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(attr, stack);
  if (round_robin) {
    sched_param param;
    std::memset(&param, 0, sizeof param);
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(attr, SCHED_RR);
    pthread_attr_setschedparam(attr, &param);
  } else {
    pthread_attr_setinheritsched(attr, PTHREAD_INHERIT_SCHED);
  }
  return true;
}

int create(pthread_t* handle, size_t stack, bool round_robin, std::function<void()>* body) {
  pthread_attr_t attr;
  if (!make_attributes(&attr, stack, round_robin)) return EAGAIN;
  int r = pthread_create(handle, &attr, run_body, body);
  pthread_attr_destroy(&attr);
  return r;
}

}  // namespace

size_t host_stack_size(size_t box_size) {
  size_t size = box_size;
#ifdef PTHREAD_STACK_MIN
  size = std::max(size, size_t(PTHREAD_STACK_MIN));
#endif
#ifdef BOX_SANITIZE_BUILD
  // The sanitizers' shadow frames need several times the box's stack.
  size = std::max(size * 8, size_t(1024 * 1024));
#endif
  return size;
}

bool last_start_fell_back() { return g_fell_back.load(); }

bool start_zone_thread(pthread_t* handle, const char* what, ZoneSched sched, size_t box_stack,
                       std::function<void()> body) {
  pthread_t local;
  if (handle == nullptr) handle = &local;
  auto* owned = new std::function<void()>(std::move(body));
  size_t stack = host_stack_size(box_stack);
  bool rr = sched == ZoneSched::RoundRobin;
  g_fell_back = false;
  int r = create(handle, stack, rr, owned);
  if (r != 0 && rr && (r == EPERM || r == EINVAL || r == ENOTSUP)) {
    std::printf("%s: round-robin scheduling refused (%s); the thread runs with inherited scheduling\n", what,
                std::strerror(r));
    g_fell_back = true;
    r = create(handle, stack, false, owned);
  }
  if (r != 0) {
    std::printf("%s: the thread cannot be started (%s)\n", what, std::strerror(r));
    delete owned;
    return false;
  }
  return true;
}
