// helper: the register module of pinrest and pinset. It opens the media
// processor's register bus through the chip maker's driver, drives and
// reads GPIO pins through the processor's GPIO registers, and wraps the
// bit-banged I2C module (emi2c.h) for callers that know an I2C device only
// by its address.
//
// Results are the chip maker's: 6 success, 9 failure, 15 a pin the bank does
// not have. A failed pointer check prints the check line and gives 9 without
// using the pointer; other failed checks print it and go on.
#pragma once

#include "emi2c.h"
#include "gbus.h"

enum : int {
  MUM_OK = 6,
  MUM_ERROR = 9,
  MUM_NO_SUCH_PIN = 15,
};

// GPIO bank types.
constexpr RMuint32 GPIO_BANK_MAIN = 0x40001;  // pins 0 to 31
constexpr RMuint32 GPIO_BANK_2 = 0x40002;     // pins 0 to 6
constexpr RMuint32 GPIO_BANK_3 = 0x40003;     // pins 0 to 6

// A GPIO descriptor: the register bus and the bank type.
struct GpioConfig_T {
  GBUS* pGBus;
  RMuint32 type;
};

// A row of the GPIO register table: register base, direction and data
// register offsets, write-enable value. A write sets one pin: the word is
// (write-enable + v) shifted left by the pin's bit number.
struct PioRegConfig_T {
  RMuint32 base;
  RMuint32 dir;
  RMuint32 data;
  RMuint32 we;
};
// Row 0: main bank pins 0-15; rows 1 and 2: banks 0x40002 and 0x40003;
// row 3: main bank pins 16-31 (bit = pin - 16).
extern const PioRegConfig_T g_listPioRegConfig_T[4];

// Opens driver `index` (0 to 15) and its register bus. 6, or 9 when either
// does not open (the driver is closed again).
int mum_init(int index, LLAD** ppLLAD, GBUS** ppGBus);
void mum_exit(GBUS* pGBus, LLAD* pLLAD);

// Sleep on the box's clock; 6.
int mum_usleep(unsigned long us);
int mum_sleep(unsigned long s);

// The table row of a pin of the descriptor's bank into *row: 6, or 15 for a
// pin the bank does not have or a bank type that is not known.
int GetGpioCfgIndex(const GpioConfig_T* cfg, int* row, int pin);

// Direction (1 output, 0 input) and output level of a pin; the level read
// from the pin's data register into *level. Each returns the row look-up's
// code and touches no register when it is not 6.
int mum_gpioSetDir(const GpioConfig_T* cfg, int pin, int output);
int mum_gpioSet(const GpioConfig_T* cfg, int pin, int level);
int mum_gpioGet(const GpioConfig_T* cfg, int pin, int* level);

// I2C transfers to device `dev` (its write and read address formed from it)
// over the descriptor's bus: 6, or 9 with *count set to 0.
int I2Cal_Write(const I2CBusDesc_T* bus, RMuint8 dev, const RMuint8* data, RMuint32* count);
int I2Cal_Read(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8* data, RMuint32* count);
int I2Cal_Write_Subaddress(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8 reg, const RMuint8* data, RMuint32* count);
int I2Cal_Read_Subaddress(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8 reg, RMuint8* data, RMuint32* count);
