/*
 * Opens and closes the hardware access handles, sleeps, drives GPIO pins and wraps the I2C entry
 * points for callers that name a device per call. A pin call turns bank and pin number into a row
 * of the register table, and that row supplies the addresses and the write word. The I2C wrappers
 * check their arguments, put the device's addresses into a copy of the bus descriptor and report a
 * failure by setting the caller's count to 0. The GPIO and I2C calls need the bus handle that
 * mum_init gives.
 */
#include "helper.h"

#include "boxclock.h"
#include "check.h"

#include <string>

namespace {

// The module's source path in its check lines.
constexpr const char* kModule = "../helper/helper.c";

// Row 3 keeps pins 16 to 31 in its low bits, so pin 20 is bit 4; in the other rows the pin number
// is the bit number.
int bit_of(int row, int pin) { return row == 3 ? pin - 16 : pin; }

}  // namespace

// Each row gives the base, the direction and data offsets, and the write-enable bit for pin 0.
// That bit lies 16 above the level bit in the rows of 16 pins and 8 above it in the two small
// banks.
const PioRegConfig_T g_listPioRegConfig_T[4] = {
    {0x10000, 0x500, 0x504, 0x10000},
    {0x60000, 0xC130, 0xC134, 0x100},
    {0x60000, 0xC230, 0xC234, 0x100},
    {0x20000, 0x710C, 0x7110, 0x10000},
};

int mum_init(int index, LLAD** ppLLAD, GBUS** ppGBus) {
  if (!BOARD_CHECK(ppLLAD != nullptr, kModule) || !BOARD_CHECK(ppGBus != nullptr, kModule)) return MUM_ERROR;
  // An index out of range is reported but still tried; the open decides.
  BOARD_CHECK(index >= 0 && index <= 15, kModule);
  *ppLLAD = nullptr;
  *ppGBus = nullptr;
  LLAD* driver = llad_open(std::to_string(index).c_str());
  if (driver == nullptr) return MUM_ERROR;
  GBUS* bus = gbus_open(driver);
  if (bus == nullptr) {
    // Without a bus the driver is closed again, so the caller gets both handles or two nulls and
    // has nothing to release after a failure.
    llad_close(driver);
    return MUM_ERROR;
  }
  *ppLLAD = driver;
  *ppGBus = bus;
  return MUM_OK;
}

void mum_exit(GBUS* pGBus, LLAD* pLLAD) {
  // The bus goes first because it was opened on top of the driver. Null handles are skipped, so
  // this may follow a failed mum_init.
  if (pGBus != nullptr) gbus_close(pGBus);
  if (pLLAD != nullptr) llad_close(pLLAD);
}

int mum_usleep(unsigned long us) {
  // Division in floating point keeps the fraction: 1500 µs is 0.0015 s, where whole numbers would
  // give 0.
  boxclock::sleep_s(double(us) / 1e6);
  return MUM_OK;
}

int mum_sleep(unsigned long s) {
  boxclock::sleep_s(double(s));
  return MUM_OK;
}

// `row` is written only when the result is MUM_OK.
int GetGpioCfgIndex(const GpioConfig_T* cfg, int* row, int pin) {
  if (!BOARD_CHECK(cfg != nullptr, kModule) || !BOARD_CHECK(row != nullptr, kModule)) return MUM_ERROR;
  switch (cfg->type) {
    case GPIO_BANK_2:
    case GPIO_BANK_3:
      if (pin < 0 || pin > 6) return MUM_NO_SUCH_PIN;
      *row = cfg->type == GPIO_BANK_2 ? 1 : 2;
      return MUM_OK;
    case GPIO_BANK_MAIN:
      // Row 0 holds pins 0-15 and row 3 pins 16-31; the bank has no others.
      if (pin < 0 || pin > 31) return MUM_NO_SUCH_PIN;
      *row = pin < 16 ? 0 : 3;
      return MUM_OK;
    default: return MUM_NO_SUCH_PIN;
  }
}

