// clockset: writes a date and time ("YYYYMMDDHHMM.SS", 2000 to 2099) into the
// real-time clock chip and sets the system date with it. The time page and
// the management bridge run it. Exit status 0 in every case.
#include "boxlog.h"
#include "launcher.h"
#include "rtcchip.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

using boardtools::RtcChip;

namespace {

int digits(const char* s, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYYMMDDHHMM.SS": twelve digits, a dot, two digits, naming a real date
// and time in 2000 to 2099 (the chip keeps only the year in the century).
bool valid_argument(const char* a) {
  if (std::strlen(a) != 15 || a[12] != '.') return false;
  for (int i = 0; i < 15; ++i)
    if (i != 12 && !std::isdigit(static_cast<unsigned char>(a[i]))) return false;
  int year = digits(a, 4), month = digits(a + 4, 2), day = digits(a + 6, 2);
  int hour = digits(a + 8, 2), minute = digits(a + 10, 2), second = digits(a + 13, 2);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 2000 || year > 2099 || month < 1 || month > 12) return false;
  int month_days = month == 2 && leap(year) ? 29 : days[month - 1];
  return day >= 1 && day <= month_days && hour <= 23 && minute <= 59 && second <= 59;
}

// A BCD byte from two digits, the first in the high nibble.
RMuint8 bcd(const char* s) { return RMuint8((s[0] - '0') << 4 | (s[1] - '0')); }

void write_time(RtcChip& chip, RMuint8 reg, RMuint8 value) {
  if (chip.write(reg, value)) std::printf("write data --> %u\n", value);
  else std::printf("Cannot write from device\n");
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  if (argc != 2) {
    std::printf("Usage: clockset YYYYMMDDHHMM...\n");
    return 0;
  }
  const char* arg = argv[1];
  if (!valid_argument(arg)) {
    std::printf("Usage: DATE Format YYYYMMDDHHMM.SS...\n");
    return 0;
  }
  RMuint8 month = bcd(arg + 4), day = bcd(arg + 6), hour = bcd(arg + 8), minute = bcd(arg + 10);
  RMuint8 second = bcd(arg + 13), year = bcd(arg + 2);
  std::printf("Month:0x%x\n", month);
  std::printf("Day:0x%x\n", day);
  std::printf("Hour:0x%x\n", hour);
  std::printf("Mins:0x%x\n", minute);
  std::printf("years:0x%x\n", year);
  {
    RtcChip chip;
    if (!chip.open()) {
      std::fprintf(stderr, "Could not create RUA instance\n");
    } else {
      boardtools::clear_stop_bit(chip);
      boardtools::clear_watchdog(chip);
      boardtools::clear_halt_bit(chip);
      write_time(chip, boardtools::RTC_SECONDS, second);
      write_time(chip, boardtools::RTC_MINUTES, minute);
      // The hour keeps the flags in bits 7-6; when they cannot be read the
      // register is left alone rather than written with flags never read.
      RMuint8 old_hours = 0;
      if (chip.read(boardtools::RTC_HOURS, &old_hours))
        write_time(chip, boardtools::RTC_HOURS, RMuint8((old_hours & boardtools::RTC_HOUR_FLAGS) | hour));
      else
        std::printf("Cannot read from device\n");
      write_time(chip, boardtools::RTC_DATE, day);
      write_time(chip, boardtools::RTC_MONTH, month);
      write_time(chip, boardtools::RTC_YEAR, year);
      launcher::run({"date", arg});
    }
  }
  std::printf("date setup exited\n");
  return 0;
}
