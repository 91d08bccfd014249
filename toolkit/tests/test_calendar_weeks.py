"""The calendar's day of the week against two other reckonings: Python's
datetime (the Gregorian calendar) for every date from 14 September 1752 to
the end of 2100, and a Julian day count of the Julian calendar for every
date from 1 March 1700 to 2 September 1752, the day before the change."""
import datetime
import os
import subprocess
import unittest

WEEKS = os.path.join(os.environ["BOX_TEST_BIN"], "calendar_weeks")


def weekdays(dates):
    text = "".join("%d %d %d\n" % d for d in dates)
    out = subprocess.run([WEEKS], input=text, capture_output=True, text=True, check=True, timeout=120).stdout
    return [int(w) for w in out.split()]


def julian_day(y, m, d):
    """The Julian day number of a date of the Julian calendar."""
    a = (14 - m) // 12
    y2, m2 = y + 4800 - a, m + 12 * a - 3
    return d + (153 * m2 + 2) // 5 + 365 * y2 + y2 // 4 - 32083


def julian_dates(first, last):
    """Every date of the Julian calendar from first to last, both included."""
    y, m, d = first
    while (y, m, d) <= last:
        yield (y, m, d)
        leap = y % 4 == 0
        days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1]
        d += 1
        if d > days:
            d, m = 1, m + 1
            if m > 12:
                m, y = 1, y + 1


class CalendarWeeks(unittest.TestCase):
    def test_gregorian_dates_agree_with_datetime(self):
        day = datetime.date(1752, 9, 14)
        dates = []
        while day <= datetime.date(2100, 12, 31):
            dates.append(day)
            day += datetime.timedelta(days=1)
        got = weekdays((d.year, d.month, d.day) for d in dates)
        self.assertEqual(len(got), len(dates))
        wrong = [(d, w) for d, w in zip(dates, got) if w != d.isoweekday() % 7]
        self.assertEqual(wrong[:5], [], "%d dates disagree" % len(wrong))

    def test_earlier_dates_agree_with_a_julian_day_count(self):
        dates = list(julian_dates((1700, 3, 1), (1752, 9, 2)))
        got = weekdays(dates)
        self.assertEqual(len(got), len(dates))
        # The Julian day count runs on across the change: 2 September
        # (Julian) is the day before 14 September (Gregorian).
        self.assertEqual(julian_day(1752, 9, 2) + 1,
                         datetime.date(1752, 9, 14).toordinal() + 1721425)
        wrong = [(d, w) for d, w in zip(dates, got) if w != (julian_day(*d) + 1) % 7]
        self.assertEqual(wrong[:5], [], "%d dates disagree" % len(wrong))
        self.assertEqual(got[-1], 3, "2 September 1752 was a Wednesday")

    def test_known_dates_and_months_outside_the_year(self):
        self.assertEqual(weekdays([(2009, 1, 1), (2000, 3, 1), (1900, 3, 1), (2009, 0, 1), (2009, 13, 1)]),
                         [4, 3, 4, -1, -1])


if __name__ == "__main__":
    unittest.main()
