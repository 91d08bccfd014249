/*
 * Plays I2C transfers by switching two GPIO pins and timing each phase on a hardware counter. An
 * entry point checks the descriptor, builds a transfer state on its own stack and runs start,
 * address, data and stop steps over it; those steps are made from the pin primitives and the
 * delay. The steps hand the clock to each other low: a start leaves it low, and the byte steps
 * refuse to begin otherwise. A counter that stops is remembered in the transfer state, so delays
 * can be called without testing their results and each step reports the failure at its end.
 * Failures after a start was tried go through a stop, so that the lines are let go.
 */
#include "emi2c.h"

#include "check.h"

#include <chrono>
#include <cstdio>

namespace {

// The module's source path in its check lines.
constexpr const char* kModule = "../emi2c/emi2c.c";

// Success has the same value on both scales but failure does not, so an entry point must translate
// a step's result rather than return it.
constexpr int kOk = 6, kFail = -1;
constexpr int kEntryOk = 6, kEntryFail = 9;
// The counter standing still this long means it does not run.
constexpr auto kCounterStill = std::chrono::milliseconds(10);

// A pin the main bank's registers can reach with one shifted word.
bool pin_ok(RMuint8 pin) { return pin < 16; }

bool bus_ok(const EmI2CBus* bus) { return BOARD_CHECK(bus != nullptr, kModule); }

RMuint32 read_data(EmI2CBus* bus) { return gbus_read_uint32(bus->pGBus, bus->RegBase + EMI2C_DATA); }

// The word always has bit pin + 16 set, which marks the pin being written, and bit pin carries the
// level. Pin 3 gives 0x00080008 for 1 and 0x00080000 for 0. One write therefore changes one pin
// with no read of the register first. A pin above 15 would push the marker out of the 32-bit word.
void write_pin(EmI2CBus* bus, RMuint32 reg, RMuint8 pin, int v) {
  if (!BOARD_CHECK(pin_ok(pin), kModule)) return;
  gbus_write_uint32(bus->pGBus, bus->RegBase + reg, (0x10000u + (v != 0 ? 1u : 0u)) << pin);
}

int read_pin(EmI2CBus* bus, RMuint8 pin) {
  // A pin out of range reads as 1, the level of a line that nobody pulls low.
  if (!BOARD_CHECK(pin_ok(pin), kModule)) return 1;
  return (read_data(bus) >> pin) & 1 ? 1 : 0;
}

// A step's result: a transfer whose counter stopped has no honest timing.
int step_result(const EmI2CBus* bus) { return bus->TimerStopped ? kFail : kOk; }

// The descriptor's pointers and pins; a bus that cannot be worked fails
// before any line moves.
bool desc_ok(const I2CBusDesc_T* desc) {
  if (!BOARD_CHECK(desc != nullptr, kModule)) return false;
  // An unexpected register base is only reported; a null descriptor or a pin out of range ends the
  // call.
  BOARD_CHECK(desc->RegBase == EMI2C_REG_BASE, kModule);
  return BOARD_CHECK(pin_ok(desc->PioClock) && pin_ok(desc->PioData), kModule);
}

}  // namespace

// Unpacks the timing word: 0x00000A02 gives 2 extra microseconds on each delay and 10 stretch
// tries, and a tries field of 0 takes the default. A null descriptor gives an all-zero state whose
// bus pointer is null.
EmI2CBus emi2c_bus_of(const I2CBusDesc_T* desc) {
  EmI2CBus b{};
  if (desc == nullptr) return b;
  b.pGBus = desc->pGBus;
  b.RegBase = desc->RegBase;
  b.PioClock = desc->PioClock;
  b.PioData = desc->PioData;
  b.DelayUs = desc->Timing & 0xFF;
  b.StretchTries = (desc->Timing >> 8) & 0xFFFF;
  if (b.StretchTries == 0) b.StretchTries = EMI2C_DEFAULT_TRIES;
  b.TimerStopped = false;
  return b;
}

// ---- pin primitives ------------------------------------------------------------

