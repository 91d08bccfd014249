// The analogue clock.
#include "sp_clock.h"

#include "sp_class.h"
#include "sp_draw.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "sp_timer.h"
#include "widget_parts.h"

#include "boxclock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

struct sp_clock_state {
  uint8_t* face;    // decoded at the clock's width x height
  uint8_t* second;  // decoded at 2 radius square, kept with the clock
  uint8_t* third;
  long long last_tick;  // the monotonic second of the last tick
  sp_clock_sync sync_cb;
  sp_clock_tick tick_cb;
  int32_t sync_countdown;
  int32_t timer_id;  // the pending poll; -1 = none
};

namespace {

constexpr int kPollUs = 10000;
constexpr double kPi = 3.1415926535898;

void clock_construct(sp_obj* o) { static_cast<sp_clock*>(o)->sync_interval = 15; }

void clock_destruct(sp_obj* o) {
  auto* c = static_cast<sp_clock*>(o);
  sp_clock_state* st = c->state;
  if (st == nullptr) return;
  // A poll left behind would fire on a released clock.
  if (st->timer_id >= 0) sp_delete_timeout(st->timer_id);
  std::free(st->face);
  std::free(st->second);
  std::free(st->third);
  std::free(st);
  c->state = nullptr;
}

const sp_class sp_clock_class = {
    SP_TYPE_CLOCK,
    nullptr,
    sizeof(sp_clock),
    clock_construct,
    clock_destruct,
    {nullptr, nullptr, nullptr, nullptr, sp_slot<sp_clock_hide>, sp_slot<sp_clock_show>, sp_slot<sp_clock_repaint>,
     sp_obj_get_status, sp_slot<sp_clock_free>},
    "Not enough memory space for clock!\n",
};

// The whole second of the monotonic clock, counted in microseconds as the
// timers count them.
long long mono_second() { return std::llround(boxclock::monotonic() * 1e6) / 1000000; }

// The hands fit in the clock's rectangle.
bool hands_fit(int w, int h, long long r, long long cx, long long cy) {
  return r >= 1 && w >= cx + r && cx >= r && h >= cy + r && cy >= r && w >= 2 * r && h >= 2 * r;
}

void start_poll(sp_clock* c) {
  const int id = sp_set_timeout(kPollUs, sp_clock_update, reinterpret_cast<uintptr_t>(c));
  c->state->timer_id = id >= 0 ? id : -1;
}

// One second on, each field folded back into its range.
void advance(sp_clock* c) {
  long long s = (long long)c->second + 1, m = c->minute, h = c->hour;
  if (s >= 60) {
    m += s / 60;
    s %= 60;
  }
  if (m >= 60) {
    h += m / 60;
    m %= 60;
  }
  if (h >= 24) h %= 24;
  c->second = int32_t(s);
  c->minute = int32_t(m);
  c->hour = int32_t(h);
}

// A hand from the point `length` out at `degrees` (clockwise from twelve)
// to the point `tail` out on the opposite side (0: the centre).
void hand(const sp_clock* c, long long degrees, double length, double tail, uint32_t color) {
  const long long cx = (long long)c->x + c->center_x, cy = (long long)c->y + c->center_y;
  const double a = double(degrees) * kPi / 180.0, b = double(degrees + 180) * kPi / 180.0;
  const long long x0 = cx + (long long)(std::sin(a) * c->radius * length);
  const long long y0 = cy - (long long)(std::cos(a) * c->radius * length);
  const long long x1 = tail == 0 ? cx : cx + (long long)(std::sin(b) * c->radius * tail);
  const long long y1 = tail == 0 ? cy : cy - (long long)(std::cos(b) * c->radius * tail);
  spDrawLine(pk::sat(x0), pk::sat(y0), pk::sat(x1), pk::sat(y1), color);
}

}  // namespace

