/*
 * Sets up the button expander over I2C and reads its input register. Init_Button must succeed
 * before Get_Button can read; Close_Button ends the session, and Init_Button may then be called
 * again. All three share the global instance, and the first two also the register, data and status
 * globals.
 */
#include "buttons.h"

#include <cstdio>
#include <cstring>

RUA* pRUA = nullptr;
RMI2CDevice i2cdevice = {};
RMI2COps ProbeI2C = {};
RMuint8 data = 0;
RMuint32 Adr = 0;
RMstatus status = 0;

int Init_Button() {
  if (pRUA != nullptr) {
    RUADestroyInstance(pRUA);
    pRUA = nullptr;
  }
  i2cdevice = RMI2CDevice{nullptr, RUA_MODULE_I2C, 1, BUTTON_EXPANDER, 100, 0, 0};
  std::memset(&ProbeI2C, 0, sizeof ProbeI2C);
  if (RUACreateInstance(&pRUA, 0) != RM_OK || pRUA == nullptr) {
    pRUA = nullptr;
    std::fprintf(stderr, "Could not create RUA instance\n");
    return 0;
  }
  // The operations are filled from the device record, so the instance has to be in it first.
  i2cdevice.instance = pRUA;
  rmi2c_fill_ops(&ProbeI2C, &i2cdevice);
  rmi2c_check_burst(&ProbeI2C);
  data = 255;
  Adr = BUTTON_CONFIG_REG;
  status = rmi2c_write(&ProbeI2C, RM_I2C_SUBADDRESS_8, Adr, data);
  if (status == RM_OK) {
    std::printf("write data --> %u\n", unsigned(data));
    return 1;
  }
  std::printf("Cannot write from device 0x%x\n", unsigned(i2cdevice.address));
  return 0;
}

int Get_Button(RMuint8* byte) {
  Adr = BUTTON_INPUT_REG;
  // With no instance the read is skipped and counts as an error.
  status = pRUA != nullptr ? rmi2c_read(&ProbeI2C, RM_I2C_SUBADDRESS_8, Adr, &data) : RM_ERROR;
  if (status != RM_OK) {
    std::printf("Cannot read from device\n");
    return -1;
  }
  if (byte != nullptr) *byte = data;
  switch (data) {
    // Each value is 255 with one of bits 0 to 6 cleared: 254 is 255 - 1, 191 is 255 - 64. Two
    // buttons at once, such as 252, give 1.
    case 254: case 253: case 251: case 247: case 239: case 223: case 191: return 0;
    default: return 1;
  }
}

void Close_Button() {
  if (pRUA != nullptr) {
    RUADestroyInstance(pRUA);
    pRUA = nullptr;
  }
  std::printf("I2C exited\n");
}