namespace {

// Writes one pin's bit of a direction or data register.
int write_pin(const GpioConfig_T* cfg, int pin, bool data_register, int v) {
  int row = 0;
  int r = GetGpioCfgIndex(cfg, &row, pin);
  if (r != MUM_OK) return r;
  if (!BOARD_CHECK(cfg->pGBus != nullptr, kModule)) return MUM_ERROR;
  const PioRegConfig_T& t = g_listPioRegConfig_T[row];
  // Enable and level bits shift together. Main bank pin 17 set to 1 is bit 1 of row 3 and gives
  // 0x20002; pin 5 of a small bank set to 0 gives 0x2000. The other pins' enable bits stay 0.
  RMuint32 word = (t.we + (v != 0 ? 1u : 0u)) << bit_of(row, pin);
  gbus_write_uint32(cfg->pGBus, t.base + (data_register ? t.data : t.dir), word);
  return MUM_OK;
}

}  // namespace

int mum_gpioSetDir(const GpioConfig_T* cfg, int pin, int output) { return write_pin(cfg, pin, false, output); }

int mum_gpioSet(const GpioConfig_T* cfg, int pin, int level) { return write_pin(cfg, pin, true, level); }

int mum_gpioGet(const GpioConfig_T* cfg, int pin, int* level) {
  if (!BOARD_CHECK(level != nullptr, kModule)) return MUM_ERROR;
  int row = 0;
  int r = GetGpioCfgIndex(cfg, &row, pin);
  if (r != MUM_OK) return r;
  if (!BOARD_CHECK(cfg->pGBus != nullptr, kModule)) return MUM_ERROR;
  const PioRegConfig_T& t = g_listPioRegConfig_T[row];
  RMuint32 word = gbus_read_uint32(cfg->pGBus, t.base + t.data);
  *level = (word >> bit_of(row, pin)) & 1 ? 1 : 0;
  return MUM_OK;
}

// ---- I2C wrappers ------------------------------------------------------------

namespace {

// The descriptor with its addresses taken from the device address.
I2CBusDesc_T for_device(const I2CBusDesc_T* bus, RMuint8 dev) {
  // Works on a copy, so the caller's descriptor keeps its own addresses and can serve several
  // devices.
  I2CBusDesc_T d = *bus;
  d.WrAddr = RMuint8(dev & 0xFE);
  d.RdAddr = RMuint8(d.WrAddr | 1);
  return d;
}

// Compares an I2C entry point's result with MUM_OK, so the two success values must stay equal.
// After a failure the count is 0 even if some bytes were moved.
int passed(int r, RMuint32* count) {
  if (r == MUM_OK) return MUM_OK;
  *count = 0;
  return MUM_ERROR;
}

bool wrapper_args_ok(const I2CBusDesc_T* bus, const void* data, RMuint32* count) {
  if (!BOARD_CHECK(bus != nullptr, kModule) || !BOARD_CHECK(count != nullptr, kModule)) return false;
  if (!BOARD_CHECK(data != nullptr, kModule)) {
    *count = 0;
    return false;
  }
  // A count of 0 is reported, but the transfer still goes ahead with no data bytes.
  BOARD_CHECK(*count != 0, kModule);
  return true;
}

}  // namespace

int I2Cal_Write(const I2CBusDesc_T* bus, RMuint8 dev, const RMuint8* data, RMuint32* count) {
  if (!wrapper_args_ok(bus, data, count)) return MUM_ERROR;
  I2CBusDesc_T d = for_device(bus, dev);
  return passed(I2C_Write_NoSubAddr(&d, data, *count), count);
}

int I2Cal_Read(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8* data, RMuint32* count) {
  if (!wrapper_args_ok(bus, data, count)) return MUM_ERROR;
  I2CBusDesc_T d = for_device(bus, dev);
  return passed(I2C_Read_NoSubAddr(&d, data, *count), count);
}

int I2Cal_Write_Subaddress(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8 reg, const RMuint8* data, RMuint32* count) {
  if (!wrapper_args_ok(bus, data, count)) return MUM_ERROR;
  I2CBusDesc_T d = for_device(bus, dev);
  return passed(I2C_Write(&d, reg, data, *count), count);
}

int I2Cal_Read_Subaddress(const I2CBusDesc_T* bus, RMuint8 dev, RMuint8 reg, RMuint8* data, RMuint32* count) {
  if (!wrapper_args_ok(bus, data, count)) return MUM_ERROR;
  I2CBusDesc_T d = for_device(bus, dev);
  return passed(I2C_Read(&d, reg, data, *count), count);
}
