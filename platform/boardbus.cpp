// The SDK's I2C service and the register bus, on a host: both hand their
// transfers to what mrua_sim has attached behind them or, when nothing is
// attached, to the board simulator of the current root (boardsim.h).
#include "boardsim.h"
#include "gbus.h"
#include "mrua_private.h"
#include "mrua_sim.h"
#include "rmi2c.h"

#include "boxtext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

// An open register driver. It shares ownership of its board, so the board lives at least as long
// as the driver.
struct LLAD {
  int index = 0;
  std::shared_ptr<boardsim::Board> board;  // when no registers were attached
};
// A bus only borrows its driver: register access goes through this pointer, so the driver must
// stay open until the bus is no longer used.
struct GBUS {
  LLAD* driver = nullptr;
};

namespace {

using mrua_detail::sdk_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

// Neither attached object is owned here. Both pointers are read and changed under sdk_lock, and an
// object must be detached before it is destroyed.
mrua_sim::I2CBus* g_i2c = nullptr;
mrua_sim::RegisterSpace* g_regs = nullptr;

bool device_ok(const RMI2CDevice* d) { return d != nullptr && d->instance != nullptr && d->module == RUA_MODULE_I2C; }

// Checks the arguments, then any injected failure, then uses the attached bus or else the current
// root's board. sub_bytes is the width of the subaddress: 0, 1 or 2. A null buffer is accepted
// only with a count of 0.
RMstatus i2c_read(RMI2CDevice* d, RMuint32 sub, int sub_bytes, RMuint8* data, RMuint32 count) {
  if (!device_ok(d) || (data == nullptr && count != 0)) return RM_INVALIDPARAMETER;
  if (mrua_sim::failing(mrua_sim::FAIL_I2C)) return RM_ERROR;
  // Bit 0 of an 8-bit I2C address is the direction bit, so 0xA1 and 0xA0 both name the device at
  // 0xA0.
  RMuint8 address = RMuint8(d->address & 0xFE);
  {
    Guard l(sdk_lock());
    // The transfer runs with the lock held, so attach_i2c on another thread cannot swap the bus in
    // the middle of it.
    if (g_i2c != nullptr) return g_i2c->read(address, sub, sub_bytes, data, count) ? RM_OK : RM_ERROR;
  }
  // The board is looked up anew for each transfer, so I2C follows a change of root, whereas a
  // register driver keeps the board it was opened with.
  auto board = boardsim::of_current_root();
  if (board == nullptr) return RM_ERROR;
  return board->i2c_read(address, sub, sub_bytes, data, count) ? RM_OK : RM_ERROR;
}

RMstatus i2c_write(RMI2CDevice* d, RMuint32 sub, int sub_bytes, const RMuint8* data, RMuint32 count) {
  if (!device_ok(d) || (data == nullptr && count != 0)) return RM_INVALIDPARAMETER;
  if (mrua_sim::failing(mrua_sim::FAIL_I2C)) return RM_ERROR;
  RMuint8 address = RMuint8(d->address & 0xFE);
  {
    Guard l(sdk_lock());
    if (g_i2c != nullptr) return g_i2c->write(address, sub, sub_bytes, data, count) ? RM_OK : RM_ERROR;
  }
  auto board = boardsim::of_current_root();
  if (board == nullptr) return RM_ERROR;
  return board->i2c_write(address, sub, sub_bytes, data, count) ? RM_OK : RM_ERROR;
}

}  // namespace

namespace mrua_sim {

void attach_i2c(I2CBus* bus) {
  Guard l(sdk_lock());
  // Null detaches the bus and sends later transfers to the board of the current root.
  g_i2c = bus;
}

void attach_registers(RegisterSpace* regs) {
  Guard l(sdk_lock());
  // A driver opened while registers were attached has no board, so once they are detached its
  // reads give 0 and its writes do nothing.
  g_regs = regs;
}

}  // namespace mrua_sim

