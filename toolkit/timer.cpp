// One-shot timers. Relative timers keep their times as seconds and
// microseconds on the box's monotonic clock; absolute timers as seconds
// since 1970 on its time of day.
#include "sp_timer.h"

#include "pk_private.h"

#include "boxclock.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

struct sp_timeout {
  uint32_t id;
  int32_t delay;  // microseconds
  sp_handler handler;
  uintptr_t data;
  int32_t set_sec, set_usec;
  int32_t due_sec, due_usec;
  uint64_t check;  // the check that was last begun when the timer was set
  sp_timeout* next;
};

struct sp_atimer {
  uint32_t id;
  sp_handler handler;
  uintptr_t data;
  time_t set_time;
  time_t due_time;
  uint64_t check;
  sp_atimer* next;
};

sp_timeout* sp_timeout_list = nullptr;
sp_atimer* sp_atimer_list = nullptr;
uint32_t sp_timeout_count = 0;
uint32_t sp_atimer_count = 0;
// Counts the checks begun. A timer fires only in a check begun after it was
// set, so a handler that sets a timer (delay 0 or less) never keeps the
// check it runs in from ending.
uint64_t g_timeout_checks = 0;
uint64_t g_atimer_checks = 0;

void mono_now(int32_t* sec, int32_t* usec) {
  long long us = std::llround(boxclock::monotonic() * 1e6);
  *sec = int32_t(us / 1000000);
  *usec = int32_t(us % 1000000);
}

// Fires the due timers of a list, each unlinked and freed before its
// handler runs with an event of `type` and its user data. Only timers set
// before this check began (their `check` below `check`) are taken; after
// each handler the walk starts again from the head, as the handler may have
// set or deleted timers.
template <typename T, typename Due>
void fire_due(T** list, uint64_t check, int32_t type, Due due) {
  for (;;) {
    T** link = list;
    while (*link != nullptr && !(due(**link) && (*link)->check < check)) link = &(*link)->next;
    T* t = *link;
    if (t == nullptr) return;
    *link = t->next;
    sp_event ev{};
    ev.type = type;
    ev.data = t->data;
    sp_handler h = t->handler;
    std::free(t);
    if (h != nullptr) h(&ev);
  }
}

template <typename T>
bool unlink_id(T** list, uint32_t id) {
  for (T** link = list; *link != nullptr; link = &(*link)->next) {
    if ((*link)->id == id) {
      T* t = *link;
      *link = t->next;
      std::free(t);
      return true;
    }
  }
  return false;
}

}  // namespace

int sp_set_timeout(int delay_us, sp_handler handler, uintptr_t data) {
  auto* t = static_cast<sp_timeout*>(std::calloc(1, sizeof(sp_timeout)));
  if (t == nullptr) {
    pk::error_line("Not enough memory space for timeout!\n");
    return -2;
  }
  if (delay_us < 0) delay_us = 0;  // a timer cannot be due before it was set
  t->id = sp_timeout_count++;
  t->delay = delay_us;
  t->handler = handler;
  t->data = data;
  mono_now(&t->set_sec, &t->set_usec);
  long long sum = (long long)t->set_usec + delay_us;
  t->due_sec = int32_t(t->set_sec + sum / 1000000);
  t->due_usec = int32_t(sum % 1000000);
  t->check = g_timeout_checks;
  t->next = sp_timeout_list;
  sp_timeout_list = t;
  return int(t->id);
}

void sp_check_timeout() {
  uint64_t check = ++g_timeout_checks;
  int32_t now_sec, now_usec;
  mono_now(&now_sec, &now_usec);
  fire_due(&sp_timeout_list, check, TIMEOUT_EVENT, [&](const sp_timeout& t) {
    return t.due_sec < now_sec || (t.due_sec == now_sec && now_usec >= t.due_usec);
  });
}

void sp_delete_timeout(int id) { unlink_id(&sp_timeout_list, uint32_t(id)); }

int sp_set_atimer(struct tm* when, sp_handler handler, uintptr_t data) {
  if (when == nullptr) return -1;
  auto* t = static_cast<sp_atimer*>(std::calloc(1, sizeof(sp_atimer)));
  if (t == nullptr) {
    pk::error_line("Not enough memory space for atimer!\n");
    return -2;
  }
  t->id = sp_atimer_count++;
  t->handler = handler;
  t->data = data;
  t->set_time = boxclock::now();
  t->due_time = mktime(when);
  t->check = g_atimer_checks;
  t->next = sp_atimer_list;
  sp_atimer_list = t;
  return int(t->id);
}

void sp_check_atimer() {
  uint64_t check = ++g_atimer_checks;
  time_t now = boxclock::now();
  fire_due(&sp_atimer_list, check, ATIMER_EVENT, [&](const sp_atimer& t) { return t.due_time <= now; });
}

void sp_delete_atimer(int id) { unlink_id(&sp_atimer_list, uint32_t(id)); }