int em_sclget(EmI2CBus* bus) { return bus_ok(bus) ? read_pin(bus, bus->PioClock) : 1; }
int em_sdaget(EmI2CBus* bus) { return bus_ok(bus) ? read_pin(bus, bus->PioData) : 1; }

// A nonzero `drive` makes the pin an output, 0 an input. The level it drives is held separately in
// the data register, so callers set the level first where the pin is about to become an output.
void em_sclio(EmI2CBus* bus, int drive) {
  if (bus_ok(bus)) write_pin(bus, EMI2C_DIR, bus->PioClock, drive);
}
void em_sdaio(EmI2CBus* bus, int drive) {
  if (bus_ok(bus)) write_pin(bus, EMI2C_DIR, bus->PioData, drive);
}
void em_sclset(EmI2CBus* bus, int level) {
  if (bus_ok(bus)) write_pin(bus, EMI2C_DATA, bus->PioClock, level);
}
void em_sdaset(EmI2CBus* bus, int level) {
  if (bus_ok(bus)) write_pin(bus, EMI2C_DATA, bus->PioData, level);
}

int em_udelay(EmI2CBus* bus, RMuint32 us) {
  if (!bus_ok(bus)) return kFail;
  BOARD_CHECK(bus->RegBase == EMI2C_REG_BASE, kModule);
  // After the counter has once stood still, later delays return at once instead of each spending
  // another 10 ms finding it out.
  if (bus->TimerStopped) return kFail;
  // The counter runs 27 ticks per microsecond: a 4 µs delay with 2 extra waits (4 + 2) * 27 = 162
  // ticks.
  const RMuint32 ticks = (us + bus->DelayUs) * 27;
  const RMuint32 counter = bus->RegBase + EMI2C_COUNTER;
  const RMuint32 start = gbus_read_uint32(bus->pGBus, counter);
  RMuint32 last = start;
  auto still_since = std::chrono::steady_clock::now();
  for (;;) {
    RMuint32 now = gbus_read_uint32(bus->pGBus, counter);
    // Unsigned: the counter wraps every 159 s.
    if (RMuint32(now - start) >= ticks) return kOk;
    // Any movement restarts the stall timer, so only a counter frozen for the full period counts
    // as stopped, however long the delay is. The steady clock keeps a change of system date out of
    // this.
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since >= kCounterStill) {
      std::printf("em_udelay: the 27 MHz counter stands still at 0x%08x, the bus is not timed\n", now);
      bus->TimerStopped = true;
      return kFail;
    }
  }
}

int em_scltryhi(EmI2CBus* bus) {
  if (!bus_ok(bus)) return kFail;
  em_sclset(bus, 1);
  em_sclio(bus, 1);
  for (RMuint32 tries = 1;; ++tries) {
    // The pin becomes an input for the sample, so the level read is the line's and not the one
    // driven here. A device holding the clock low thereby shows as 0.
    em_sclio(bus, 0);
    if (em_sclget(bus)) {
      em_sclio(bus, 1);
      return kOk;
    }
    // The test follows the sample, so a count of 25 allows 26 samples before giving up. The clock
    // pin is then left as an input.
    if (tries > bus->StretchTries) return kFail;
    em_sclio(bus, 1);
    em_udelay(bus, 1);
  }
}

// ---- bus steps -------------------------------------------------------------------

int emi2c_start(EmI2CBus* bus) {
  // Also serves as a repeated start in the middle of a transfer: the data line is raised while the
  // clock is still low, which the devices do not take as a stop, and only then does the clock
  // rise.
  if (!bus_ok(bus)) return kFail;
  em_sdaset(bus, 1);
  em_sdaio(bus, 1);
  if (!em_sdaget(bus)) return kFail;  // a device holds the bus
  if (em_scltryhi(bus) != kOk) return kFail;
  // Data falling while the clock is high is the start condition. The clock is pulled low
  // afterwards, as the byte steps require.
  em_sdaset(bus, 0);
  em_udelay(bus, 4);
  em_sclset(bus, 0);
  em_udelay(bus, 5);
  return step_result(bus);
}