// ---- I2C --------------------------------------------------------------------

RMstatus ruai2c_check_burst(RMI2CDevice* device) {
  if (!device_ok(device)) return RM_INVALIDPARAMETER;
  // A device that answers a two-byte read takes bursts.
  RMuint8 probe[2];
  // A failed probe is an answer, not an error: burst becomes 0 and the call still returns RM_OK.
  device->burst = i2c_read(device, 0, 1, probe, 2) == RM_OK ? 1 : 0;
  return RM_OK;
}

RMstatus ruai2c_segment(RMI2CDevice* device, RMuint8 segment) {
  // The segment pointer of display data channels lives at address 0x60.
  if (!device_ok(device)) return RM_INVALIDPARAMETER;
  // Working on a copy leaves the caller's device at its own address.
  RMI2CDevice seg = *device;
  seg.address = 0x60;
  // With no subaddress, the segment number is the only byte sent.
  return i2c_write(&seg, 0, 0, &segment, 1);
}

RMstatus ruai2c_write(RMI2CDevice* device, RMuint8 sub, RMuint8 data) { return i2c_write(device, sub, 1, &data, 1); }
RMstatus ruai2c_read(RMI2CDevice* device, RMuint8 sub, RMuint8* data) { return i2c_read(device, sub, 1, data, 1); }

RMstatus ruai2c_write_data(RMI2CDevice* device, RMuint8 sub, const RMuint8* data, RMuint32 count) {
  return i2c_write(device, sub, 1, data, count);
}
RMstatus ruai2c_read_data(RMI2CDevice* device, RMuint8 sub, RMuint8* data, RMuint32 count) {
  return i2c_read(device, sub, 1, data, count);
}
RMstatus ruai2c_write_nosub(RMI2CDevice* device, const RMuint8* data, RMuint32 count) {
  return i2c_write(device, 0, 0, data, count);
}
RMstatus ruai2c_read_nosub(RMI2CDevice* device, RMuint8* data, RMuint32 count) {
  return i2c_read(device, 0, 0, data, count);
}
// The large-data forms differ from the others only in their two-byte subaddress.
RMstatus ruai2c_write_large_data(RMI2CDevice* device, RMuint16 sub, const RMuint8* data, RMuint32 count) {
  return i2c_write(device, sub, 2, data, count);
}
RMstatus ruai2c_read_large_data(RMI2CDevice* device, RMuint16 sub, RMuint8* data, RMuint32 count) {
  return i2c_read(device, sub, 2, data, count);
}

void rmi2c_fill_ops(RMI2COps* ops, RMI2CDevice* device) {
  if (ops == nullptr) return;
  // Entries not filled in below stay null, which the rmi2c_ calls check for before using one.
  std::memset(ops, 0, sizeof *ops);
  // The device is borrowed, so it has to outlive the table.
  ops->device = device;
  ops->check_burst = ruai2c_check_burst;
  ops->segment = ruai2c_segment;
  ops->write = ruai2c_write;
  ops->read = ruai2c_read;
  ops->write_data = ruai2c_write_data;
  ops->read_data = ruai2c_read_data;
  ops->write_nosub = ruai2c_write_nosub;
  ops->read_nosub = ruai2c_read_nosub;
  ops->write_large_data = ruai2c_write_large_data;
  ops->read_large_data = ruai2c_read_large_data;
}

RMstatus rmi2c_check_burst(RMI2COps* ops) {
  if (ops == nullptr || ops->check_burst == nullptr) return RM_INVALIDPARAMETER;
  return ops->check_burst(ops->device);
}

