// The one way the box's programs start threads. Every thread gets a name
// (seen in /proc, debuggers and sanitizer reports) and a stack of at least
// the box's size for it: the box's sizes are minimums, raised on a host,
// whose C library and code need more stack than the box's, and more again in
// sanitizer builds, whose frames are larger.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace boxthread {

// The stack a thread gets on this build for the box's size `box_min`.
size_t stack_size(size_t box_min);

enum class Sched {
  Inherited,         // the starting thread's scheduling
  Other,             // SCHED_OTHER, explicit, at the policy's middle priority
  RoundRobinLowest,  // SCHED_RR, explicit, at the policy's lowest priority
};

struct Options {
  const char* name;  // the thread's name; the system keeps its first 15 characters
  size_t box_stack;  // the box's stack size for the thread
  bool detached;     // detached threads release their resources when they end
  Sched sched = Sched::Inherited;
};

// Starts body(arg) on a new thread; *handle (may be null for a detached
// thread) receives its id. 0, or the error number of the system's thread
// creation (nothing runs then).
int start(pthread_t* handle, const Options& options, void* (*body)(void*), void* arg);

// The same for a callable that owns whatever it captured.
int start(pthread_t* handle, const Options& options, std::function<void()> body);

}  // namespace boxthread
