// board: works the simulated board of a box root (BOX_ROOT) by hand or from
// a test, while the box's programs run on it.
#include "boardsim.h"
#include "boxroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Runs one command against the simulated board and exits. Main checks that a box root is set,
// opens the board's state and recording under it, and then picks the command from one chain of
// tests. Many of those tests also parse the arguments into n and m, so a bad number makes the test
// fail and the chain ends in the usage text. The exit status is 0 on success, 1 when the board
// cannot be opened and 2 for wrong usage or no box root.
int usage() {
  std::fprintf(stderr,
               "usage: BOX_ROOT=<dir> board COMMAND\n"
               "  press | release            hold the reset button (GPIO 10) down, or let it go\n"
               "  press-reads N              the button reads pressed for the next N reads of the pins\n"
               "  reads                      reads of the main GPIO data register so far, then presses left\n"
               "  pins                       every main-bank pin: direction, level set, line\n"
               "  pin N                      one pin\n"
               "  pull N low|free            pull a main-bank line low from outside, or let it go\n"
               "  log [SEQ]                  the write log (from entry SEQ on)\n"
               "  log-end                    the number of the next log entry\n"
               "  chip                       the clock chip's registers and time\n"
               "  chip-set YYYY-MM-DD HH:MM:SS\n"
               "  regs DEVICE                a device's registers (e.g. 0xd0, 0x4e)\n"
               "  reg DEVICE REG VALUE       set a register from the device's side\n"
               "  buttons BYTE               the front-panel buttons on the expander's first port\n"
               "                             (bit n at 0: button n pressed; 255: none)\n"
               "  device DEVICE present|absent\n"
               "  fail DEVICE READMASK WRITEMASK   registers that refuse reads / writes (bit n: register n)\n"
               "  fault data-low on|off | stretch N | nack N | counter stop|run\n"
               "  faults                     the faults switched on\n"
               "  counter [VALUE]            the 27 MHz counter (and set it)\n"
               "  i2c-pins CLOCK DATA        the main-bank pins that carry the I2C lines\n"
               "  vcd-restart                start the lines' recording again\n"
               "  vcd-mark                   mark the present time in the recording (ends the last change)\n");
  return 2;
}

