// The real-time clock chip as clockread and clockset reach it: through the
// SDK's I2C service (I2C module 287, bus value 1, write address 0xD0, 100
// kHz), one register byte at a time.
#pragma once

#include "rmi2c.h"

#include <string>

namespace boardtools {

constexpr RMuint8 RTC_ADDRESS = 0xD0;

// Clock chip registers (BCD).
enum : RMuint8 {
  RTC_SECONDS = 1,  // bit 7: oscillator stop
  RTC_MINUTES = 2,
  RTC_HOURS = 3,    // bits 7-6: flags kept on writing
  RTC_WEEKDAY = 4,
  RTC_DATE = 5,
  RTC_MONTH = 6,
  RTC_YEAR = 7,
  RTC_WATCHDOG = 9,
  RTC_ALARM_HOUR = 0x0C,  // bit 6: update halt
};
constexpr RMuint8 RTC_STOP_BIT = 0x80;
constexpr RMuint8 RTC_HALT_BIT = 0x40;
constexpr RMuint8 RTC_HOUR_FLAGS = 0xC0;

class RtcChip {
 public:
  RtcChip() = default;
  ~RtcChip();
  RtcChip(const RtcChip&) = delete;
  RtcChip& operator=(const RtcChip&) = delete;

  // Creates the SDK instance and sets the device up (with the service's
  // burst check). False when no instance could be made.
  bool open();
  bool opened() const { return rua_ != nullptr; }
  // One register; false when the transfer fails.
  bool read(RMuint8 reg, RMuint8* value);
  bool write(RMuint8 reg, RMuint8 value);

 private:
  RUA* rua_ = nullptr;
  RMI2CDevice device_{};
  RMI2COps ops_{};
};

// The steps both tools begin with, each printing what it read and wrote or
// why it could not. A register whose read failed is not written back: its
// other bits are not known.
void clear_halt_bit(RtcChip& chip);   // register 0x0C bit 6
void clear_stop_bit(RtcChip& chip);   // register 1 bit 7
void clear_watchdog(RtcChip& chip);   // register 9 = 0

// A value 0-99 as the tools print it: "00", "0%d" below 10, "%d" above.
std::string two_digits(int v);

}  // namespace boardtools