// Reads one byte through the table entry that matches the subaddress form. The register number is
// cut to the width of that form, so 0x123 becomes 0x23 with 8 bits, and it is ignored when there
// is no subaddress. An unknown form or an empty entry gives RM_INVALIDPARAMETER.
RMstatus rmi2c_read(RMI2COps* ops, RMuint32 form, RMuint32 reg, RMuint8* data) {
  if (ops == nullptr || data == nullptr) return RM_INVALIDPARAMETER;
  switch (form) {
    case RM_I2C_SUBADDRESS_8:
      return ops->read != nullptr ? ops->read(ops->device, RMuint8(reg), data) : RM_INVALIDPARAMETER;
    case RM_I2C_NO_SUBADDRESS:
      return ops->read_nosub != nullptr ? ops->read_nosub(ops->device, data, 1) : RM_INVALIDPARAMETER;
    case RM_I2C_SUBADDRESS_16:
      return ops->read_large_data != nullptr ? ops->read_large_data(ops->device, RMuint16(reg), data, 1)
                                             : RM_INVALIDPARAMETER;
    default: return RM_INVALIDPARAMETER;
  }
}

RMstatus rmi2c_write(RMI2COps* ops, RMuint32 form, RMuint32 reg, RMuint8 data) {
  if (ops == nullptr) return RM_INVALIDPARAMETER;
  switch (form) {
    case RM_I2C_SUBADDRESS_8:
      return ops->write != nullptr ? ops->write(ops->device, RMuint8(reg), data) : RM_INVALIDPARAMETER;
    case RM_I2C_NO_SUBADDRESS:
      // The parameter is a local copy, so its address is good for the length of this call only.
      return ops->write_nosub != nullptr ? ops->write_nosub(ops->device, &data, 1) : RM_INVALIDPARAMETER;
    case RM_I2C_SUBADDRESS_16:
      return ops->write_large_data != nullptr ? ops->write_large_data(ops->device, RMuint16(reg), &data, 1)
                                              : RM_INVALIDPARAMETER;
    default: return RM_INVALIDPARAMETER;
  }
}

// ---- register bus -------------------------------------------------------------

LLAD* llad_open(const char* index) {
  if (index == nullptr || *index == '\0') return nullptr;
  std::optional<long long> n = boxtext::whole_number(index);
  // The index must be a whole number from 0 to 15; "16", "-1" and "x" give no driver.
  if (!n || *n < 0 || *n > 15) return nullptr;
  if (mrua_sim::failing(mrua_sim::FAIL_GBUS)) return nullptr;
  std::shared_ptr<boardsim::Board> board;
  {
    Guard l(sdk_lock());
    if (g_regs == nullptr) {
      // The board is needed only when no registers are attached; without either, the open fails.
      board = boardsim::of_current_root();
      if (board == nullptr) return nullptr;
    }
  }
  auto* d = new LLAD;
  d->index = int(*n);
  d->board = std::move(board);
  return d;
}

void llad_close(LLAD* driver) { delete driver; }

GBUS* gbus_open(LLAD* driver) {
  if (driver == nullptr || mrua_sim::failing(mrua_sim::FAIL_GBUS)) return nullptr;
  auto* b = new GBUS;
  b->driver = driver;
  return b;
}

void gbus_close(GBUS* bus) { delete bus; }

// Attached registers are looked for on every access, so they take over even from a board the
// driver already holds. A null bus reads as 0, which a caller cannot tell from a register that
// holds 0.
RMuint32 gbus_read_uint32(GBUS* bus, RMuint32 reg) {
  if (bus == nullptr) return 0;
  {
    Guard l(sdk_lock());
    if (g_regs != nullptr) return g_regs->read(reg);
  }
  return bus->driver->board != nullptr ? bus->driver->board->reg_read(reg) : 0;
}

void gbus_write_uint32(GBUS* bus, RMuint32 reg, RMuint32 value) {
  if (bus == nullptr) return;
  {
    Guard l(sdk_lock());
    if (g_regs != nullptr) {
      g_regs->write(reg, value);
      // Returning here keeps a write meant for the attached registers from reaching the board as
      // well.
      return;
    }
  }
  if (bus->driver->board != nullptr) bus->driver->board->reg_write(reg, value);
}
