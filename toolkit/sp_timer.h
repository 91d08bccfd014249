// One-shot timers run on the screen loop's thread. Relative timers
// (timeouts) run on the monotonic clock, so a change of the box's time of
// day does not move them; absolute timers are due at the calendar time they
// name. A fired timer is gone; a timer set by a handler fires at the
// earliest in the next check.
#pragma once

#include "sp_types.h"

#include <ctime>

// Due `delay_us` microseconds from now; the handler gets a TIMEOUT_EVENT
// with `data`. The timer's id, or -2 when memory runs out.
int sp_set_timeout(int delay_us, sp_handler handler, uintptr_t data);
void sp_check_timeout();
void sp_delete_timeout(int id);

// Due at the local time `when` (normalised by mktime in place); the handler
// gets an ATIMER_EVENT with `data`. The timer's id, or -2.
int sp_set_atimer(struct tm* when, sp_handler handler, uintptr_t data);
void sp_check_atimer();
void sp_delete_atimer(int id);
