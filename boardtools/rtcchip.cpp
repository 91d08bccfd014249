/*
 * Reads and writes single registers of the clock chip and builds the start-up steps of the clock
 * tools on that. open must succeed first: until then read and write return false without a
 * transfer, and each clear function prints its failure line. The halt and stop bits are cleared by
 * a read, a mask and a write back, the watchdog by a plain write.
 */
#include "rtcchip.h"

#include <cstdio>

namespace boardtools {

RtcChip::~RtcChip() {
  if (rua_ != nullptr) RUADestroyInstance(rua_);
}

bool RtcChip::open() {
  if (rua_ != nullptr) return true;
  RUA* rua = nullptr;
  if (RUACreateInstance(&rua, 0) != RM_OK || rua == nullptr) return false;
  // Set only once the instance exists, so a failed open leaves the object closed and open can be
  // called again.
  rua_ = rua;
  device_ = RMI2CDevice{rua_, RUA_MODULE_I2C, 1, RTC_ADDRESS, 100, 0, 0};
  rmi2c_fill_ops(&ops_, &device_);
  rmi2c_check_burst(&ops_);
  return true;
}

bool RtcChip::read(RMuint8 reg, RMuint8* value) {
  return rua_ != nullptr && rmi2c_read(&ops_, RM_I2C_SUBADDRESS_8, reg, value) == RM_OK;
}

bool RtcChip::write(RMuint8 reg, RMuint8 value) {
  return rua_ != nullptr && rmi2c_write(&ops_, RM_I2C_SUBADDRESS_8, reg, value) == RM_OK;
}

void clear_halt_bit(RtcChip& chip) {
  RMuint8 v = 0;
  if (!chip.read(RTC_ALARM_HOUR, &v)) {
    std::printf("Cannot read from device off 0x0C\n");
    return;
  }
  std::printf("data --> %u\n", v);
  // Clears bit 6 and keeps the hour bits: 0x52 becomes 0x12.
  v = RMuint8(v & ~RTC_HALT_BIT);
  if (chip.write(RTC_ALARM_HOUR, v)) std::printf("write data --> %u\n", v);
  else std::printf("Cannot write to  device off 0x0C \n");
}

void clear_stop_bit(RtcChip& chip) {
  RMuint8 v = 0;
  if (!chip.read(RTC_SECONDS, &v)) {
    std::printf("Cannot read from device\n");
    return;
  }
  std::printf("data --> %u\n", v);
  // Clears bit 7 and keeps the seconds: 0xD9 becomes 0x59.
  v = RMuint8(v & ~RTC_STOP_BIT);
  if (chip.write(RTC_SECONDS, v)) std::printf("write data --> %u\n", v);
  else std::printf("Cannot write from device\n");
}

void clear_watchdog(RtcChip& chip) {
  if (chip.write(RTC_WATCHDOG, 0)) std::printf("write data --> %u\n", 0u);
  else std::printf("Cannot write to device off 9\n");
}

std::string two_digits(int v) {
  char text[16];
  // 0 gives "00", 7 gives "07", 42 gives "42"; a negative value reaches the last branch and keeps
  // its sign.
  if (v == 0) std::snprintf(text, sizeof text, "00");
  else if (v >= 1 && v <= 9) std::snprintf(text, sizeof text, "0%d", v);
  else std::snprintf(text, sizeof text, "%d", v);
  return text;
}

}  // namespace boardtools
