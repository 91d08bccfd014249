/*
 * Simulates a board's registers, pins and two I2C devices in one memory-mapped state file, which
 * several processes can open at once. A register write changes an output latch or direction, and
 * update_lines then feeds the resulting edges to a bit-level I2C engine and to a VCD trace.
 * i2c_read and i2c_write reach the same devices a whole byte at a time, without moving the lines.
 * Public Board calls take the file's mutex through Impl::Hold, while the other Impl methods rely
 * on it being held already. create() has to put the file in place before open() can map it.
 */
#include "boardsim.h"

#include "boxroot.h"
#include "boxtext.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {
namespace {

// ---------------------------------------------------------------- layout --
// The state file is shared by the processes of one host only, but it is
// still laid out with fixed-width fields so that every program reads the
// same bytes whatever it was built with.

constexpr char kMagic[8] = {'B', 'O', 'A', 'R', 'D', 'S', 'I', 'M'};
// open() already refuses a file of another size, so this number is what tells apart two layouts
// that happen to have the same size.
constexpr uint32_t kVersion = 1;
// The log is a ring: entry seq sits in slot seq % kLogSize, so entry 8192 overwrites entry 0.
constexpr uint32_t kLogSize = 8192;
constexpr int kDevices = 4;
constexpr int kOtherRegisters = 64;

// The fields are ordered so that no padding arises: 8+8+4+2+1+1+4+4+16 = 48 bytes.
struct FileLogEntry {
  uint64_t seq;
  int64_t t_ns;
  int32_t pid;
  uint16_t kind;
  uint8_t flags;  // kFailed, kOnLines
  uint8_t device;
  uint32_t reg;
  uint32_t value;
  char prog[16];
};
static_assert(sizeof(FileLogEntry) == 48, "a log entry is 48 bytes");
constexpr uint8_t kFailed = 1, kOnLines = 2;

// KIND_NONE has to be 0: create() relies on the zero-filled file to mark unused device slots.
enum DeviceKind : uint8_t { KIND_NONE = 0, KIND_CLOCK = 1, KIND_EXPANDER = 2 };

struct FileDevice {
  uint8_t address;  // 8-bit write address
  uint8_t kind;
  uint8_t present;
  uint8_t pointer;  // register pointer
  // One bit per register: bit n set makes an access to register n be refused.
  uint16_t read_fail;
  uint16_t write_fail;
  uint8_t regs[16];
  // The clock chip: registers 0-7 hold the time at base_ns; `latched` is
  // what they show while the halt bit is set.
  int64_t base_ns;
  uint8_t latched[8];
};
static_assert(sizeof(FileDevice) == 40, "a device is 40 bytes");

// The device side of the bit-level bus.
enum EngineState : uint8_t { ST_IDLE = 0, ST_RECEIVE, ST_ACK_OUT, ST_SEND, ST_ACK_IN, ST_WAIT };

// The engine's state lives in the file, not in a Board, because the register writes that make up
// one transfer may come from different processes. For the same reason the device is kept as an
// index, since each process may map the file at another address.
struct FileEngine {
  uint8_t state;
  uint8_t bits;
  uint8_t shift;
  uint8_t reading;
  int8_t device;  // index of the addressed device, -1 none
  uint8_t sda_low;
  uint8_t scl_low;
  uint8_t stretch_armed;
  uint8_t master_ack;
  uint8_t out_byte;
  uint16_t bytes;  // bytes received since the start (1: the address)
  uint32_t stretch_left;
};
static_assert(sizeof(FileEngine) == 16, "the bus engine is 16 bytes");

// A register outside the GPIO rows and the counter simply remembers the last value written to it.
struct OtherRegister {
  uint32_t reg;
  uint32_t value;
};

struct StateFile {
  char magic[8];
  uint32_t version;
  uint32_t size;
  // The 64-byte room fixes the offsets of the fields after it, whatever size the platform's mutex
  // has up to that limit.
  union {
    pthread_mutex_t lock;
    char lock_room[64];
  };
  int64_t origin_ns;  // host monotonic ns when the board was made
  // GPIO rows of the register table: direction, output level, pulled outside.
  uint32_t dir[4];
  // The output latches keep their bits while a pin is an input. They affect the line only when the
  // matching dir bit is 1.
  uint32_t out[4];
  uint32_t outside[4];
  uint32_t button_reads_left;
  uint32_t reserved0;
  uint64_t main_data_reads;
  // Counter: its value is (ns since origin) * 27 / 1000 + offset, or
  // `frozen` while stopped.
  uint32_t counter_offset;
  // Meaningful only while counter_stopped is set; set_faults fills it at the moment of stopping.
  uint32_t counter_frozen;
  uint32_t counter_stopped;
  // Faults.
  uint32_t data_held_low;
  uint32_t stretch_tries;
  uint32_t nack_byte;
  // The I2C lines: their pins and their levels as last seen.
  uint8_t scl_pin;
  uint8_t sda_pin;
  // update_lines compares these with the computed levels to find edges, so they must change only
  // together with the handling of that edge.
  uint8_t line_scl;
  uint8_t line_sda;
  FileEngine engine;
  int64_t vcd_origin_ns;
  int64_t vcd_last_ns;
  uint32_t other_count;
  uint32_t reserved1;
  OtherRegister other[kOtherRegisters];
  FileDevice devices[kDevices];
  uint64_t log_next;
  FileLogEntry log[kLogSize];
};
static_assert(offsetof(StateFile, lock) == 16, "the lock follows the header");
static_assert(sizeof(StateFile) % 8 == 0, "whole words");

// ------------------------------------------------------------ GPIO rows --
struct Row {
  // Two register numbers share a row: dir picks the direction word, data the output word on a
  // write and the line levels on a read.
  uint32_t dir, data;
  int width;  // pins the row has
  int half;   // bits between a pin's value bit and its write-enable bit
};
// The register table of the board tools: row 0 main bank pins 0-15, rows
// 1 and 2 the two small banks, row 3 main bank pins 16-31.
constexpr Row kRows[4] = {
    {0x10500, 0x10504, 16, 16},
    {0x6C130, 0x6C134, 7, 8},
    {0x6C230, 0x6C234, 7, 8},
    {0x2710C, 0x27110, 16, 16},
};

// The monotonic clock is common to the host's processes, so a time stored in the file by one can
// be compared with a reading taken by another.
int64_t mono_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Two decimal digits go into two nibbles, so 59 becomes 0x59; hundreds are dropped. unbcd does not
// check its nibbles, so values of doubtful origin go through bcd_in first.
uint8_t bcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
int unbcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// ------------------------------------------------------------ the chip --
// Registers 0-7 of the clock chip as a time: hundredths, seconds (bit 7 the
// stop bit), minutes, hours (bits 7-6 flags), day of the week, day, month,
// year within the century.
time_t chip_seconds(const uint8_t r[8]) {
  struct tm t = {};
  t.tm_sec = unbcd(r[1] & 0x7F);
  t.tm_min = unbcd(r[2] & 0x7F);
  t.tm_hour = unbcd(r[3] & 0x3F);
  t.tm_mday = unbcd(r[5] & 0x3F);
  t.tm_mon = unbcd(r[6] & 0x1F) - 1;
  t.tm_year = 100 + unbcd(r[7]);
  return timegm(&t);
}

// The inverse of chip_seconds, leaving the stop bit and the two hour flags as they were. Register
// 4, the day of the week, is not touched, so callers must handle it. The year is reduced modulo
// 100, so the time after the end of 2099 reads as 2000.
void chip_set_seconds(uint8_t r[8], time_t secs, int hundredths) {
  struct tm t;
  gmtime_r(&secs, &t);
  r[0] = bcd(hundredths);
  r[1] = uint8_t((r[1] & 0x80) | bcd(t.tm_sec));
  r[2] = bcd(t.tm_min);
  r[3] = uint8_t((r[3] & 0xC0) | bcd(t.tm_hour));
  r[5] = bcd(t.tm_mday);
  r[6] = bcd(t.tm_mon + 1);
  r[7] = bcd(t.tm_year % 100);
}

// Both nibbles must be decimal digits before the range counts: 0x1A would otherwise pass as 20.
bool bcd_in(uint8_t v, int lo, int hi) {
  return (v >> 4) <= 9 && (v & 0x0F) <= 9 && unbcd(v) >= lo && unbcd(v) <= hi;
}

// Registers that name a real time; the chip's counters do not run on from
// values that do not.
bool chip_valid(const uint8_t r[8]) {
  return bcd_in(r[0], 0, 99) && bcd_in(uint8_t(r[1] & 0x7F), 0, 59) && bcd_in(r[2], 0, 59) &&
         bcd_in(uint8_t(r[3] & 0x3F), 0, 23) && bcd_in(uint8_t(r[5] & 0x3F), 1, 31) &&
         bcd_in(uint8_t(r[6] & 0x1F), 1, 12) && bcd_in(r[7], 0, 99);
}

// The time registers now: the base moved on by the time since base_ns
// unless the stop bit is set.
void chip_now(const FileDevice& d, int64_t now, uint8_t out[8]) {
  std::memcpy(out, d.regs, 8);
  // A stopped chip or one holding an impossible date shows its registers exactly as stored;
  // converting them would let timegm normalise the date into a different one.
  if ((d.regs[1] & 0x80) || !chip_valid(d.regs)) return;
  // Works in hundredths: with 50 in register 0 and 1.75 s gone by, the sum is 175 + 50 = 225,
  // which adds 2 seconds to the base and leaves 25 hundredths.
  int64_t elapsed_cs = (now - d.base_ns) / 10000000 + unbcd(d.regs[0]);
  // No full hundredth has passed, or now lies before base_ns, so the stored registers stand.
  if (elapsed_cs <= unbcd(d.regs[0])) return;
  time_t base = chip_seconds(d.regs);
  time_t secs = base + time_t(elapsed_cs / 100);
  chip_set_seconds(out, secs, int(elapsed_cs % 100));
  // The day of the week counts midnights.
  int64_t days = int64_t(secs / 86400) - int64_t(base / 86400);
  // Days are numbered 1 to 7. From day 7 with one midnight passed, (6 + 1) % 7 + 1 gives 1. A
  // stored 0 is no valid day and stays as it is.
  int dow = d.regs[4] & 0x07;
  if (dow >= 1) out[4] = uint8_t((d.regs[4] & 0xF8) | ((dow - 1 + days % 7) % 7 + 1));
}

}  // namespace

