// The month calendar.
#include "sp_calendar.h"

#include "sp_class.h"
#include "sp_draw.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "widget_parts.h"

#include <cstdint>
#include <cstdio>

const char* const cal_month[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const cal_week[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The days that precede each month in a common year, modulo 7. March has 31 + 28 = 59 days before
// it, and 59 % 7 = 3. Leap days are added separately in sp_calendar_get_week().
const int days_offset[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};

namespace {

constexpr int kLeft = 178;        // the grid's left edge on the screen
constexpr int kHeaderTop = 50;    // the weekday row
constexpr int kGridTop = 80;      // the first row of days
constexpr int kCellGap = 3;
constexpr uint32_t kInk = 0xFF202020u;
constexpr uint32_t kWeekend = 0xFFFF0000u;

void calendar_construct(sp_obj* o) { o->flags = SP_FLAG_KEEP_BG; }

const sp_class sp_calendar_class = {
    SP_TYPE_CALENDAR,
    nullptr,
    sizeof(sp_calendar),
    calendar_construct,
    nullptr,
    {sp_slot<sp_calendar_set_focus>, sp_slot<sp_calendar_unset_focus>, nullptr, nullptr,
     sp_slot<sp_calendar_hide>, sp_slot<sp_calendar_show>, sp_slot<sp_calendar_repaint>, sp_obj_get_status,
     sp_obj_free},
    "Not enough memory space for calendar!\n",
};

bool leap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The dates are stored as 16-bit fields, so larger values are refused instead of being cut off.
bool fits16(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

void number(uint16_t* area, long long v) {
  // The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 24 is
  // enough.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", v);
  pk::to_text(area, digits);
}

void text_at(const char* chars, uint32_t color, int x, int y, int w, int h) {
  uint16_t t[pk::kTextUnits];
  pk::to_text(t, chars);
  pk::draw_text(t, color, 0, x, y, w, h);
}

}  // namespace

sp_calendar* sp_calendar_new(sp_container* parent, int x, int y, int w, int h, const char* folder) {
  auto* c = sp_obj_create_as<sp_calendar>(&sp_calendar_class, parent, x, y, w, h);
  if (c != nullptr) {
    sp_calendar_set_images(c, folder);
    sp_calendar_set_date(c, 2009, 1, 1);
  }
  return c;
}

// Builds the calendar in storage supplied by the caller, where sp_calendar_new() allocates it.
// Both start at 1 January 2009.
int sp_calendar_init(sp_container* parent, sp_calendar* calendar, int x, int y, int w, int h, const char* folder) {
  sp_obj_init(&sp_calendar_class, calendar, x, y, w, h);
  sp_obj_attach(parent, calendar);
  sp_calendar_set_images(calendar, folder);
  return sp_calendar_set_date(calendar, 2009, 1, 1);
}

int sp_calendar_set_images(sp_calendar* calendar, const char* folder) {
  return pk::copy_path(calendar->images, folder, "sp_calendar_set_images") ? 0 : -1;
}

int sp_calendar_set_date(sp_calendar* c, int year, int month, int day) {
  // A rejected date leaves the old one untouched. The day is tested only for its 16-bit range, not
  // against the length of the month.
  if (month < 1 || month > 12 || !fits16(year) || !fits16(day)) return -1;
  c->shown_year = c->year = int16_t(year);
  c->shown_month = c->month = int16_t(month);
  c->shown_day = c->day = int16_t(day);
  c->shown_weekday = c->weekday = int16_t(sp_calendar_get_week(year, month, day));
  return 0;
}

// Returns 0 for Sunday to 6 for Saturday, matching cal_week, or -1 for a bad month. For 1 January
// 2009, y is 2008 and the sum is 2008 + 502 - 20 + 5 + 1 + 0 = 2496; 2496 % 7 = 4, a Thursday.
int sp_calendar_get_week(int year, int month, int day) {
  if (month < 1 || month > 12) return -1;
  const long long y = (long long)year - 1;
  long long s = y + y / 4 - y / 100 + y / 400 + day + days_offset[month - 1];
  // The leap day of the year itself counts only once February is over.
  if (leap(year) && month >= 3) ++s;
  const bool gregorian = year > 1752 || (year == 1752 && (month > 9 || (month == 9 && day >= 14)));
  // Dates before 14 September 1752 are shifted by 4 weekdays for the calendar change. Wednesday 2
  // September 1752 is thus followed by Thursday the 14th.
  if (!gregorian) s += 4;
  // The remainder of a negative sum is negative in C++, so 7 is added before the second modulo: -3
  // becomes 4.
  return int(((s % 7) + 7) % 7);
}

int sp_calendar_set_focus(sp_calendar* calendar) {
  calendar->status |= SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(calendar)) page->focus = calendar;
  return 0;
}

int sp_calendar_unset_focus(sp_calendar* calendar) {
  calendar->status &= ~SP_STATUS_FOCUS;
  return 0;
}

int sp_calendar_show(sp_calendar* c) {
  c->status |= SP_STATUS_VISIBLE;
  // The visible flag is already set at this point, so a calendar that is not on screen yet can be
  // drawn by a later repaint.
  if (!pk::on_screen(c) || c->shown_month < 1 || c->shown_month > 12) return 0;
  const int month = c->shown_month;
  const int first = sp_calendar_get_week(c->shown_year, month, 1);
  // Six rows are needed in the worst case: a 31-day month starting on Saturday fills 6 + 31 = 37
  // places, more than five rows of 7.
  const long long rh = ((long long)c->height - 80) / 6;
  // For a width of 640 this is 462 / 7 = 66, less the gap 63, rounded down to an even 62; columns
  // then start 65 apart.
  const long long cw = (((long long)c->width - kLeft) / 7 - kCellGap) & ~1LL;

  uint16_t t[pk::kTextUnits];
  number(t, month);
  pk::draw_text(t, kInk, 0, 20, 50, 150, 120);
  text_at(cal_month[month - 1], kInk, 20, 170, 150, 30);
  number(t, c->shown_year);
  pk::draw_text(t, kInk, 0, 20, 200, 150, 30);

  for (int i = 0; i < 7; ++i) {
    const long long x = kLeft + i * (cw + kCellGap);
    spDrawBox(pk::sat(x), kHeaderTop, pk::sat(x + cw - 1), 74, 0xFF303080u);
    const bool weekend = i == 0 || i == 6;
    sp_draw_string(cal_week[i], 0, weekend ? kWeekend : 0xFFFFFFFFu, 0, pk::sat(x), kHeaderTop, pk::sat(cw), 25, 4);
  }

  const int days = days_in_month[month - 1] + (month == 2 && leap(c->shown_year) ? 1 : 0);
  char cell[SP_PATH_LEN];
  const int n = std::snprintf(cell, sizeof cell, "%s/black.png", c->images);
  // A path that was cut short is not used; the days are then drawn without the cell image.
  const bool have_cell = n > 0 && size_t(n) < sizeof cell;
  int column = first;
  long long top = kGridTop;
  for (int d = 1; d <= days; ++d) {
    const long long x = kLeft + column * (cw + kCellGap);
    // The image is 5 lower than the row, which leaves space between rows. With a height of 500,
    // rows are 70 apart and images 65 high.
    if (have_cell) sp_draw_image(cell, pk::sat(x), pk::sat(top), pk::sat(cw), pk::sat(rh - 5), 0);
    number(t, d);
    const bool weekend = column == 0 || column == 6;
    pk::draw_text(t, weekend ? kWeekend : kInk, 0, x + 6, top + 6, cw - 12, (rh - 5) / 3);
    if (++column == 7) {
      column = 0;
      top += rh;
    }
  }
  sp_object_update(c);
  return 0;
}

int sp_calendar_hide(sp_calendar* calendar) {
  calendar->status &= ~SP_STATUS_VISIBLE;
  // Hiding erases the rectangle at once, provided that the calendar is on screen.
  if (pk::on_screen(calendar)) pk::fill_rect(calendar, 0);
  return 0;
}

int sp_calendar_repaint(sp_calendar* calendar) {
  return (calendar->status & SP_STATUS_VISIBLE) ? sp_calendar_show(calendar) : sp_calendar_hide(calendar);
}
