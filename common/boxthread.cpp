/*
 * Starts pthreads with a name, a minimum stack and a chosen scheduling. Both start overloads pack
 * their body into a heap Launch and hand it to launch, which sets the attributes and creates the
 * thread; trampoline then names that thread and calls the body. The Launch belongs to launch until
 * pthread_create succeeds, and to the new thread afterwards.
 */
#include "boxthread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <sched.h>
#include <string>

namespace boxthread {
namespace {

#ifdef BOX_SANITIZE_BUILD
constexpr size_t kHostFloor = 4u << 20;
#else
constexpr size_t kHostFloor = 512u << 10;
#endif

struct Launch {
  std::string name;
  void* (*body)(void*) = nullptr;
  void* arg = nullptr;
  std::function<void()> fn;
};

void* trampoline(void* p) {
  Launch* l = static_cast<Launch*>(p);
  pthread_setname_np(pthread_self(), l->name.c_str());
  void* result = nullptr;
  // Each start overload fills either body or fn, so a null body means the callable is the one to
  // run.
  if (l->body != nullptr) result = l->body(l->arg);
  else l->fn();
  delete l;
  return result;
}

int apply_sched(pthread_attr_t* attr, Sched sched) {
  if (sched == Sched::Inherited) return pthread_attr_setinheritsched(attr, PTHREAD_INHERIT_SCHED);
  int policy = sched == Sched::Other ? SCHED_OTHER : SCHED_RR;
  sched_param param;
  std::memset(&param, 0, sizeof param);
  int lo = sched_get_priority_min(policy), hi = sched_get_priority_max(policy);
  param.sched_priority = sched == Sched::Other ? (lo + hi) / 2 : lo;
  // Without the explicit setting, pthread_create would ignore the policy and priority below and
  // take the creator's.
  int r = pthread_attr_setinheritsched(attr, PTHREAD_EXPLICIT_SCHED);
  if (r == 0) r = pthread_attr_setschedpolicy(attr, policy);
  if (r == 0) r = pthread_attr_setschedparam(attr, &param);
  return r;
}

int launch(pthread_t* handle, const Options& o, Launch* l) {
  // pthread_setname_np refuses more than 15 characters, so a longer name is cut beforehand.
  l->name = o.name != nullptr ? std::string(o.name).substr(0, 15) : std::string("box");
  pthread_attr_t attr;
  int r = pthread_attr_init(&attr);
  if (r != 0) {
    delete l;
    return r;
  }
  pthread_attr_setstacksize(&attr, stack_size(o.box_stack));
  pthread_attr_setdetachstate(&attr, o.detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  r = apply_sched(&attr, o.sched);
  pthread_t local;
  if (r == 0) r = pthread_create(handle != nullptr ? handle : &local, &attr, trampoline, l);
  pthread_attr_destroy(&attr);
  // After a successful create l must not be touched here, as the thread may already have deleted
  // it.
  if (r != 0) delete l;
  return r;
}

}  // namespace

size_t stack_size(size_t box_min) {
  size_t size = std::max(box_min, kHostFloor);
#ifdef PTHREAD_STACK_MIN
  size = std::max(size, size_t(PTHREAD_STACK_MIN));
#endif
  return size;
}

int start(pthread_t* handle, const Options& options, void* (*body)(void*), void* arg) {
  if (body == nullptr) return EINVAL;
  Launch* l = new (std::nothrow) Launch;
  if (l == nullptr) return ENOMEM;
  l->body = body;
  l->arg = arg;
  return launch(handle, options, l);
}

int start(pthread_t* handle, const Options& options, std::function<void()> body) {
  // Calling an empty std::function throws, which on the new thread would end the process.
  if (!body) return EINVAL;
  Launch* l = new (std::nothrow) Launch;
  if (l == nullptr) return ENOMEM;
  l->fn = std::move(body);
  return launch(handle, options, l);
}

}  // namespace boxthread