// Base 0 lets strtoul take decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. `out` is
// written only on success.
bool number(const char* text, unsigned long* out) {
  if (text == nullptr || *text == '\0') return false;
  // A successful strtoul leaves errno as it was, so an older error would otherwise look like an
  // overflow.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  // Text left over after the number, as in "12x", is refused, and so is text with no digits at
  // all.
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

// Accepts 0 to 255, so the narrowing to one byte loses nothing.
bool address(const char* text, uint8_t* out) {
  unsigned long v;
  if (!number(text, &v) || v > 0xFF) return false;
  *out = uint8_t(v);
  return true;
}

// An absent device still has its registers printed, marked as absent.
void print_registers(boardsim::Board& b, uint8_t dev) {
  auto regs = b.device_registers(dev);
  std::printf("device 0x%02x %s:", dev, b.device_present(dev) ? "present" : "absent");
  for (uint8_t r : regs) std::printf(" %02x", r);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  // Tested before the board is opened, because both of its paths are built from the root.
  if (!box::under_root()) {
    std::fprintf(stderr, "board: set BOX_ROOT to a box root\n");
    return 2;
  }
  std::string err;
  auto board = boardsim::Board::open(box::path(boardsim::kStatePath), box::path(boardsim::kVcdPath), &err);
  if (board == nullptr) {
    std::fprintf(stderr, "board: %s\n", err.c_str());
    return 1;
  }
  boardsim::Board& b = *board;
  std::string cmd = argv[1];
  // Filled by number() inside the conditions below; a branch reads them only after its own parse
  // has succeeded.
  unsigned long n = 0, m = 0;

  if (cmd == "press" || cmd == "release") {
    b.set_button(cmd == "press");
  } else if (cmd == "press-reads" && argc == 3 && number(argv[2], &n)) {
    b.press_button_for_reads(uint32_t(n));
  } else if (cmd == "reads") {
    std::printf("%llu %u\n", static_cast<unsigned long long>(b.main_data_reads()), b.button_reads_left());
  } else if (cmd == "pins" || (cmd == "pin" && argc == 3 && number(argv[2], &n) && n < 32)) {
    // One loop serves both commands: "pins" runs from 0 to 31, while "pin 10" starts and ends at
    // 10.
    int from = cmd == "pins" ? 0 : int(n), to = cmd == "pins" ? 31 : int(n);
    for (int p = from; p <= to; ++p) {
      boardsim::Pin pin = b.pin(p);
      std::printf("pin %d %s level=%d line=%d%s\n", p, pin.output ? "output" : "input", pin.level_set ? 1 : 0,
                  pin.line ? 1 : 0, pin.pulled_outside ? " pulled" : "");
    }
  } else if (cmd == "pull" && argc == 4 && number(argv[2], &n) && n < 32) {
    // Any word other than "low" lets the line go.
    b.pull_line(int(n), std::strcmp(argv[3], "low") == 0);
  } else if (cmd == "log") {
    // Parsed here and not in the branch condition, because the number is optional: without it the
    // log is printed from entry 0.
    if (argc == 3 && !number(argv[2], &n)) return usage();
    for (const auto& e : b.log_since(argc == 3 ? n : 0)) std::printf("%s\n", boardsim::format(e).c_str());
  } else if (cmd == "log-end") {
    std::printf("%llu\n", static_cast<unsigned long long>(b.log_end()));
  } else if (cmd == "chip") {
    print_registers(b, boardsim::kClockChip);
    struct tm t = b.chip_time();
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    std::printf("time %s\n", text);
  } else if (cmd == "chip-set" && argc == 4) {
    struct tm t = {};
    // The year is read in full and checked while tm_year still holds it, before it becomes an
    // offset.
    if (std::sscanf(argv[2], "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3 ||
        std::sscanf(argv[3], "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec) != 3 || t.tm_year < 2000 ||
        t.tm_year > 2099)
      return usage();
    // struct tm counts years from 1900 and months from 0, so 2024-02 becomes 124 and 1.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // timegm reads the fields as UTC, so the host's time zone does not shift them. It also carries
    // days that do not exist: 2024-02-30 becomes 1 March.
    time_t secs = timegm(&t);
    gmtime_r(&secs, &t);  // fills the day of the week
    b.set_chip_time(t);
  } else if (cmd == "regs" && argc == 3) {
    uint8_t dev;
    if (!address(argv[2], &dev)) return usage();
    print_registers(b, dev);
  } else if (cmd == "reg" && argc == 5) {
    uint8_t dev;
    unsigned long reg, value;
    // The bounds come before the casts, or register 16 or value 256 would be silently cut to fit
    // other targets or values.
    if (!address(argv[2], &dev) || !number(argv[3], &reg) || !number(argv[4], &value) || reg > 15 || value > 255)
      return usage();
    b.set_device_register(dev, uint8_t(reg), uint8_t(value));
  } else if (cmd == "buttons" && argc == 3) {
    if (!number(argv[2], &n) || n > 255) return usage();
    // Pressed buttons are 0 bits, so button 0 alone is 254 and buttons 0 and 1 together are 252.
    b.set_device_register(boardsim::kExpander, 0, uint8_t(n));
  } else if (cmd == "device" && argc == 4) {
    uint8_t dev;
    if (!address(argv[2], &dev)) return usage();
    // Any word other than "present" removes the device.
    b.set_device_present(dev, std::strcmp(argv[3], "present") == 0);
  } else if (cmd == "fail" && argc == 5) {
    uint8_t dev;
    // Each mask has 16 bits, one for each register from 0 to 15: 0x0005 selects registers 0 and 2.
    if (!address(argv[2], &dev) || !number(argv[3], &n) || !number(argv[4], &m) || n > 0xFFFF || m > 0xFFFF)
      return usage();
    b.set_register_failures(dev, uint16_t(n), uint16_t(m));
  } else if (cmd == "fault" && argc == 4) {
    // Starts from the faults already set, so changing one leaves the others as they are.
    boardsim::Faults f = b.faults();
    std::string what = argv[2], v = argv[3];
    // Any value other than "on" switches this fault off; the counter fault below likewise treats
    // anything but "stop" as run.
    if (what == "data-low") f.data_held_low = v == "on";
    else if (what == "stretch" && number(argv[3], &n)) f.stretch_tries = uint32_t(n);
    else if (what == "nack" && number(argv[3], &n)) f.nack_byte = uint32_t(n);
    else if (what == "counter") f.counter_stopped = v == "stop";
    else return usage();
    // Reached only when a fault was recognised and its number parsed.
    b.set_faults(f);
  } else if (cmd == "faults") {
    boardsim::Faults f = b.faults();
    std::printf("data-low %s\nstretch %u\nnack %u\ncounter %s\n", f.data_held_low ? "on" : "off", f.stretch_tries,
                f.nack_byte, f.counter_stopped ? "stop" : "run");
  } else if (cmd == "counter") {
    // The value is optional. When given it is set first, and the line printed afterwards is read
    // back from the board.
    if (argc == 3) {
      if (!number(argv[2], &n) || n > 0xFFFFFFFFul) return usage();
      b.set_counter(uint32_t(n));
    }
    std::printf("0x%08x\n", b.counter());
  } else if (cmd == "i2c-pins" && argc == 4 && number(argv[2], &n) && number(argv[3], &m) && n < 32 && m < 32) {
    b.set_i2c_pins(int(n), int(m));
  } else if (cmd == "vcd-restart") {
    b.restart_vcd();
  } else if (cmd == "vcd-mark") {
    b.mark_vcd();
  } else {
    return usage();
  }
  return 0;
}
