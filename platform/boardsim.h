// The board simulator: the media processor's GPIO and timer registers and
// the devices on its I2C bus, kept in one mapped state file of a box root
// (<root>/board/state), so that the box's programs, the tests and a person
// (tools/board) share one board.
//
// Registers: the four GPIO rows of the board tools' register table, each a
// direction and a data register written with the write-enable rule (the
// upper half of the written word says which pins the lower half sets); a
// read of a data register gives the level of each line. A line is low while
// its pin drives level 0 or something outside pulls it: the reset button on
// GPIO 10, or a device on the I2C lines. The 27 MHz counter at 0x10048
// advances 27 per microsecond of host monotonic time and wraps at 32 bits.
// Every register write is logged with its time, pid and program name.
//
// I2C: two main-bank pins carry an open-drain bus (GPIO 3 clock, GPIO 4
// data unless changed) with a bit-level device side that follows starts,
// stops, bits and acknowledges, and records both lines as a VCD file
// (<root>/board/i2c.vcd). The same devices answer the SDK's I2C service:
// the clock chip at 0xD0 and the port expander at 0x4E. Faults: data held
// low, clock stretched at each acknowledge, one byte of a transfer not
// acknowledged, a stopped counter, and read or write failures per register.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace boardsim {

// Box paths of the board's files; only a root has them.
constexpr const char* kStatePath = "/board/state";
constexpr const char* kVcdPath = "/board/i2c.vcd";

constexpr int kIndicatorPin = 8;  // output, at 1 on a fresh board
constexpr int kButtonPin = 10;    // input, low while the reset button is held
constexpr int kDefaultClockPin = 3;
constexpr int kDefaultDataPin = 4;

constexpr uint32_t kCounterRegister = 0x10048;
constexpr uint32_t kMainDirection = 0x10500;
constexpr uint32_t kMainData = 0x10504;

constexpr uint8_t kClockChip = 0xD0;  // 16 BCD registers
constexpr uint8_t kExpander = 0x4E;   // configuration register 6, input register 0

enum class LogKind : uint16_t {
  Register = 1,  // a register-bus write: reg, value
  I2CWrite = 2,  // a device register written: device, reg, value
  I2CRead = 3,   // a device register read: device, reg, value
};

struct LogEntry {
  uint64_t seq = 0;
  double t = 0;  // seconds since the board was made (host monotonic)
  int pid = 0;
  std::string prog;
  LogKind kind = LogKind::Register;
  bool failed = false;     // the device refused the transfer
  bool on_lines = false;   // I2C over the GPIO lines (else the SDK's service)
  uint8_t device = 0;      // I2C entries
  uint32_t reg = 0;
  uint32_t value = 0;
};

struct Faults {
  bool data_held_low = false;  // a device holds the data line low
  uint32_t stretch_tries = 0;  // after each acknowledge the clock is held low for this many reads
  uint32_t nack_byte = 0;      // the n-th byte after a start (1: the address) is not acknowledged
  bool counter_stopped = false;
};

struct Pin {
  bool output = false;
  bool level_set = false;   // the output level the pin would drive
  bool line = true;         // what a read of the data register gives
  bool pulled_outside = false;
};

// Makes a state file with the board's defaults: pin 8 an output at 1, pin
// 10 an input at 1, the clock chip at the host's local time (halt bit set,
// as after power-up; century-enable flag in bits 7-6 of register 3), the
// expander with every input pin high. `vcd_path` is where the lines are
// recorded. False with *err set.
bool create(const std::string& state_path, const std::string& vcd_path, std::string* err);

class Board {
 public:
  // Opens a state file; null (with *err) when it is missing or not a board.
  static std::shared_ptr<Board> open(const std::string& state_path, const std::string& vcd_path,
                                     std::string* err = nullptr);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- register bus
  uint32_t reg_read(uint32_t reg);
  void reg_write(uint32_t reg, uint32_t value);

  // ---- the SDK's I2C service: `count` bytes at register `sub` (sub_bytes 0:
  // at the device's own pointer). False when no device answers or a register
  // of the range refuses.
  bool i2c_read(uint8_t address, uint32_t sub, int sub_bytes, uint8_t* data, uint32_t count);
  bool i2c_write(uint8_t address, uint32_t sub, int sub_bytes, const uint8_t* data, uint32_t count);

  // ---- inputs
  void set_button(bool pressed);
  // The button reads pressed for the next `reads` reads of the main data
  // register, then released.
  void press_button_for_reads(uint32_t reads);
  uint32_t button_reads_left();
  // Reads of the main data register so far.
  uint64_t main_data_reads();
  // A main-bank pin (0 to 31).
  Pin pin(int n);
  // Pulls a main-bank line low from outside, or lets it go.
  void pull_line(int n, bool low);

  // ---- the write log
  uint64_t log_end();  // seq of the next entry
  std::vector<LogEntry> log_since(uint64_t seq);

  // ---- counter and faults
  uint32_t counter();
  void set_counter(uint32_t value);
  Faults faults();
  void set_faults(const Faults& f);

  // ---- devices
  bool device_present(uint8_t address);
  void set_device_present(uint8_t address, bool present);
  // Registers whose reads or writes the device refuses (bit n: register n).
  void set_register_failures(uint8_t address, uint16_t read_mask, uint16_t write_mask);
  // Every register as a read now would give it (no log entry).
  std::vector<uint8_t> device_registers(uint8_t address);
  // Sets a register as the device's own side would (no log entry): the
  // expander's input pins, the clock chip's flags.
  void set_device_register(uint8_t address, uint8_t reg, uint8_t value);
  // Sets the clock chip's time registers from a broken-down time (year 2000
  // to 2099), seconds running from now; the flags stay.
  void set_chip_time(const struct tm& t);
  // The chip's time as its registers show it now, ignoring the halt bit.
  struct tm chip_time();

  // ---- I2C lines
  int clock_pin();
  int data_pin();
  void set_i2c_pins(int clock, int data);
  // Starts the VCD again: header, both lines at time 0 being now.
  void restart_vcd();
  // Marks the present time in the VCD, so that a reader sees the last change
  // as over (a decoder tells a stop only from samples after it).
  void mark_vcd();

  struct Impl;

 private:
  explicit Board(Impl* impl);
  Impl* impl_;
};

// The board of the current box root, opened once while its state file stays
// the same; null on the box itself or in a root without a board.
std::shared_ptr<Board> of_current_root();

// The levels program `prog` (empty: any) wrote to main-bank pin `pin`'s data
// register, in order, from log entry `since` on, on the current root's board.
std::vector<int> levels_written(const std::string& prog, int pin, uint64_t since = 0);

// A log entry as one line of text (the board tool prints these).
std::string format(const LogEntry& e);

}  // namespace boardsim
