// Reads dates, one "year month day" a line, and prints the calendar's day
// of the week for each (0 Sunday to 6 Saturday), one a line: the peer that
// checks the calendar against other reckonings of the date.
#include "sp_calendar.h"

#include <cstdio>

int main() {
  int y, m, d;
  while (std::scanf("%d %d %d", &y, &m, &d) == 3) std::printf("%d\n", sp_calendar_get_week(y, m, d));
  return 0;
}