int emi2c_stop(EmI2CBus* bus) {
  if (!bus_ok(bus)) return kFail;
  // Data must be low before the clock rises, so that its later rise under a high clock forms the
  // stop condition.
  em_sdaset(bus, 0);
  em_sdaio(bus, 1);
  if (em_scltryhi(bus) != kOk) return kFail;
  em_udelay(bus, 4);
  em_sdaset(bus, 1);
  em_udelay(bus, 5);
  // Both pins end as inputs, leaving the bus free.
  em_sdaio(bus, 0);
  em_sclio(bus, 0);
  return step_result(bus);
}

int emi2c_sendbyte(EmI2CBus* bus, RMuint8 byte, RMuint8* ack) {
  if (!bus_ok(bus) || !BOARD_CHECK(ack != nullptr, kModule)) return kFail;
  if (em_sclget(bus)) return kFail;  // the clock must be low
  em_sdaio(bus, 1);
  // Highest bit first: 0x81 goes out as 1, six zeros, 1. Data is changed only while the clock is
  // low, since a change under a high clock would read as a start or stop.
  for (int i = 7; i >= 0; --i) {
    em_sdaset(bus, (byte >> i) & 1);
    em_udelay(bus, 1);
    if (em_scltryhi(bus) != kOk) {
      em_sdaset(bus, 0);
      return kFail;
    }
    em_udelay(bus, 4);
    em_sclset(bus, 0);
    em_udelay(bus, 5);
  }
  // The data line is released for the ninth clock, in which the device pulls it low to
  // acknowledge. It is sampled while the clock is high.
  em_sdaio(bus, 0);
  em_udelay(bus, 1);
  if (em_scltryhi(bus) != kOk) {
    em_sdaset(bus, 0);
    em_sdaio(bus, 1);
    return kFail;
  }
  em_udelay(bus, 4);
  *ack = RMuint8(em_sdaget(bus));
  em_sclset(bus, 0);
  // Takes the data line back at low while the clock is low, so the next step starts from a known
  // level.
  em_sdaset(bus, 0);
  em_sdaio(bus, 1);
  em_udelay(bus, 5);
  return step_result(bus);
}

int emi2c_readbyte(EmI2CBus* bus, RMuint8* byte, RMuint32 flags) {
  if (!bus_ok(bus) || !BOARD_CHECK(byte != nullptr, kModule)) return kFail;
  BOARD_CHECK((flags & ~(0xFFu | EMI2C_NACK | EMI2C_NACK_IF_NOT)) == 0, kModule);
  if (em_sclget(bus)) return kFail;
  // The device drives the data line for the eight bits, so this side lets go of it.
  em_sdaio(bus, 0);
  em_udelay(bus, 1);
  RMuint8 b = 0;
  for (int i = 0; i < 8; ++i) {
    if (em_scltryhi(bus) != kOk) {
      em_sdaset(bus, 0);
      em_sdaio(bus, 1);
      return kFail;
    }
    em_udelay(bus, 4);
    int bit = em_sdaget(bus);
    em_sclset(bus, 0);
    em_udelay(bus, 5);
    // The first bit read ends up highest: bits 1, 0, 1 build 1, 2, 5.
    b = RMuint8(b << 1 | bit);
  }
  // With flags 0x2005A, a byte of 0x5A is acknowledged and any other is not; EMI2C_NACK refuses
  // the acknowledge whatever the byte.
  bool nack = (flags & EMI2C_NACK) != 0 || ((flags & EMI2C_NACK_IF_NOT) != 0 && b != (flags & 0xFF));
  // On the ninth clock a low line acknowledges and a high one does not. The caller's byte is
  // stored only after this clock has gone through.
  em_sdaset(bus, nack ? 1 : 0);
  em_sdaio(bus, 1);
  em_udelay(bus, 1);
  if (em_scltryhi(bus) != kOk) {
    em_sdaset(bus, 0);
    return kFail;
  }
  em_udelay(bus, 4);
  em_sclset(bus, 0);
  em_udelay(bus, 5);
  *byte = b;
  return step_result(bus);
}