// ================================================================ Board --
struct Board::Impl {
  int fd = -1;
  int vcd_fd = -1;
  // Points into the shared mapping, so whatever is written through it is at once visible to other
  // processes with the board open.
  StateFile* s = nullptr;
  std::string prog;

  // The lock of the state file; a holder that died leaves it consistent
  // enough to go on (every change is a few words).
  void lock() {
    int r = pthread_mutex_lock(&s->lock);
    // Without marking the mutex consistent, the next unlock would leave it permanently unusable
    // for all processes.
    if (r == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
  }
  void unlock() { pthread_mutex_unlock(&s->lock); }
  // Holds the lock for the length of a scope, so early returns release it too. The mutex is of the
  // default kind, not recursive: a public Board method that holds it must not call another one
  // that takes it.
  struct Hold {
    Impl* i;
    explicit Hold(Impl* x) : i(x) { i->lock(); }
    ~Hold() { i->unlock(); }
  };

  // ---- log
  void log(LogKind kind, uint8_t flags, uint8_t device, uint32_t reg, uint32_t value, int64_t now) {
    // The slot is chosen from log_next before it is advanced, which keeps seq and slot in step;
    // log_since finds entries by the same remainder.
    FileLogEntry& e = s->log[s->log_next % kLogSize];
    e.seq = s->log_next++;
    e.t_ns = now - s->origin_ns;
    e.pid = int32_t(getpid());
    e.kind = uint16_t(kind);
    e.flags = flags;
    e.device = device;
    e.reg = reg;
    e.value = value;
    boxtext::copy_text(e.prog, prog.c_str());
  }

  // ---- counter
  uint32_t counter(int64_t now) {
    if (s->counter_stopped) return s->counter_frozen;
    // 27 ticks per microsecond, so one second adds 27,000,000. The 32-bit result wraps after about
    // 159 seconds, and the offset is added with the same wrap-around.
    uint64_t raw = uint64_t(now - s->origin_ns) * 27 / 1000;
    return uint32_t(raw) + s->counter_offset;
  }

  // ---- lines
  static bool main_pin(int pin, int* row, int* bit) {
    if (pin < 0 || pin > 31) return false;
    *row = pin < 16 ? 0 : 3;
    *bit = pin < 16 ? pin : pin - 16;
    return true;
  }
  // Undoes main_pin; the pins of the small banks in rows 1 and 2 have no main number and give -1.
  static int main_number(int row, int bit) { return row == 0 ? bit : row == 3 ? bit + 16 : -1; }

  // A pin pulls its line down only as an output with latch 0. An input, or an output at 1, leaves
  // the line to the others.
  bool driven_low(int row, int bit) const {
    return ((s->dir[row] >> bit) & 1) != 0 && ((s->out[row] >> bit) & 1) == 0;
  }
  // Gathers the pulls that do not come from the pin's own latch: a lasting one set by pull_line,
  // the counted button press, the device side of the bus and the held data line.
  bool pulled_outside(int row, int bit) const {
    if ((s->outside[row] >> bit) & 1) return true;
    int pin = main_number(row, bit);
    if (pin < 0) return false;
    if (pin == kButtonPin && s->button_reads_left > 0) return true;
    if (pin == s->scl_pin && s->engine.scl_low) return true;
    if (pin == s->sda_pin && (s->engine.sda_low || s->data_held_low)) return true;
    return false;
  }
  // Works as a wired AND: the line is high unless somebody pulls it, so an output at 1 still reads
  // 0 when a device holds the line low.
  bool level(int row, int bit) const { return !(driven_low(row, bit) || pulled_outside(row, bit)); }
  bool main_level(int pin) const {
    int row, bit;
    return main_pin(pin, &row, &bit) ? level(row, bit) : true;
  }
  // Looks at the master's own drive and not at the line, which lets write() notice the clock being
  // let go even if a device keeps it low.
  bool master_pulls(int pin) const {
    int row, bit;
    return main_pin(pin, &row, &bit) && driven_low(row, bit);
  }

  // ---- VCD
  void vcd_append(const char* text, size_t len) {
    // A board opened without a trace file runs on normally; the trace is simply skipped.
    if (vcd_fd < 0) return;
    while (len > 0) {
      // A short write continues with the rest and an interrupted one is repeated. Any other error
      // drops the remaining text without reporting it.
      ssize_t n = ::write(vcd_fd, text, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text += n;
      len -= size_t(n);
    }
  }
  void vcd_change(char id, bool v, int64_t now) {
    int64_t t = now - s->vcd_origin_ns;
    // Times in the trace must rise. Edges handled within one update share the same `now`, so later
    // ones are placed 1 ns after the one before.
    if (t <= s->vcd_last_ns) t = s->vcd_last_ns + 1;
    s->vcd_last_ns = t;
    char line[64];
    int n = std::snprintf(line, sizeof line, "#%lld\n%c%c\n", static_cast<long long>(t), v ? '1' : '0', id);
    vcd_append(line, size_t(n));
  }
  void vcd_header(int64_t now) {
    if (vcd_fd < 0) return;
    // The trace is opened with O_APPEND, so after the cut the next write lands at the start of the
    // file, also for other processes that have it open.
    if (ftruncate(vcd_fd, 0) != 0) return;
    s->vcd_origin_ns = now;
    s->vcd_last_ns = 0;
    char text[512];
    int n = std::snprintf(text, sizeof text,
                          "$comment board simulator: I2C clock on GPIO %d, data on GPIO %d $end\n"
                          "$timescale 1ns $end\n"
                          "$scope module board $end\n"
                          "$var wire 1 ! scl $end\n"
                          "$var wire 1 \" sda $end\n"
                          "$upscope $end\n"
                          "$enddefinitions $end\n"
                          "#0\n%c!\n%c\"\n",
                          s->scl_pin, s->sda_pin, s->line_scl ? '1' : '0', s->line_sda ? '1' : '0');
    vcd_append(text, size_t(n));
  }

  // ---- devices
  FileDevice* device(uint8_t address) {
    for (auto& d : s->devices)
      if (d.kind != KIND_NONE && d.address == (address & 0xFE)) return &d;
    return nullptr;
  }
  static int registers_of(const FileDevice& d) { return d.kind == KIND_EXPANDER ? 8 : 16; }

  uint8_t device_peek(const FileDevice& d, int reg, int64_t now) {
    if (d.kind == KIND_CLOCK && reg < 8) {
      // While the halt bit is set the time registers show the snapshot, though the time beneath
      // runs on.
      if (d.regs[0x0C] & 0x40) return d.latched[reg];
      uint8_t t[8];
      chip_now(d, now, t);
      return t[reg];
    }
    return d.regs[reg];
  }
  void device_store(FileDevice& d, int reg, uint8_t v, int64_t now) {
    if (d.kind == KIND_CLOCK) {
      if (reg < 8) {
        uint8_t t[8];
        // Brings all eight registers up to the present before one is replaced. With base_ns moved
        // to now, the other seven would otherwise fall back to the time of the previous base.
        chip_now(d, now, t);
        t[reg] = v;
        if (reg == 1) t[0] = 0;  // writing the seconds restarts the divider
        std::memcpy(d.regs, t, 8);
        d.base_ns = now;
        return;
      }
      // Takes the snapshot only when the halt bit goes from 0 to 1, so the old value has to be
      // tested before it is overwritten. Setting the bit again keeps the earlier snapshot.
      if (reg == 0x0C && (v & 0x40) && !(d.regs[0x0C] & 0x40)) chip_now(d, now, d.latched);
      d.regs[reg] = v;
      return;
    }
    if (d.kind == KIND_EXPANDER && reg < 2) return;  // input registers follow the pins
    d.regs[reg] = v;
  }

  // ---- the bit-level device side
  void engine_byte_received(int64_t now) {
    FileEngine& e = s->engine;
    ++e.bytes;
    bool ack = true;
    // Bytes count from 1 at the address, so nack_byte 1 refuses the address and 3 the first data
    // byte of a write; 0 turns the fault off.
    if (s->nack_byte != 0 && e.bytes == s->nack_byte) ack = false;
    if (e.bytes == 1) {
      FileDevice* d = device(e.shift);
      e.device = -1;
      e.reading = e.shift & 1;
      if (d == nullptr || !d->present) {
        ack = false;
      } else {
        e.device = int8_t(d - s->devices);
        // A read is refused at its address byte if the register the pointer stands on is set to
        // fail.
        if (e.reading && ((d->read_fail >> d->pointer) & 1)) ack = false;
      }
    } else if (e.device >= 0) {
      FileDevice& d = s->devices[e.device];
      if (e.bytes == 2) {
        if (ack) d.pointer = uint8_t(e.shift % registers_of(d));
      } else {
        int reg = d.pointer;
        bool refused = ((d.write_fail >> reg) & 1) != 0;
        if (refused) ack = false;
        // Logged before storing and also when refused, so the log shows the attempt with its
        // value.
        log(LogKind::I2CWrite, uint8_t(kOnLines | (ack ? 0 : kFailed)), d.address, uint32_t(reg), e.shift, now);
        if (ack) {
          device_store(d, reg, e.shift, now);
          d.pointer = uint8_t((reg + 1) % registers_of(d));
        }
      }
    } else {
      ack = false;
    }
    // Pulling the data line low is the acknowledge; it stays low until the falling edge that ends
    // the ninth clock.
    e.sda_low = ack;
    e.state = ack ? ST_ACK_OUT : ST_WAIT;
  }

  // Needs an addressed device, so callers check e.device first. The value is fetched, logged and
  // the pointer advanced here, before the master has clocked out any bit of it.
  void engine_load_byte(int64_t now) {
    FileEngine& e = s->engine;
    FileDevice& d = s->devices[e.device];
    int reg = d.pointer;
    e.out_byte = device_peek(d, reg, now);
    log(LogKind::I2CRead, kOnLines, d.address, uint32_t(reg), e.out_byte, now);
    d.pointer = uint8_t((reg + 1) % registers_of(d));
    e.bits = 0;
    // The top bit goes onto the line at once, because the clock is low now and the master samples
    // at the next rising edge.
    e.sda_low = (e.out_byte & 0x80) == 0;
    e.state = ST_SEND;
  }

  // Samples on the rising edge and changes the data line on the falling one, so data stays still
  // while the clock is high.
  void engine_scl(bool high, int64_t now) {
    FileEngine& e = s->engine;
    bool sda = main_level(s->sda_pin);
    if (high) {
      if (e.state == ST_RECEIVE && e.bits < 8) {
        e.shift = uint8_t(e.shift << 1 | (sda ? 1 : 0));
        ++e.bits;
      } else if (e.state == ST_ACK_IN) {
        e.master_ack = sda ? 0 : 1;
      }
      return;
    }
    switch (e.state) {
      case ST_RECEIVE:
        // The falling edge straight after a start arrives with bits at 0 and does nothing; only a
        // full byte is passed on.
        if (e.bits == 8) engine_byte_received(now);
        break;
      case ST_ACK_OUT:
        // After its acknowledge the device holds the clock low when the
        // master next lets it go, as a device busy with the byte does.
        e.sda_low = 0;
        if (s->stretch_tries > 0) e.stretch_armed = 1;
        if (e.reading && e.device >= 0) {
          engine_load_byte(now);
        } else {
          e.state = ST_RECEIVE;
          e.bits = 0;
          e.shift = 0;
        }
        break;
      case ST_SEND:
        ++e.bits;
        if (e.bits >= 8) {
          e.sda_low = 0;
          e.state = ST_ACK_IN;
          e.master_ack = 0;
        } else {
          // Bits leave highest first. With out_byte 0xA5 the first falling edge makes bits 1, and
          // (0xA5 >> 6) & 1 is 0, so the line is pulled low.
          e.sda_low = ((e.out_byte >> (7 - e.bits)) & 1) == 0;
        }
        break;
      case ST_ACK_IN:
        // An acknowledge from the master asks for another byte; without one the device lets go of
        // the data line, so the master can form a stop.
        if (e.master_ack && e.device >= 0) {
          engine_load_byte(now);
        } else {
          e.sda_low = 0;
          e.state = ST_WAIT;
        }
        break;
      default: break;
    }
  }

  void engine_sda(bool high) {
    // This also keeps the device's own data changes, made on falling clock edges, from being taken
    // for a start or stop.
    if (!main_level(s->scl_pin)) return;  // data changes while the clock is low
    FileEngine& e = s->engine;
    // A start is honoured in any state, so a repeated start drops a half-received byte. The
    // device's register pointer is kept, which is how a read continues from the register a
    // preceding write selected.
    if (!high) {  // start (or a repeated start)
      e.state = ST_RECEIVE;
      e.bits = 0;
      e.shift = 0;
      e.bytes = 0;
      e.device = -1;
      e.reading = 0;
      e.sda_low = 0;
    } else {  // stop
      e.state = ST_IDLE;
      e.sda_low = 0;
      e.stretch_armed = 0;
    }
  }

  // Follows the lines after a change, one edge at a time, letting the
  // device side answer each one.
  void update_lines(int64_t now) {
    // An answer from the device can change the lines again, so the loop runs until nothing
    // differs; the bound of 8 keeps it finite.
    for (int guard = 0; guard < 8; ++guard) {
      bool scl = main_level(s->scl_pin), sda = main_level(s->sda_pin);
      // The clock is handled before the data when both differ. The new level is recorded before
      // the engine runs, or the next pass would report the same edge again.
      if (scl != bool(s->line_scl)) {
        s->line_scl = scl;
        vcd_change('!', scl, now);
        engine_scl(scl, now);
      } else if (sda != bool(s->line_sda)) {
        s->line_sda = sda;
        vcd_change('"', sda, now);
        engine_sda(sda);
      } else {
        return;
      }
    }
  }

  // ---- registers
  int row_of(uint32_t reg, bool* is_dir) const {
    for (int r = 0; r < 4; ++r) {
      if (reg == kRows[r].dir || reg == kRows[r].data) {
        *is_dir = reg == kRows[r].dir;
        return r;
      }
    }
    return -1;
  }

  // Reading can change the board: data reads of row 0 count down the button press and the clock
  // stretch.
  uint32_t read(uint32_t reg) {
    int64_t now = mono_ns();
    if (reg == kCounterRegister) return counter(now);
    bool is_dir = false;
    int r = row_of(reg, &is_dir);
    if (r < 0) {
      for (uint32_t i = 0; i < s->other_count; ++i)
        if (s->other[i].reg == reg) return s->other[i].value;
      return 0;
    }
    if (is_dir) return s->dir[r];
    // A data read gives the line levels, not the latches, so a pin set to 1 but held low from
    // outside reads 0.
    uint32_t v = 0;
    for (int b = 0; b < kRows[r].width; ++b)
      if (level(r, b)) v |= 1u << b;
    // The levels were collected above, before the counting, so a press set for 2 reads is seen by
    // exactly two reads and gone at the third.
    if (r == 0) {
      ++s->main_data_reads;
      if (s->button_reads_left > 0) {
        if (--s->button_reads_left == 0) update_lines(now);
      }
      if (s->engine.stretch_left > 0 && --s->engine.stretch_left == 0) {
        // The device lets the clock go, and the delayed rising edge reaches the engine now. The
        // read that ends the stretch still returns the low level; the next one sees the clock
        // high.
        s->engine.scl_low = 0;
        update_lines(now);
      }
    }
    return v;
  }

  void write(uint32_t reg, uint32_t value) {
    int64_t now = mono_ns();
    // The raw value is logged, enable bits included; levels_written depends on them to tell which
    // pins a write addressed.
    log(LogKind::Register, 0, 0, reg, value, now);
    bool is_dir = false;
    int r = row_of(reg, &is_dir);
    if (r < 0) {
      if (reg == kCounterRegister) return;
      for (uint32_t i = 0; i < s->other_count; ++i) {
        if (s->other[i].reg == reg) {
          s->other[i].value = value;
          return;
        }
      }
      // Once the table is full, a write to a further register is logged but not remembered, and
      // that register reads 0.
      if (s->other_count < kOtherRegisters) s->other[s->other_count++] = {reg, value};
      return;
    }
    const Row& row = kRows[r];
    uint32_t low = (1u << row.half) - 1;
    // The upper half of the value selects the pins to change, the lower half gives their levels.
    // In row 0, 0x01000000 enables bit 8 with level 0, so pin 8 is cleared and the other pins keep
    // their state.
    uint32_t mask = (value >> row.half) & low & ((1u << row.width) - 1);
    uint32_t bits = value & mask;
    // Taken before the latch changes, so that the release of the clock can be recognised
    // afterwards.
    bool scl_pulled = master_pulls(s->scl_pin);
    uint32_t& word = is_dir ? s->dir[r] : s->out[r];
    word = (word & ~mask) | bits;
    // The master lets the clock go at an acknowledge: the device stretches it.
    if (scl_pulled && !master_pulls(s->scl_pin) && s->engine.stretch_armed) {
      // scl_low must be set before update_lines runs: the line then never rises, and the engine
      // gets the edge only when read() has counted stretch_left down to 0.
      s->engine.stretch_armed = 0;
      s->engine.scl_low = 1;
      s->engine.stretch_left = s->stretch_tries;
    }
    update_lines(now);
  }
};

Board::Board(Impl* impl) : impl_(impl) {}

// The mutex is not destroyed, since other processes may still be using the mapped file.
Board::~Board() {
  if (impl_->s != nullptr) munmap(impl_->s, sizeof(StateFile));
  if (impl_->fd >= 0) close(impl_->fd);
  if (impl_->vcd_fd >= 0) close(impl_->vcd_fd);
  delete impl_;
}

// Builds the state under a temporary name and renames it into place, so another process finds
// either the old board or a complete new one. A process that still maps the old file keeps that
// one until it opens the path again.
bool create(const std::string& state_path, const std::string& vcd_path, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  std::string tmp = state_path + ".new";
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = "cannot make " + tmp + ": " + std::strerror(errno);
    return false;
  }
  // Growing the empty file fills it with zeros, so fields not set below start at 0: no faults, no
  // other registers, an idle engine and an empty log.
  if (ftruncate(fd, sizeof(StateFile)) != 0) {
    *err = std::string("cannot size the board state: ") + std::strerror(errno);
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  void* m = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    *err = std::string("cannot map the board state: ") + std::strerror(errno);
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  auto* s = static_cast<StateFile*>(m);
  std::memcpy(s->magic, kMagic, sizeof kMagic);
  s->version = kVersion;
  s->size = sizeof(StateFile);
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // The mutex is used from several processes, which needs the shared attribute. The robust one
  // makes lock() return EOWNERDEAD when a holder died, instead of waiting forever.
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s->lock, &a);
  pthread_mutexattr_destroy(&a);
  int64_t now = mono_ns();
  s->origin_ns = now;
  // Pin 8 an output at 1 (the indicator on), pin 10 an input.
  s->dir[0] = 1u << kIndicatorPin;
  s->out[0] = 1u << kIndicatorPin;
  s->scl_pin = kDefaultClockPin;
  s->sda_pin = kDefaultDataPin;
  s->line_scl = 1;
  s->line_sda = 1;
  s->engine.device = -1;

  FileDevice& chip = s->devices[0];
  chip.address = kClockChip;
  chip.kind = KIND_CLOCK;
  chip.present = 1;
  time_t host = time(nullptr);
  struct tm lt;
  localtime_r(&host, &lt);
  // Set before chip_set_seconds, which keeps the top two bits of this register and replaces the
  // rest.
  chip.regs[3] = 0x80;    // century enable
  chip.regs[4] = uint8_t(lt.tm_wday + 1);
  chip.regs[0x0C] = 0x40;  // halted, as after power-up
  // The host's local time is passed through timegm as if it were UTC, so the chip shows local
  // clock digits.
  chip_set_seconds(chip.regs, timegm(&lt), 0);
  chip.base_ns = now;
  // The chip starts halted, so this copy is what reads of registers 0-7 return until the halt bit
  // is cleared.
  std::memcpy(chip.latched, chip.regs, 8);

  FileDevice& exp = s->devices[1];
  exp.address = kExpander;
  exp.kind = KIND_EXPANDER;
  exp.present = 1;
  exp.regs[0] = 0xFF;
  exp.regs[1] = 0xFF;
  exp.regs[2] = 0xFF;
  exp.regs[3] = 0xFF;
  exp.regs[6] = 0xFF;
  exp.regs[7] = 0xFF;

  bool ok = msync(m, sizeof(StateFile), MS_SYNC) == 0;
  munmap(m, sizeof(StateFile));
  close(fd);
  if (!ok || rename(tmp.c_str(), state_path.c_str()) != 0) {
    *err = "cannot put the board state in place at " + state_path;
    unlink(tmp.c_str());
    return false;
  }
  auto board = Board::open(state_path, vcd_path, err);
  if (board == nullptr) return false;
  board->restart_vcd();
  return true;
}

// Maps an existing board and checks it before use; on failure it returns null with the reason in
// err. A trace file that cannot be opened is no failure: the board then works without a trace.
std::shared_ptr<Board> Board::open(const std::string& state_path, const std::string& vcd_path, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  int fd = ::open(state_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *err = "no board at " + state_path;
    return nullptr;
  }
  struct stat st;
  // The size is checked before mapping, because touching mapped pages beyond the end of a file
  // raises SIGBUS.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) != sizeof(StateFile)) {
    *err = state_path + " is not a board state of this build";
    close(fd);
    return nullptr;
  }
  void* m = mmap(nullptr, sizeof(StateFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    *err = "cannot map " + state_path;
    close(fd);
    return nullptr;
  }
  auto* s = static_cast<StateFile*>(m);
  if (std::memcmp(s->magic, kMagic, sizeof kMagic) != 0 || s->version != kVersion || s->size != sizeof(StateFile)) {
    *err = state_path + " is not a board state of this build";
    munmap(m, sizeof(StateFile));
    close(fd);
    return nullptr;
  }
  auto* impl = new Impl;
  impl->fd = fd;
  impl->s = s;
  impl->vcd_fd = vcd_path.empty() ? -1 : ::open(vcd_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // Goes into each log entry this process writes, and levels_written can filter by it.
  impl->prog = program_invocation_short_name;
  return std::shared_ptr<Board>(new Board(impl));
}

// ---- register bus and I2C service ------------------------------------------

uint32_t Board::reg_read(uint32_t reg) {
  Impl::Hold h(impl_);
  return impl_->read(reg);
}

void Board::reg_write(uint32_t reg, uint32_t value) {
  Impl::Hold h(impl_);
  impl_->write(reg, value);
}

// Reads count registers from sub, or from the device's pointer if sub_bytes is 0, wrapping after
// the last. On the expander's 8 registers, two bytes from register 7 come from 7 and 0 and leave
// the pointer at 1.
bool Board::i2c_read(uint8_t address, uint32_t sub, int sub_bytes, uint8_t* data, uint32_t count) {
  Impl::Hold h(impl_);
  int64_t now = mono_ns();
  FileDevice* d = impl_->device(address);
  if (d == nullptr || !d->present) {
    impl_->log(LogKind::I2CRead, kFailed, uint8_t(address & 0xFE), sub, 0, now);
    return false;
  }
  int n = Impl::registers_of(*d);
  int start = sub_bytes == 0 ? d->pointer : int(sub % uint32_t(n));
  // Refusals are looked for over the whole range first, so a refused read leaves data and the
  // pointer untouched.
  for (uint32_t i = 0; i < count; ++i) {
    int reg = int((uint32_t(start) + i) % uint32_t(n));
    if ((d->read_fail >> reg) & 1) {
      impl_->log(LogKind::I2CRead, kFailed, d->address, uint32_t(reg), 0, now);
      return false;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    int reg = int((uint32_t(start) + i) % uint32_t(n));
    // One `now` serves the whole read, so time registers fetched together belong to the same
    // instant.
    data[i] = impl_->device_peek(*d, reg, now);
    impl_->log(LogKind::I2CRead, 0, d->address, uint32_t(reg), data[i], now);
  }
  d->pointer = uint8_t((uint32_t(start) + count) % uint32_t(n));
  return true;
}

// Without a sub-address, the bytes 0x0D, 5, 6 to the clock chip put 5 in register 13 and 6 in
// register 14; the pointer ends at 13 + 3 - 1 = 15.
bool Board::i2c_write(uint8_t address, uint32_t sub, int sub_bytes, const uint8_t* data, uint32_t count) {
  Impl::Hold h(impl_);
  int64_t now = mono_ns();
  FileDevice* d = impl_->device(address);
  if (d == nullptr || !d->present) {
    impl_->log(LogKind::I2CWrite, kFailed, uint8_t(address & 0xFE), sub, count > 0 ? data[0] : 0, now);
    return false;
  }
  int n = Impl::registers_of(*d);
  // Without a sub-address the first byte sets the register pointer.
  uint32_t first = 0;
  int start = d->pointer;
  if (sub_bytes == 0) {
    // An empty write to a present device succeeds and leaves its pointer alone.
    if (count == 0) return true;
    start = data[0] % n;
    first = 1;
  } else {
    start = int(sub % uint32_t(n));
  }
  // Like i2c_read, checks all target registers before storing, so a refused write changes none of
  // them.
  for (uint32_t i = first; i < count; ++i) {
    int reg = int((uint32_t(start) + i - first) % uint32_t(n));
    if ((d->write_fail >> reg) & 1) {
      impl_->log(LogKind::I2CWrite, kFailed, d->address, uint32_t(reg), data[i], now);
      return false;
    }
  }
  for (uint32_t i = first; i < count; ++i) {
    int reg = int((uint32_t(start) + i - first) % uint32_t(n));
    impl_->log(LogKind::I2CWrite, 0, d->address, uint32_t(reg), data[i], now);
    // All bytes share one `now`, so no time passes between the stores. A date that is impossible
    // halfway through a multi-byte write is therefore kept as written until the remaining
    // registers arrive.
    impl_->device_store(*d, reg, data[i], now);
  }
  d->pointer = uint8_t((uint32_t(start) + count - first) % uint32_t(n));
  return true;
}

// ---- inputs --------------------------------------------------------------------

void Board::set_button(bool pressed) { pull_line(kButtonPin, pressed); }

void Board::press_button_for_reads(uint32_t reads) {
  Impl::Hold h(impl_);
  impl_->s->button_reads_left = reads;
}

uint32_t Board::button_reads_left() {
  Impl::Hold h(impl_);
  return impl_->s->button_reads_left;
}

uint64_t Board::main_data_reads() {
  Impl::Hold h(impl_);
  return impl_->s->main_data_reads;
}

Pin Board::pin(int n) {
  Impl::Hold h(impl_);
  Pin p;
  int row, bit;
  // A number outside 0-31 gives a default-constructed Pin.
  if (!Impl::main_pin(n, &row, &bit)) return p;
  const StateFile* s = impl_->s;
  p.output = (s->dir[row] >> bit) & 1;
  p.level_set = (s->out[row] >> bit) & 1;
  p.line = impl_->level(row, bit);
  p.pulled_outside = impl_->pulled_outside(row, bit);
  return p;
}

void Board::pull_line(int n, bool low) {
  Impl::Hold h(impl_);
  int row, bit;
  if (!Impl::main_pin(n, &row, &bit)) return;
  if (low) impl_->s->outside[row] |= 1u << bit;
  else impl_->s->outside[row] &= ~(1u << bit);
  // The pulled pin may be one of the I2C lines, so the change is followed as an edge.
  impl_->update_lines(mono_ns());
}

// ---- log -------------------------------------------------------------------------

uint64_t Board::log_end() {
  Impl::Hold h(impl_);
  return impl_->s->log_next;
}

// Returns the entries from seq on, oldest first. A caller can take log_end() before an action and
// pass it here afterwards to see what was logged since.
std::vector<LogEntry> Board::log_since(uint64_t seq) {
  Impl::Hold h(impl_);
  const StateFile* s = impl_->s;
  std::vector<LogEntry> out;
  // Older entries have been overwritten: with log_next at 10000 the oldest one left is 1808, and a
  // smaller seq starts there.
  uint64_t first = s->log_next > kLogSize ? s->log_next - kLogSize : 0;
  for (uint64_t i = seq > first ? seq : first; i < s->log_next; ++i) {
    const FileLogEntry& f = s->log[i % kLogSize];
    LogEntry e;
    e.seq = f.seq;
    e.t = double(f.t_ns) / 1e9;
    e.pid = f.pid;
    // The length is bounded by the field, so a name that fills all 16 bytes is read correctly
    // without a terminator.
    e.prog.assign(f.prog, strnlen(f.prog, sizeof f.prog));
    e.kind = LogKind(f.kind);
    e.failed = (f.flags & kFailed) != 0;
    e.on_lines = (f.flags & kOnLines) != 0;
    e.device = f.device;
    e.reg = f.reg;
    e.value = f.value;
    out.push_back(e);
  }
  return out;
}

// ---- counter and faults -------------------------------------------------------

uint32_t Board::counter() {
  Impl::Hold h(impl_);
  return impl_->counter(mono_ns());
}

void Board::set_counter(uint32_t value) {
  Impl::Hold h(impl_);
  StateFile* s = impl_->s;
  if (s->counter_stopped) {
    s->counter_frozen = value;
    return;
  }
  // With the offset cleared, counter() gives the raw count, and the difference is the new offset.
  // For value 5 at raw 100 it wraps to 2^32 - 95, and adding it back to 100 yields 5.
  s->counter_offset = 0;
  s->counter_offset = value - impl_->counter(mono_ns());
}

Faults Board::faults() {
  Impl::Hold h(impl_);
  const StateFile* s = impl_->s;
  Faults f;
  f.data_held_low = s->data_held_low != 0;
  f.stretch_tries = s->stretch_tries;
  f.nack_byte = s->nack_byte;
  f.counter_stopped = s->counter_stopped != 0;
  return f;
}

void Board::set_faults(const Faults& f) {
  Impl::Hold h(impl_);
  StateFile* s = impl_->s;
  int64_t now = mono_ns();
  if (f.counter_stopped && !s->counter_stopped) {
    // The value has to be captured before the stopped flag is set, because counter() returns
    // counter_frozen from then on.
    s->counter_frozen = impl_->counter(now);
    s->counter_stopped = 1;
  } else if (!f.counter_stopped && s->counter_stopped) {
    // Runs on from where it stood.
    s->counter_stopped = 0;
    // The flag was cleared first so that counter() returns the running count here; otherwise the
    // offset would come out as 0 and the counter would jump.
    s->counter_offset = 0;
    s->counter_offset = s->counter_frozen - impl_->counter(now);
  }
  s->data_held_low = f.data_held_low ? 1 : 0;
  s->stretch_tries = f.stretch_tries;
  s->nack_byte = f.nack_byte;
  // Turning stretching off also ends a stretch in progress; the clock would otherwise stay low
  // until enough reads had been made.
  if (s->stretch_tries == 0) {
    s->engine.stretch_armed = 0;
    s->engine.stretch_left = 0;
    s->engine.scl_low = 0;
  }
  // Holding or releasing the data line, or ending a stretch, can itself move a line, and the
  // engine has to see that edge.
  impl_->update_lines(now);
}

// ---- devices -------------------------------------------------------------------

bool Board::device_present(uint8_t address) {
  Impl::Hold h(impl_);
  FileDevice* d = impl_->device(address);
  return d != nullptr && d->present;
}

// The device keeps its slot and registers while absent, so it comes back with its settings; a
// clock chip's time also goes on meanwhile.
void Board::set_device_present(uint8_t address, bool present) {
  Impl::Hold h(impl_);
  if (FileDevice* d = impl_->device(address)) d->present = present ? 1 : 0;
}

void Board::set_register_failures(uint8_t address, uint16_t read_mask, uint16_t write_mask) {
  Impl::Hold h(impl_);
  if (FileDevice* d = impl_->device(address)) {
    d->read_fail = read_mask;
    d->write_fail = write_mask;
  }
}

// Uses device_peek, so a halted clock chip shows its latched time; the pointer does not move and
// nothing is logged.
std::vector<uint8_t> Board::device_registers(uint8_t address) {
  Impl::Hold h(impl_);
  std::vector<uint8_t> out;
  FileDevice* d = impl_->device(address);
  if (d == nullptr) return out;
  int64_t now = mono_ns();
  for (int r = 0; r < Impl::registers_of(*d); ++r) out.push_back(impl_->device_peek(*d, r, now));
  return out;
}

void Board::set_device_register(uint8_t address, uint8_t reg, uint8_t value) {
  Impl::Hold h(impl_);
  FileDevice* d = impl_->device(address);
  if (d == nullptr || reg >= Impl::registers_of(*d)) return;
  // Stores directly, because device_store ignores writes to the expander's input registers 0 and
  // 1, and this call is the way to set them.
  if (d->kind == KIND_EXPANDER) {
    d->regs[reg] = value;
    return;
  }
  impl_->device_store(*d, reg, value, mono_ns());
}

void Board::set_chip_time(const struct tm& t) {
  Impl::Hold h(impl_);
  FileDevice* d = impl_->device(kClockChip);
  if (d == nullptr) return;
  // timegm normalises its argument and works out tm_wday, so it gets a copy, and the weekday is
  // read from that copy afterwards. The caller's own tm_wday has no effect.
  struct tm c = t;
  time_t secs = timegm(&c);
  d->regs[4] = uint8_t((d->regs[4] & 0xF8) | (c.tm_wday + 1));
  chip_set_seconds(d->regs, secs, 0);
  d->base_ns = mono_ns();
  // Refreshes the snapshot as well, so a halted chip shows the new time at once.
  std::memcpy(d->latched, d->regs, 8);
}

// Gives the time running beneath a halt, not the latched one; a missing chip gives an all-zero tm.
struct tm Board::chip_time() {
  Impl::Hold h(impl_);
  struct tm out = {};
  FileDevice* d = impl_->device(kClockChip);
  if (d == nullptr) return out;
  uint8_t r[8];
  chip_now(*d, mono_ns(), r);
  time_t secs = chip_seconds(r);
  gmtime_r(&secs, &out);
  return out;
}

// ---- I2C lines --------------------------------------------------------------

int Board::clock_pin() {
  Impl::Hold h(impl_);
  return impl_->s->scl_pin;
}

int Board::data_pin() {
  Impl::Hold h(impl_);
  return impl_->s->sda_pin;
}

void Board::set_i2c_pins(int clock, int data) {
  Impl::Hold h(impl_);
  if (clock < 0 || clock > 31 || data < 0 || data > 31 || clock == data) return;
  StateFile* s = impl_->s;
  s->scl_pin = uint8_t(clock);
  s->sda_pin = uint8_t(data);
  // The present levels of the new pins become the starting point, so a difference from the old
  // pins is not taken for an edge.
  s->line_scl = impl_->main_level(clock);
  s->line_sda = impl_->main_level(data);
  // A transfer under way on the old pins is dropped and the engine starts idle. The device index
  // needs -1 because 0 names the first device.
  s->engine = FileEngine{};
  s->engine.device = -1;
  impl_->vcd_header(mono_ns());
}

void Board::restart_vcd() {
  Impl::Hold h(impl_);
  impl_->vcd_header(mono_ns());
}

// Writes a bare time stamp with no level change, which extends the trace to the present with the
// last levels held. It keeps the same rising order as vcd_change.
void Board::mark_vcd() {
  Impl::Hold h(impl_);
  StateFile* s = impl_->s;
  int64_t t = mono_ns() - s->vcd_origin_ns;
  if (t <= s->vcd_last_ns) t = s->vcd_last_ns + 1;
  s->vcd_last_ns = t;
  char line[32];
  int n = std::snprintf(line, sizeof line, "#%lld\n", static_cast<long long>(t));
  impl_->vcd_append(line, size_t(n));
}

// ---- the current root's board ---------------------------------------------------

std::shared_ptr<Board> of_current_root() {
  // Returns the board of the current root, mapped once and kept; null without a root or a usable
  // state file. The cached objects are allocated with new and not deleted, so they stay valid
  // while static destructors run at exit.
  static std::mutex m;
  static std::shared_ptr<Board>* cached = new std::shared_ptr<Board>;
  static std::string* cached_path = new std::string;
  static dev_t cached_dev = 0;
  static ino_t cached_ino = 0;
  if (!box::under_root()) return nullptr;
  std::string state = box::path(kStatePath);
  struct stat st;
  std::lock_guard<std::mutex> l(m);
  if (stat(state.c_str(), &st) != 0) {
    cached->reset();
    return nullptr;
  }
  if (*cached != nullptr && state == *cached_path && st.st_dev == cached_dev && st.st_ino == cached_ino)
    return *cached;
  *cached = Board::open(state, box::path(kVcdPath));
  *cached_path = state;
  // Device and inode identify the file behind the path. create() renames a new file into place, so
  // the inode differs and the next call opens the new board; callers that hold the old pointer
  // keep the old one alive.
  cached_dev = st.st_dev;
  cached_ino = st.st_ino;
  return *cached;
}

// Lists the levels written to one main pin, in order, by the named program or by any if prog is
// empty. It reads the log, so writes already overwritten there are lost.
std::vector<int> levels_written(const std::string& prog, int pin, uint64_t since) {
  std::vector<int> out;
  auto board = of_current_root();
  if (board == nullptr || pin < 0 || pin > 31) return out;
  uint32_t reg = pin < 16 ? kMainData : kRows[3].data;
  int bit = pin < 16 ? pin : pin - 16;
  for (const LogEntry& e : board->log_since(since)) {
    if (e.kind != LogKind::Register || e.reg != reg) continue;
    if (!prog.empty() && e.prog != prog) continue;
    // Counts only writes whose enable bit covers the pin. For pin 20, bit 4 of row 3, 0x00100010
    // gives 1, 0x00100000 gives 0 and 0x00000010 is skipped.
    if (((e.value >> (bit + 16)) & 1) == 0) continue;
    out.push_back(int((e.value >> bit) & 1));
  }
  return out;
}

// One line of text per entry. An empty program name is printed as "-" so that the number of fields
// stays the same; only the I2C forms tell whether the access was refused.
std::string format(const LogEntry& e) {
  char line[256];
  const char* kind = e.kind == LogKind::Register ? "reg" : e.kind == LogKind::I2CWrite ? "i2c-write" : "i2c-read";
  if (e.kind == LogKind::Register) {
    std::snprintf(line, sizeof line, "%llu %.6f %d %s %s 0x%05x 0x%08x", static_cast<unsigned long long>(e.seq), e.t,
                  e.pid, e.prog.empty() ? "-" : e.prog.c_str(), kind, e.reg, e.value);
  } else {
    std::snprintf(line, sizeof line, "%llu %.6f %d %s %s 0x%02x %u 0x%02x %s%s",
                  static_cast<unsigned long long>(e.seq), e.t, e.pid, e.prog.empty() ? "-" : e.prog.c_str(), kind,
                  e.device, e.reg, e.value, e.failed ? "refused" : "ok", e.on_lines ? " lines" : "");
  }
  return line;
}

}  // namespace boardsim
