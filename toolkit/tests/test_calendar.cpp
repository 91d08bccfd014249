// The calendar: its record as made, the date it keeps, and the parts of
// its month that it draws with text and boxes. (Its weekdays against other
// reckonings: test_calendar_weeks.py.)
#include "widget_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Calendar, MadeShowingJanuary2009) {
  tk::Screen screen;
  sp_page* page = sp_current_page();
  sp_calendar* c = sp_calendar_new(page, 0, 0, 640, 480, "/kyx/images/cal");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, SP_TYPE_CALENDAR);
  EXPECT_EQ(c->flags, SP_FLAG_KEEP_BG);
  EXPECT_EQ(c->alpha, 255u);
  EXPECT_STREQ(c->images, "/kyx/images/cal");
  EXPECT_EQ(std::vector<int>({c->year, c->month, c->day, c->weekday}), std::vector<int>({2009, 1, 1, 4}));
  EXPECT_EQ(std::vector<int>({c->shown_year, c->shown_month, c->shown_day, c->shown_weekday}),
            std::vector<int>({2009, 1, 1, 4}));
  EXPECT_EQ(c->set_select, nullptr);
  EXPECT_EQ(c->free, sp_obj_free);
  sp_calendar_set_focus(c);
  EXPECT_EQ(page->focus, c);
  sp_calendar_unset_focus(c);
  EXPECT_FALSE(c->status & SP_STATUS_FOCUS);

  const struct {
    int y, m, d, result;
    int want[4];
  } dates[] = {
      {2008, 2, 29, 0, {2008, 2, 29, 5}}, {2100, 2, 1, 0, {2100, 2, 1, 1}},  {2000, 3, 1, 0, {2000, 3, 1, 3}},
      {2000, 0, 1, -1, {2000, 3, 1, 3}},  {2000, 13, 1, -1, {2000, 3, 1, 3}}, {40000, 1, 1, -1, {2000, 3, 1, 3}},
      {1900, 3, 1, 0, {1900, 3, 1, 4}},
  };
  for (const auto& d : dates) {
    EXPECT_EQ(sp_calendar_set_date(c, d.y, d.m, d.d), d.result) << d.y << "-" << d.m;
    EXPECT_EQ(std::vector<int>({c->year, c->month, c->day, c->weekday}), std::vector<int>(d.want, d.want + 4));
    EXPECT_EQ(c->shown_weekday, d.want[3]);
  }

  // The folder: a long one is refused, null empties it.
  std::string longer(300, 'f');
  EXPECT_EQ(sp_calendar_set_images(c, longer.c_str()), -1);
  EXPECT_STREQ(c->images, "/kyx/images/cal");
  EXPECT_EQ(sp_calendar_set_images(c, nullptr), 0);
  EXPECT_STREQ(c->images, "");

  sp_calendar own{};
  sp_calendar_init(nullptr, &own, 0, 0, 10, 10, "x");
  EXPECT_EQ(own.page, -1);
  EXPECT_EQ(own.weekday, 4);
}

TEST(CalendarText, TitlesAndWeekdayRow) {
  tk::TextScreen ts(fbdev::Geometry::argb8888(1280, 720));
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  spDrawBox(0, 0, 1279, 719, 0xFFE0E0E0u);
  sp_calendar* c = sp_calendar_new(page, 0, 0, 1000, 600, "/kyx/images");
  sp_calendar_set_date(c, 2008, 2, 10);
  sp_calendar_show(c);
  // Cells (1000 - 178) / 7 - 3 = 114 wide: the weekday row's boxes.
  for (int i = 0; i < 7; ++i) {
    const int x = 178 + i * 117;
    EXPECT_EQ(tk::Screen::drawn(x, 50), 0xFF303080u) << i;
    EXPECT_EQ(tk::Screen::drawn(x + 113, 74), 0xFF303080u) << i;
    EXPECT_EQ(tk::Screen::drawn(x + 114, 60), 0xFFE0E0E0u) << i;
    // The names: red at the weekend, white on weekdays.
    const uint32_t ink = i == 0 || i == 6 ? 0xFFFF0000u : 0xFFFFFFFFu;
    EXPECT_FALSE(tk::rows_with(ink, x, 50, 114, 25).empty()) << i;
    EXPECT_TRUE(tk::rows_with(i == 0 || i == 6 ? 0xFFFFFFFFu : 0xFFFF0000u, x, 50, 114, 25).empty()) << i;
  }
  // The title column: number, name and year in the dark ink.
  EXPECT_FALSE(tk::rows_with(0xFF202020u, 20, 50, 150, 120).empty());
  EXPECT_FALSE(tk::rows_with(0xFF202020u, 20, 170, 150, 30).empty());
  EXPECT_FALSE(tk::rows_with(0xFF202020u, 20, 200, 150, 30).empty());
  // The days of February 2008 from Friday on, Saturdays and Sundays in red:
  // day 2 is a Saturday (column 6), day 3 a Sunday (column 0, row 1).
  const int rh = (600 - 80) / 6;
  EXPECT_FALSE(tk::rows_with(0xFFFF0000u, 178 + 6 * 117, 80, 114, rh).empty()) << "Saturday the 2nd";
  EXPECT_FALSE(tk::rows_with(0xFF202020u, 178 + 5 * 117, 80, 114, rh).empty()) << "Friday the 1st";
  EXPECT_TRUE(tk::rows_with(0xFF202020u, 178 + 4 * 117, 80, 114, rh).empty()) << "nothing before the 1st";
  EXPECT_FALSE(tk::rows_with(0xFFFF0000u, 178, 80 + rh, 114, rh).empty()) << "Sunday the 3rd";
  // Friday the 29th closes row 4; row 5 is empty.
  EXPECT_FALSE(tk::rows_with(0xFF202020u, 178 + 5 * 117, 80 + 4 * rh, 114, rh).empty());
  EXPECT_TRUE(tk::rows_with(0xFF202020u, 178 + 6 * 117, 80 + 4 * rh, 114, rh).empty());
  EXPECT_TRUE(tk::rows_with(0xFFFF0000u, 178, 80 + 5 * rh, 1000 - 178, rh).empty());

  // Hiding clears the rectangle to 0; on another page it draws nothing.
  sp_calendar_hide(c);
  EXPECT_EQ(tk::Screen::drawn(500, 300), 0u);
  EXPECT_EQ(tk::Screen::drawn(1000, 300), 0xFFE0E0E0u);
  sp_calendar* away = sp_calendar_new(main_screen.page_table[sp_page_new()], 0, 0, 1000, 600, "/kyx/images");
  sp_calendar_show(away);
  sp_calendar_hide(away);
  EXPECT_TRUE(away->status == 0u);
  EXPECT_EQ(tk::Screen::drawn(178, 50), 0u);
}

}  // namespace