namespace {

// Sends one byte and wants it acknowledged.
bool send_acked(EmI2CBus* bus, RMuint8 byte) {
  RMuint8 ack = 1;
  return emi2c_sendbyte(bus, byte, &ack) == kOk && ack == 0;
}

// Reads *count bytes after the device's read address; the last one not
// acknowledged unless `ack_last`. On failure *count holds the bytes read.
bool read_bytes(EmI2CBus* bus, RMuint8* buf, RMuint32* count, bool ack_last, const char* debug) {
  // Of 3 bytes, the one at index 2 is refused, which tells the device to stop sending and free the
  // data line for the stop. A count of 0 reads nothing and succeeds.
  for (RMuint32 i = 0; i < *count; ++i) {
    bool last = i + 1 == *count;
    if (emi2c_readbyte(bus, &buf[i], last && !ack_last ? EMI2C_NACK : 0) != kOk) {
      if (debug != nullptr) std::printf("%s: reading byte %u of %u failed\n", debug, i + 1, *count);
      *count = i;
      return false;
    }
  }
  return true;
}

// The stop's own result is dropped, because the transfer has failed whether or not the stop gets
// through.
int fail_with_stop(EmI2CBus* bus) {
  emi2c_stop(bus);
  return kFail;
}

}  // namespace

int emi2c_read_subaddress(EmI2CBus* bus, RMuint8 dev, RMuint8 reg, RMuint8* buf, RMuint32* count, RMuint32 flags) {
  if (!bus_ok(bus) || !BOARD_CHECK(buf != nullptr, kModule) || !BOARD_CHECK(count != nullptr, kModule)) return kFail;
  BOARD_CHECK((flags & ~(EMI2C_STOP_BEFORE_READ | EMI2C_ACK_LAST)) == 0, kModule);
  // The register number is sent in a write, then a second start turns the bus round for reading.
  // Bit 0 of the address picks the direction, so either form of `dev` works: 0xA1 writes as 0xA0
  // and reads as 0xA1.
  if (emi2c_start(bus) != kOk || !send_acked(bus, RMuint8(dev & 0xFE)) || !send_acked(bus, reg))
    return fail_with_stop(bus);
  if (flags & EMI2C_STOP_BEFORE_READ) emi2c_stop(bus);
  if (emi2c_start(bus) != kOk || !send_acked(bus, RMuint8(dev | 1))) return fail_with_stop(bus);
  if (!read_bytes(bus, buf, count, (flags & EMI2C_ACK_LAST) != 0, nullptr)) return fail_with_stop(bus);
  if (emi2c_stop(bus) != kOk) return kFail;
  return step_result(bus);
}

int emi2c_read_subaddress_16bit(EmI2CBus* bus, RMuint8 dev, RMuint16 reg, RMuint8* buf, RMuint32* count) {
  if (!bus_ok(bus) || !BOARD_CHECK(buf != nullptr, kModule) || !BOARD_CHECK(count != nullptr, kModule)) return kFail;
  // The register number goes high byte first: 0x1234 is sent as 0x12, 0x34.
  if (emi2c_start(bus) != kOk || !send_acked(bus, RMuint8(dev & 0xFE)) || !send_acked(bus, RMuint8(reg >> 8)) ||
      !send_acked(bus, RMuint8(reg & 0xFF)))
    return fail_with_stop(bus);
  if (emi2c_start(bus) != kOk || !send_acked(bus, RMuint8(dev | 1))) return fail_with_stop(bus);
  if (!read_bytes(bus, buf, count, false, "emi2c_read_subaddress_16bit")) return fail_with_stop(bus);
  if (emi2c_stop(bus) != kOk) return kFail;
  return step_result(bus);
}

