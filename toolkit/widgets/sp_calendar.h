// The month calendar: the shown month's days as a grid of picture cells
// under a row of weekday names, with the month's number, name and year in
// a column at the left. Its positions are screen positions (they do not
// follow the calendar's x and y).
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_CALENDAR = 11;

struct sp_calendar : sp_obj {
  char images[256];  // folder of the cell picture, "<images>/black.png"
  int16_t year;      // the date set last
  int16_t month;     // 1 to 12
  int16_t day;
  int16_t weekday;   // 0 Sunday to 6 Saturday
  int16_t shown_year;  // the month on display
  int16_t shown_month;
  int16_t shown_day;
  int16_t shown_weekday;
};
static_assert(sizeof(sp_calendar) == sizeof(sp_obj) + 256 + 8 * 2, "the calendar's own fields follow sp_obj");

// "JANUARY" to "DECEMBER"; "SUN" to "SAT"; the days of each month in a
// common year; the days before each month (January first), modulo 7.
extern const char* const cal_month[12];
extern const char* const cal_week[7];
extern const int days_in_month[12];
extern const int days_offset[12];

// A new calendar inside `parent` (or without one: page -1) showing January
// 2009, its cells from `folder`. nullptr when memory runs out.
sp_calendar* sp_calendar_new(sp_container* parent, int x, int y, int w, int h, const char* folder);
// The same on a zeroed record.
int sp_calendar_init(sp_container* parent, sp_calendar* calendar, int x, int y, int w, int h, const char* folder);
// The cells' folder; null empties it. A folder of 256 characters or more is
// refused with a line (-1, nothing changes).
int sp_calendar_set_images(sp_calendar* calendar, const char* folder);
// Stores the date and its weekday and shows its month. -1 (nothing
// changes) for a month outside 1 to 12, or a year or day that a 16-bit
// field cannot hold. No redraw.
int sp_calendar_set_date(sp_calendar* calendar, int year, int month, int day);
// The day of the week, 0 Sunday to 6 Saturday: the Gregorian rule from 14
// September 1752 on, four days on for earlier dates (the Julian calendar
// from March 1700 on). -1 for a month outside 1 to 12.
int sp_calendar_get_week(int year, int month, int day);
// Focus sets the focused bit and makes the calendar its page's focus;
// neither redraws.
int sp_calendar_set_focus(sp_calendar* calendar);
int sp_calendar_unset_focus(sp_calendar* calendar);
// Draws the shown month when its page is on screen (marked visible in any
// case).
int sp_calendar_show(sp_calendar* calendar);
// Clears the visible bit; on the page on screen the rectangle is cleared
// to 0.
int sp_calendar_hide(sp_calendar* calendar);
int sp_calendar_repaint(sp_calendar* calendar);
