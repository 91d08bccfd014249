// emi2c: an I2C bus master played in software on two GPIO pins of the media
// processor's main bank (pins 0 to 15), timed on the processor's free-running
// 27 MHz counter. The lines are open-drain: a line is released by making its
// pin an input and pulled low by making it an output that drives level 0.
//
// The bus steps return 6 or -1, the entry points 6 or 9. A failed pointer
// check prints the check line and fails at once; other failed checks print
// it and go on.
#pragma once

#include "gbus.h"

// An I2C bus descriptor, as the callers fill it.
struct I2CBusDesc_T {
  GBUS* pGBus;
  RMuint32 RegBase;  // 0x10000, the main GPIO bank
  RMuint8 PioClock;
  RMuint8 PioData;
  RMuint32 Timing;   // bits 0-7: extra µs on every delay; bits 8-23: clock-stretch tries (0: 25)
  RMuint8 WrAddr;    // device write address (bit 0 clear)
  RMuint8 RdAddr;    // device read address (bit 0 set)
};

constexpr RMuint32 EMI2C_REG_BASE = 0x10000;
constexpr RMuint32 EMI2C_DIR = 0x500;      // direction register, from the base
constexpr RMuint32 EMI2C_DATA = 0x504;     // data register
constexpr RMuint32 EMI2C_COUNTER = 0x48;   // the 27 MHz counter
constexpr RMuint32 EMI2C_DEFAULT_TRIES = 25;

// readbyte flags: no acknowledge after the byte; no acknowledge when the byte
// differs from the flags' low 8 bits.
constexpr RMuint32 EMI2C_NACK = 0x10000;
constexpr RMuint32 EMI2C_NACK_IF_NOT = 0x20000;
// read_subaddress flags: a stop between the register and the read; the last
// byte acknowledged too.
constexpr RMuint32 EMI2C_STOP_BEFORE_READ = 0x100000;
constexpr RMuint32 EMI2C_ACK_LAST = 0x200000;

// The state of one transfer.
struct EmI2CBus {
  GBUS* pGBus;
  RMuint32 RegBase;
  RMuint8 PioClock;
  RMuint8 PioData;
  RMuint32 DelayUs;       // extra delay
  RMuint32 StretchTries;  // clock-stretch tries
  // The counter stood still during this transfer: its delays no longer
  // wait, and its steps fail.
  bool TimerStopped;
};

// The state of a transfer over a descriptor's bus.
EmI2CBus emi2c_bus_of(const I2CBusDesc_T* desc);

// Pin primitives.
int em_sclget(EmI2CBus* bus);
int em_sdaget(EmI2CBus* bus);
void em_sclio(EmI2CBus* bus, int drive);
void em_sdaio(EmI2CBus* bus, int drive);
void em_sclset(EmI2CBus* bus, int level);
void em_sdaset(EmI2CBus* bus, int level);
// Waits until the counter has advanced by (us + extra) * 27 ticks: 6, or -1
// when the counter stands still for 10 ms (with a line) or stood still
// before in this transfer.
int em_udelay(EmI2CBus* bus, RMuint32 us);
// Releases the clock and waits for it to rise: 6, or -1 after more tries
// than the clock-stretch count.
int em_scltryhi(EmI2CBus* bus);

// Bus steps.
int emi2c_start(EmI2CBus* bus);
int emi2c_stop(EmI2CBus* bus);
int emi2c_sendbyte(EmI2CBus* bus, RMuint8 byte, RMuint8* ack);  // *ack 0: acknowledged
int emi2c_readbyte(EmI2CBus* bus, RMuint8* byte, RMuint32 flags);
int emi2c_read_subaddress(EmI2CBus* bus, RMuint8 dev, RMuint8 reg, RMuint8* buf, RMuint32* count, RMuint32 flags);
int emi2c_read_subaddress_16bit(EmI2CBus* bus, RMuint8 dev, RMuint16 reg, RMuint8* buf, RMuint32* count);
int emi2c_write_subaddress(EmI2CBus* bus, RMuint8 dev, RMuint8 reg, const RMuint8* bytes, RMuint32 count);

// Entry points.
int I2C_Read(const I2CBusDesc_T* desc, RMuint8 reg, RMuint8* buf, RMuint32 count);
int I2C_Read_16bit(const I2CBusDesc_T* desc, RMuint16 reg, RMuint8* buf, RMuint32 count);
int I2C_Write(const I2CBusDesc_T* desc, RMuint8 reg, const RMuint8* bytes, RMuint32 count);
int I2C_Read_NoSubAddr(const I2CBusDesc_T* desc, RMuint8* buf, RMuint32 count);
int I2C_Write_NoSubAddr(const I2CBusDesc_T* desc, const RMuint8* bytes, RMuint32 count);
