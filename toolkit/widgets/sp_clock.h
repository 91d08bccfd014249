// The analogue clock: an hour, a minute and a second hand over a face
// picture. It keeps its own time on a 10 ms poll of the toolkit's timers
// while it is shown, one tick for every second that passes, and asks its
// owner for the true time when it is shown and every `sync_interval` ticks.
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_CLOCK = 12;

struct sp_clock;
struct sp_clock_state;  // the clock's own pictures, callbacks and poll
using sp_clock_sync = int (*)(sp_clock* clock);
using sp_clock_tick = int (*)(sp_clock* clock, int hour, int minute, int second);

struct sp_clock : sp_obj {
  int32_t radius;         // the second hand's length in pixels
  int32_t center_x;       // centre of the hands, from the clock's x and y
  int32_t center_y;
  int32_t hour;           // the time shown
  int32_t minute;
  int32_t second;
  int32_t sync_interval;  // ticks between two calls of the sync callback; 15 at creation
  sp_clock_state* state;
};

// A clock at (x, y, w, h) inside `parent` (or without one: page -1) with
// hands of `radius` about (cx, cy) of it: the face decoded at w x h, the
// second and third pictures at 2 radius square (kept with the clock). null
// without a line when the hands do not fit (radius under 1, the centre
// closer than the radius to an edge, w or h under 2 radius), null with
// error lines when a picture cannot be decoded or memory runs out.
sp_clock* sp_clock_new(sp_container* parent, int x, int y, int w, int h, int radius, int cx, int cy,
                       const char* face, const char* second, const char* third);

// Stores the time; no redraw.
int sp_clock_settime(sp_clock* clock, int hour, int minute, int second);
int sp_clock_set_sync_cb(sp_clock* clock, sp_clock_sync cb);
int sp_clock_set_tick_cb(sp_clock* clock, sp_clock_tick cb);

// Starts the clock: when it was not visible the owner is asked for the
// time (sync callback); the poll starts and the clock is painted.
int sp_clock_show(sp_clock* clock);
// Stops the clock: the visible bit goes and the pending poll is deleted.
int sp_clock_hide(sp_clock* clock);
int sp_clock_repaint(sp_clock* clock);
// Draws the face and the hands when the clock is visible on the page on
// screen, then copies its rectangle to the screen.
int sp_clock_paint(sp_clock* clock);
// The poll (the event's data is the clock): a tick for each second of the
// monotonic clock that has begun since the last tick, then the next poll
// while the clock runs.
int sp_clock_update(sp_event* ev);
// Deletes a pending poll and releases the pictures, the state and the
// record.
int sp_clock_free(sp_clock* clock);
