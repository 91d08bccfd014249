// Starting showdeck's zone threads. Every zone thread is detached (never
// joined; its resources go when it ends), named, and gets a stack of at
// least the box's size. The tickers, the RSS ticker, the web-report counters
// and the weather panel ask for round-robin scheduling at the policy's
// lowest priority; where the system refuses that (an unprivileged host), the
// thread runs with the starting thread's scheduling and a line says so.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

enum class ZoneSched {
  RoundRobin,  // SCHED_RR, explicit, minimum priority
  Inherited,   // the command loop's own scheduling
};

// Stack sizes of the box.
constexpr size_t ZONE_STACK = 128 * 1024;
// The weather thread fetches its feed (over https too) and parses it on
// its own stack: it gets 128 KiB on the box, more than the 64 KiB the box
// gave it (an https fetch with the reply's parse takes about 18 KiB here,
// and the box's TLS library and the drawing calls come on top; the zone
// tests measure it).
constexpr size_t WEATHER_STACK = 128 * 1024;
constexpr size_t COMMAND_LOOP_STACK = 1024 * 1024;

// Starts `body` on a new detached thread. The body owns whatever it
// captured (give it its own copy of a start record). `what` names the
// thread in lines. True when the thread runs; on false nothing runs.
bool start_zone_thread(pthread_t* handle, const char* what, ZoneSched sched, size_t box_stack,
                       std::function<void()> body);

// How the last round-robin start went (tests): true when the round-robin
// request was refused and the thread inherited the scheduling instead.
bool last_start_fell_back();