sp_clock* sp_clock_new(sp_container* parent, int x, int y, int w, int h, int radius, int cx, int cy,
                       const char* face, const char* second, const char* third) {
  if (!hands_fit(w, h, radius, cx, cy)) return nullptr;
  auto* c = sp_obj_create_as<sp_clock>(&sp_clock_class, nullptr, x, y, w, h);
  if (c == nullptr) {
    pk::error_line("init error for clock!\n");
    return nullptr;
  }
  c->radius = radius;
  c->center_x = cx;
  c->center_y = cy;
  auto* st = static_cast<sp_clock_state*>(std::calloc(1, sizeof(sp_clock_state)));
  if (st != nullptr) {
    st->timer_id = -1;
    c->state = st;
    st->face = sp_load_image(face, w, h);
    st->second = sp_load_image(second, 2 * radius, 2 * radius);
    st->third = sp_load_image(third, 2 * radius, 2 * radius);
  }
  if (st == nullptr || st->face == nullptr || st->second == nullptr || st->third == nullptr) {
    pk::error_line("Not enough memory space for clock!\n");
    pk::error_line("init error for clock!\n");
    sp_clock_free(c);
    return nullptr;
  }
  sp_obj_attach(parent, c);
  return c;
}

int sp_clock_settime(sp_clock* clock, int hour, int minute, int second) {
  clock->hour = hour;
  clock->minute = minute;
  clock->second = second;
  return 0;
}

int sp_clock_set_sync_cb(sp_clock* clock, sp_clock_sync cb) {
  clock->state->sync_cb = cb;
  return 0;
}

int sp_clock_set_tick_cb(sp_clock* clock, sp_clock_tick cb) {
  clock->state->tick_cb = cb;
  return 0;
}

int sp_clock_show(sp_clock* c) {
  sp_clock_state* st = c->state;
  if (!(c->status & SP_STATUS_VISIBLE)) {
    if (st->sync_cb != nullptr) st->sync_cb(c);
    st->sync_countdown = c->sync_interval;
  }
  c->status |= SP_STATUS_VISIBLE;
  st->last_tick = mono_second();
  if (st->timer_id < 0) start_poll(c);
  return sp_clock_paint(c);
}

int sp_clock_hide(sp_clock* c) {
  c->status &= ~SP_STATUS_VISIBLE;
  sp_clock_state* st = c->state;
  if (st->timer_id >= 0) {
    const int id = st->timer_id;
    st->timer_id = -1;
    sp_delete_timeout(id);
  }
  return 0;
}

int sp_clock_repaint(sp_clock* clock) {
  return (clock->status & SP_STATUS_VISIBLE) ? sp_clock_show(clock) : sp_clock_hide(clock);
}

int sp_clock_paint(sp_clock* c) {
  if (!(c->status & SP_STATUS_VISIBLE) || !pk::on_screen(c)) return 0;
  sp_draw_image_buff(c->state->face, c->x, c->y, c->width, c->height, 0);
  hand(c, (long long)c->hour * 30 + c->minute / 2, 0.6, 0, 0xFFFF0000u);
  hand(c, (long long)c->minute * 6 + (long long)(c->second * 0.1), 0.8, 0, 0xFF00FF00u);
  hand(c, (long long)c->second * 6, 1.0, 0.1, 0xFF0000FFu);
  sp_object_update(c);
  return 0;
}

int sp_clock_update(sp_event* ev) {
  auto* c = reinterpret_cast<sp_clock*>(ev->data);
  sp_clock_state* st = c->state;
  const long long now = mono_second();
  // Every second that has begun since the last tick is a tick of its own,
  // so the clock keeps pace with the time that passes even after a stall.
  const long long ticks = now - st->last_tick;
  if (ticks > 0) {
    st->last_tick = now;
    for (long long k = 1; k <= ticks; ++k) {
      if (--st->sync_countdown <= 0) {
        if (st->sync_cb != nullptr) st->sync_cb(c);
        st->sync_countdown = c->sync_interval;
      }
      advance(c);
      if (k == ticks) sp_clock_paint(c);
      if (st->tick_cb != nullptr) st->tick_cb(c, c->hour, c->minute, c->second);
    }
  }
  if (st->timer_id >= 0) start_poll(c);
  return 0;
}

int sp_clock_free(sp_clock* clock) { return sp_obj_destroy(&sp_clock_class, clock); }
