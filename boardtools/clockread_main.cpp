// clockread: reads the real-time clock chip and sets the system date from
// it (to the minute). The front end runs it at start-up.
#include "boxlog.h"
#include "launcher.h"
#include "rtcchip.h"

#include <cstdio>
#include <string>

using boardtools::RtcChip;
using boardtools::two_digits;

namespace {

// A BCD value whose digits are all decimal, as a number; -1 otherwise.
int bcd_value(RMuint8 v) {
  // 0x59 splits into 5 and 9 and gives 59; 0x5A has a units digit of 10 and gives -1.
  int tens = v >> 4, units = v & 0x0F;
  return tens <= 9 && units <= 9 ? tens * 10 + units : -1;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to lie in 1 to 12, as it indexes the table.
int days_in(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Both arrays are indexed by chip register number. The separate flag tells a register that reads
// as 0 from one that could not be read.
struct Reading {
  bool read[8] = {};
  RMuint8 raw[8] = {};
};

// The date command's text from a complete reading whose fields are valid
// BCD in their ranges; empty otherwise.
std::string date_text(const Reading& r) {
  // The seconds must have been read too, although they do not appear in the text.
  for (int reg = boardtools::RTC_SECONDS; reg <= boardtools::RTC_YEAR; ++reg)
    if (!r.read[reg]) return std::string();
  int minute = bcd_value(r.raw[boardtools::RTC_MINUTES]);
  // The masks here and below drop the bits above the BCD digits, such as the flags in bits 7-6 of
  // the hour, which would otherwise spoil the tens digit.
  int hour = bcd_value(RMuint8(r.raw[boardtools::RTC_HOURS] & 0x3F));
  int day = bcd_value(RMuint8(r.raw[boardtools::RTC_DATE] & 0x3F));
  int month = bcd_value(RMuint8(r.raw[boardtools::RTC_MONTH] & 0x1F));
  int year = bcd_value(r.raw[boardtools::RTC_YEAR]);
  // The month tests stand before days_in because || stops at the first true term, which keeps a
  // bad month from indexing its table.
  if (minute < 0 || minute > 59 || hour < 0 || hour > 23 || month < 1 || month > 12 || year < 0 || day < 1 ||
      day > days_in(month, 2000 + year))
    return std::string();
  // 5 March 2024, 14:07 becomes "202403051407".
  return "20" + two_digits(year) + two_digits(month) + two_digits(day) + two_digits(hour) + two_digits(minute);
}

// A failed register is reported and skipped, so the rest are still read and printed; its flag
// stays false and date_text then gives an empty string.
void read_time(RtcChip& chip, Reading* r) {
  for (int reg = boardtools::RTC_SECONDS; reg <= boardtools::RTC_YEAR; ++reg) {
    RMuint8 v = 0;
    if (!chip.read(RMuint8(reg), &v)) {
      std::printf("Cannot read from device\n");
      continue;
    }
    r->read[reg] = true;
    r->raw[reg] = v;
    // These lines print the digits unchecked, as a trace of what the chip holds; date_text alone
    // decides whether the values are valid.
    switch (reg) {
      case boardtools::RTC_SECONDS: std::printf("Sec is %d\n", ((v >> 4) & 0x07) * 10 + (v & 0x0F)); break;
      case boardtools::RTC_MINUTES:
        std::printf("Min is %d %d %d\n", v >> 4, v & 0x0F, (v >> 4) * 10 + (v & 0x0F));
        break;
      case boardtools::RTC_HOURS: std::printf("Hr is %d\n", ((v & 0x3F) >> 4) * 10 + (v & 0x0F)); break;
      case boardtools::RTC_WEEKDAY: std::printf("Day is %d\n", v & 0x07); break;
      case boardtools::RTC_DATE: std::printf("Date is %d\n", ((v & 0x3F) >> 4) * 10 + (v & 0x0F)); break;
      case boardtools::RTC_MONTH: std::printf("Month is %d\n", ((v >> 4) & 1) * 10 + (v & 0x0F)); break;
      case boardtools::RTC_YEAR: std::printf("year is %d\n", (v >> 4) * 10 + (v & 0x0F)); break;
    }
  }
}

}  // namespace

int main() {
  boxlog::init();
  {
    // The inner block ends the chip object's life before the closing message is printed.
    RtcChip chip;
    if (!chip.open()) {
      std::fprintf(stderr, "Could not create RUA instance\n");
    } else {
      boardtools::clear_halt_bit(chip);
      boardtools::clear_stop_bit(chip);
      boardtools::clear_watchdog(chip);
      Reading r;
      read_time(chip, &r);
      std::string when = date_text(r);
      if (when.empty()) {
        std::printf("The clock chip gave no complete valid time: the system date is left alone\n");
      } else {
        // Reached only with a complete, range-checked time, so a failed or garbled read never
        // changes the system date.
        launcher::run({"date", when});
        std::printf("We just set date-time by %s\n", ("date " + when).c_str());
      }
      std::printf("Out of counter....\n\nWaiting to Re-boot now\n");
    }
  }
  std::printf("CEC-TEST exited\n");
  return 0;
}
