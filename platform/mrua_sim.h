// Host-side controls of our SDK services (mrua.h, rmi2c.h, gbus.h): the
// failure switch, busy answers of the graphics engine, and the I2C devices
// and register space that stand behind the I2C service and the register bus
// on a host. In a box root with a board simulator (boardsim.h) the SDK layer
// uses that board whenever nothing is attached here.
//
// The failure switch is set in process (set_failures) or, for programs that
// a test starts, in the root's /etc/standin.conf: a line
//     MRUA_FAIL=i2c,gbus
// names what fails (instance, memory, gfx, i2c, gbus).
#pragma once

#include "mrua.h"

namespace mrua_sim {

enum Failure : unsigned {
  FAIL_INSTANCE = 1,  // RUACreateInstance fails
  FAIL_MEMORY = 2,    // RUAMalloc gives 0
  FAIL_GFX = 4,       // no graphics engine opens
  FAIL_I2C = 8,       // every I2C transfer fails
  FAIL_GBUS = 16,     // llad_open and gbus_open fail
};

// In-process failures (a mask of Failure bits; 0 for none).
void set_failures(unsigned mask);
// What fails now: the in-process mask and the root's MRUA_FAIL line.
unsigned failures();
bool failing(Failure f);

// The next `n` property calls of the graphics engine answer RM_PENDING.
void set_busy_answers(int n);
// Property calls answered so far, busy answers included (tests).
int property_calls();
// Graphics engines the SDK offers (2 unless set).
void set_engine_count(RMuint32 n);

// A device (or several) on the I2C bus: a transfer to the 8-bit write
// address `address` with a sub-address of `sub_bytes` bytes (0, 1 or 2).
// False when no device answers or the device refuses.
class I2CBus {
 public:
  virtual ~I2CBus() = default;
  virtual bool read(RMuint8 address, RMuint32 sub, int sub_bytes, RMuint8* data, RMuint32 count) = 0;
  virtual bool write(RMuint8 address, RMuint32 sub, int sub_bytes, const RMuint8* data, RMuint32 count) = 0;
};
// Puts a bus behind the I2C service (null takes it away: transfers then go
// to the root's board simulator, or fail as with no device on the bus). The
// caller keeps it alive.
void attach_i2c(I2CBus* bus);

// The processor's registers behind the register bus.
class RegisterSpace {
 public:
  virtual ~RegisterSpace() = default;
  virtual RMuint32 read(RMuint32 reg) = 0;
  virtual void write(RMuint32 reg, RMuint32 value) = 0;
};
// Puts registers behind the register bus (null takes them away: the driver
// then opens on the root's board simulator, or does not open, as on a host
// without the chip maker's driver).
void attach_registers(RegisterSpace* regs);

}  // namespace mrua_sim
