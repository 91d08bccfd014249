// The SDK's I2C service. A caller fills a device record (its SDK instance,
// the I2C module 287, the bus value 1, the device's 8-bit write address and
// the bus speed in kHz) and an operation record holding that device and the
// service's ten routines (ruai2c_check_burst to ruai2c_read_large_data),
// calls rmi2c_check_burst once and then reads and writes the device's
// registers with rmi2c_read and rmi2c_write. Results: RM_OK (6) or RM_ERROR.
//
// On a host the transfers go to the I2C bus put behind the service with
// mrua_sim::attach_i2c or, when none is, to the devices of the current box
// root's board simulator (boardsim.h); without either every transfer fails,
// as with no device on the bus. The failure switch (mrua_sim.h) makes every
// transfer fail.
#pragma once

#include "mrua.h"

struct RMI2CDevice {
  RUA* instance;
  RMuint32 module;     // RUA_MODULE_I2C
  RMuint32 bus;        // 1
  RMuint32 address;    // 8-bit write address (the read address is address | 1)
  RMuint32 speed_khz;  // 100
  RMuint32 delay_us;   // extra delay between transfers, 0
  RMuint32 burst;      // set by rmi2c_check_burst: the device takes several bytes a transfer
};

// Sub-address forms of rmi2c_read and rmi2c_write.
enum : RMuint32 {
  RM_I2C_SUBADDRESS_8 = 0,   // one register byte (the box's choice)
  RM_I2C_NO_SUBADDRESS = 1,
  RM_I2C_SUBADDRESS_16 = 2,  // two register bytes, high first
};

struct RMI2COps {
  RMI2CDevice* device;
  RMstatus (*check_burst)(RMI2CDevice* device);
  RMstatus (*segment)(RMI2CDevice* device, RMuint8 segment);
  RMstatus (*write)(RMI2CDevice* device, RMuint8 sub, RMuint8 data);
  RMstatus (*read)(RMI2CDevice* device, RMuint8 sub, RMuint8* data);
  RMstatus (*write_data)(RMI2CDevice* device, RMuint8 sub, const RMuint8* data, RMuint32 count);
  RMstatus (*read_data)(RMI2CDevice* device, RMuint8 sub, RMuint8* data, RMuint32 count);
  RMstatus (*write_nosub)(RMI2CDevice* device, const RMuint8* data, RMuint32 count);
  RMstatus (*read_nosub)(RMI2CDevice* device, RMuint8* data, RMuint32 count);
  RMstatus (*write_large_data)(RMI2CDevice* device, RMuint16 sub, const RMuint8* data, RMuint32 count);
  RMstatus (*read_large_data)(RMI2CDevice* device, RMuint16 sub, RMuint8* data, RMuint32 count);
  RMuint32 reserved;
};
// The box's 32-bit record: eleven pointers and a word.
static_assert(sizeof(void*) != 4 || sizeof(RMI2COps) == 48, "the I2C operation record is 48 bytes on the box");

// The service's routines, for the operation record.
RMstatus ruai2c_check_burst(RMI2CDevice* device);
RMstatus ruai2c_segment(RMI2CDevice* device, RMuint8 segment);
RMstatus ruai2c_write(RMI2CDevice* device, RMuint8 sub, RMuint8 data);
RMstatus ruai2c_read(RMI2CDevice* device, RMuint8 sub, RMuint8* data);
RMstatus ruai2c_write_data(RMI2CDevice* device, RMuint8 sub, const RMuint8* data, RMuint32 count);
RMstatus ruai2c_read_data(RMI2CDevice* device, RMuint8 sub, RMuint8* data, RMuint32 count);
RMstatus ruai2c_write_nosub(RMI2CDevice* device, const RMuint8* data, RMuint32 count);
RMstatus ruai2c_read_nosub(RMI2CDevice* device, RMuint8* data, RMuint32 count);
RMstatus ruai2c_write_large_data(RMI2CDevice* device, RMuint16 sub, const RMuint8* data, RMuint32 count);
RMstatus ruai2c_read_large_data(RMI2CDevice* device, RMuint16 sub, RMuint8* data, RMuint32 count);

// Fills an operation record with `device` and the ten routines above.
void rmi2c_fill_ops(RMI2COps* ops, RMI2CDevice* device);

RMstatus rmi2c_check_burst(RMI2COps* ops);
// One register byte of the device; `form` is one of the sub-address forms.
RMstatus rmi2c_read(RMI2COps* ops, RMuint32 form, RMuint32 reg, RMuint8* data);
RMstatus rmi2c_write(RMI2COps* ops, RMuint32 form, RMuint32 reg, RMuint8 data);