int emi2c_write_subaddress(EmI2CBus* bus, RMuint8 dev, RMuint8 reg, const RMuint8* bytes, RMuint32 count) {
  if (!bus_ok(bus) || !BOARD_CHECK(bytes != nullptr || count == 0, kModule)) return kFail;
  if (emi2c_start(bus) != kOk || !send_acked(bus, RMuint8(dev & 0xFE)) || !send_acked(bus, reg))
    return fail_with_stop(bus);
  // Bytes acknowledged before a failure have already reached the device; nothing takes them back.
  // With a count of 0 only the register number is sent.
  for (RMuint32 i = 0; i < count; ++i)
    if (!send_acked(bus, bytes[i])) return fail_with_stop(bus);
  if (emi2c_stop(bus) != kOk) return kFail;
  return step_result(bus);
}

// ---- entry points -------------------------------------------------------------

int I2C_Read(const I2CBusDesc_T* desc, RMuint8 reg, RMuint8* buf, RMuint32 count) {
  if (!desc_ok(desc)) return kEntryFail;
  EmI2CBus bus = emi2c_bus_of(desc);
  // The read shortens its count on failure, so it works on a copy that can be compared with what
  // was asked for.
  RMuint32 n = count;
  int r = emi2c_read_subaddress(&bus, desc->RdAddr, reg, buf, &n, 0);
  return r == kOk && n == count ? kEntryOk : kEntryFail;
}

int I2C_Read_16bit(const I2CBusDesc_T* desc, RMuint16 reg, RMuint8* buf, RMuint32 count) {
  if (!desc_ok(desc)) return kEntryFail;
  EmI2CBus bus = emi2c_bus_of(desc);
  RMuint32 n = count;
  int r = emi2c_read_subaddress_16bit(&bus, desc->RdAddr, reg, buf, &n);
  return r == kOk && n == count ? kEntryOk : kEntryFail;
}

int I2C_Write(const I2CBusDesc_T* desc, RMuint8 reg, const RMuint8* bytes, RMuint32 count) {
  if (!desc_ok(desc)) return kEntryFail;
  EmI2CBus bus = emi2c_bus_of(desc);
  return emi2c_write_subaddress(&bus, desc->WrAddr, reg, bytes, count) == kOk ? kEntryOk : kEntryFail;
}

int I2C_Read_NoSubAddr(const I2CBusDesc_T* desc, RMuint8* buf, RMuint32 count) {
  if (!desc_ok(desc) || !BOARD_CHECK(buf != nullptr, kModule)) return kEntryFail;
  BOARD_CHECK((desc->RdAddr & 1) != 0, kModule);
  EmI2CBus bus = emi2c_bus_of(desc);
  RMuint32 n = count;
  // No register number is sent, so the device itself decides which bytes come. The short-circuit
  // ends at the first step that fails, and a stop follows in either case.
  if (emi2c_start(&bus) != kOk || !send_acked(&bus, desc->RdAddr) || !read_bytes(&bus, buf, &n, false, nullptr)) {
    emi2c_stop(&bus);
    return kEntryFail;
  }
  return emi2c_stop(&bus) == kOk && step_result(&bus) == kOk ? kEntryOk : kEntryFail;
}

int I2C_Write_NoSubAddr(const I2CBusDesc_T* desc, const RMuint8* bytes, RMuint32 count) {
  if (!desc_ok(desc) || !BOARD_CHECK(bytes != nullptr || count == 0, kModule)) return kEntryFail;
  BOARD_CHECK((desc->WrAddr & 1) == 0, kModule);
  EmI2CBus bus = emi2c_bus_of(desc);
  bool ok = emi2c_start(&bus) == kOk && send_acked(&bus, desc->WrAddr);
  // `ok` ends the loop at the first byte not acknowledged, and no later byte is sent.
  for (RMuint32 i = 0; ok && i < count; ++i) ok = send_acked(&bus, bytes[i]);
  if (!ok) {
    emi2c_stop(&bus);
    return kEntryFail;
  }
  return emi2c_stop(&bus) == kOk ? kEntryOk : kEntryFail;
}
