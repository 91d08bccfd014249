// The board simulator: one state file that several openers (processes)
// share, the GPIO write-enable rule and line levels, the 27 MHz counter, the
// write log, and the clock chip's registers on the SDK's I2C service.
#include "boardsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test runs on a board of its own: SetUp makes a temporary directory, creates the state file
// in it and opens it as board_, and TearDown removes it all. The tests act on the board through
// register and I2C calls or through setters that play the outside world, such as a button press or
// a fault. They then check the effect by reading registers, pins, the write log or the dump file.
// All state lives behind the two paths, so a second opener given the same paths works on the same
// board.
class BoardSim : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/boardsim-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string err;
    ASSERT_TRUE(boardsim::create(state(), vcd(), &err)) << err;
    board_ = boardsim::Board::open(state(), vcd(), &err);
    ASSERT_NE(board_, nullptr) << err;
  }
  void TearDown() override {
    // The board is let go before its files are unlinked, and both files must be gone before rmdir,
    // which removes only an empty directory.
    board_.reset();
    unlink(state().c_str());
    unlink(vcd().c_str());
    rmdir(dir_.c_str());
  }
  std::string state() const { return dir_ + "/state"; }
  std::string vcd() const { return dir_ + "/i2c.vcd"; }
  uint8_t chip(int reg) {
    uint8_t v = 0;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; a refused read is
    // still recorded as a failure.
    EXPECT_TRUE(board_->i2c_read(boardsim::kClockChip, uint32_t(reg), 1, &v, 1));
    return v;
  }

  std::string dir_;
  std::shared_ptr<boardsim::Board> board_;
};

TEST_F(BoardSim, StartsWithTheBoardsDefaults) {
  auto indicator = board_->pin(boardsim::kIndicatorPin);
  EXPECT_TRUE(indicator.output);
  EXPECT_TRUE(indicator.line);
  auto button = board_->pin(boardsim::kButtonPin);
  EXPECT_FALSE(button.output);
  // The button pulls its line low when pressed, so a high line means released.
  EXPECT_TRUE(button.line);
  // The chip at the host's local time, halted as after power-up.
  time_t host = time(nullptr);
  struct tm lt;
  localtime_r(&host, &lt);
  struct tm c = board_->chip_time();
  // timegm treats both broken-down times as UTC, so the time zone cancels out and only the clock
  // readings are compared. Two seconds cover the gap between taking them.
  EXPECT_LE(std::llabs(static_cast<long long>(timegm(&c) - timegm(&lt))), 2);
  auto regs = board_->device_registers(boardsim::kClockChip);
  ASSERT_EQ(regs.size(), 16u);
  // Bit 0x40 of register 0x0C is the halt flag; the time registers stay frozen until it is
  // cleared.
  EXPECT_EQ(regs[0x0C] & 0x40, 0x40);
  EXPECT_EQ(regs[3] & 0xC0, 0x80);
  EXPECT_TRUE(board_->device_present(boardsim::kExpander));
  EXPECT_EQ(board_->device_registers(boardsim::kExpander)[0], 0xFF);
  // Looking at pins, chip time and device registers through these calls adds nothing to the log.
  EXPECT_EQ(board_->log_end(), 0u);
}

TEST_F(BoardSim, WritesSetOnlyTheEnabledPinsAndReadsGiveTheLines) {
  // The upper half of a written value enables pins and the lower half gives their levels. For
  // 0x1000000, bit 24 enables pin 8 and bit 8 is 0, so pin 8 goes low and the bank reads 0xFEFF.
  // In the small banks the enable bits start at bit 8.
  struct Case {
    uint32_t reg, value;
    uint32_t read_reg, want;  // the data register afterwards
  };
  // The rows run in order on one board and build on each other: 0x0106 in the fourth holds pins 1
  // and 2, just made outputs, plus pin 8, an output from the start.
  const Case cases[] = {
      {0x10504, 0x1000000, 0x10504, 0xFEFF},  // pin 8 low; every other line high
      {0x10504, 0x0000100, 0x10504, 0xFEFF},  // no write-enable bit: nothing changes
      {0x10504, 0x1000100, 0x10504, 0xFFFF},
      {0x10500, 0x00060006, 0x10500, 0x0106},  // pins 1 and 2 outputs (driving 0)
      {0x10504, 0x00060002, 0x10504, 0xFFFB},  // pin 1 at 1, pin 2 at 0
      {0x2710C, 0x00100010, 0x27110, 0xFFEF},  // pin 20 an output, driving 0
      {0x27110, 0x00100010, 0x27110, 0xFFFF},
      {0x6C130, 0x0101, 0x6C134, 0x7E},        // the small banks have 7 pins
      {0x6C134, 0x0101, 0x6C134, 0x7F},
  };
  for (const Case& c : cases) {
    board_->reg_write(c.reg, c.value);
    EXPECT_EQ(board_->reg_read(c.read_reg), c.want) << std::hex << c.reg << " " << c.value;
  }
  board_->set_button(true);
  EXPECT_EQ(board_->reg_read(0x10504) & 0x400, 0u);
  board_->set_button(false);
  // The press is counted in reads of the data register, not in time: two reads see bit 0x400 low
  // and the third sees it high again.
  board_->press_button_for_reads(2);
  uint64_t reads = board_->main_data_reads();
  EXPECT_EQ(board_->reg_read(0x10504) & 0x400, 0u);
  EXPECT_EQ(board_->reg_read(0x10504) & 0x400, 0u);
  EXPECT_EQ(board_->reg_read(0x10504) & 0x400, 0x400u);
  EXPECT_EQ(board_->main_data_reads(), reads + 3);
  // This address is none of the GPIO registers, and it simply keeps what was written.
  board_->reg_write(0x12345, 77);
  EXPECT_EQ(board_->reg_read(0x12345), 77u);
}

TEST_F(BoardSim, TheCounterRuns27TicksAMicrosecondAndStopsWhenTold) {
  uint32_t a = board_->reg_read(boardsim::kCounterRegister);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t b = board_->reg_read(boardsim::kCounterRegister);
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  // Sleeping lasts at least 20 ms, which is 540000 ticks, or 534600 with the 1% allowance. The
  // upper bound uses measured time, since the sleep may run long.
  EXPECT_GE(double(b - a), 27 * 20000.0 * 0.99);
  EXPECT_LE(double(b - a), 27 * us * 1.01);
  // Sixteen ticks before the 32-bit wrap, passed in under a microsecond. Unsigned subtraction
  // still gives the elapsed ticks, and the bound allows 100 ms.
  board_->set_counter(0xFFFFFFF0u);
  EXPECT_LT(board_->counter() - 0xFFFFFFF0u, 27u * 100000u);
  boardsim::Faults f;
  f.counter_stopped = true;
  board_->set_faults(f);
  uint32_t frozen = board_->counter();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(board_->reg_read(boardsim::kCounterRegister), frozen);
  board_->set_faults(boardsim::Faults{});
  // A counter that fell back below the frozen value would show up here as a huge unsigned
  // difference.
  EXPECT_LT(board_->counter() - frozen, 27u * 100000u) << "runs on from where it stood";
}

TEST_F(BoardSim, EveryOpenerSharesTheBoardAndItsLog) {
  pid_t child = fork();
  if (child == 0) {
    auto b = boardsim::Board::open(state(), vcd());
    if (b == nullptr) _exit(2);
    b->reg_write(0x10504, 0x1000000);  // the indicator off
    b->set_button(true);
    // _exit keeps the child from returning into the test runner, where its own TearDown would
    // delete the files the parent still uses.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The wait also puts the child's writes before the checks below; status 2 would mean it could
  // not open the board.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(board_->pin(boardsim::kIndicatorPin).line);
  EXPECT_FALSE(board_->pin(boardsim::kButtonPin).line);
  auto log = board_->log_since(0);
  // Only the register write is logged; the button press changes a line but leaves no entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].pid, child);
  EXPECT_EQ(log[0].reg, 0x10504u);
  EXPECT_EQ(log[0].value, 0x1000000u);
  EXPECT_EQ(log[0].kind, boardsim::LogKind::Register);

  // The log keeps the latest entries when it goes round.
  for (uint32_t i = 0; i < 9000; ++i) board_->reg_write(0x20000, i);
  EXPECT_EQ(board_->log_end(), 9001u);
  auto tail = board_->log_since(0);
  // The log holds 8192 entries and numbers them from 0. Of 9001 entries the oldest left is
  // therefore 809 and the newest 9000, so asking from 9000 gives exactly one.
  ASSERT_EQ(tail.size(), 8192u);
  EXPECT_EQ(tail.back().value, 8999u);
  EXPECT_EQ(tail.front().seq, 9001u - 8192u);
  EXPECT_EQ(board_->log_since(9000).size(), 1u);
}

TEST_F(BoardSim, TheClockChipKeepsTimeFromWhenItWasSet) {
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 31 December 2013, one second before
  // midnight. tm_wday 2 is a Tuesday; the chip counts weekdays from 1, hence 4 for the Wednesday
  // that follows.
  t.tm_year = 113, t.tm_mon = 11, t.tm_mday = 31, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 59, t.tm_wday = 2;
  board_->set_chip_time(t);
  const uint8_t hundredths = 0x99;
  // The registers are BCD, so 0x99 is 99 hundredths and the new year is 10 ms away, well within
  // the sleep.
  ASSERT_TRUE(board_->i2c_write(boardsim::kClockChip, 0, 1, &hundredths, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Halted (as after power-up): the registers show the time when it was set.
  EXPECT_EQ(chip(1), 0x59);
  EXPECT_EQ(chip(7), 0x13);
  const uint8_t run = 0x00;
  // Clearing the halt bit lets the registers catch up with the time that ran on behind them.
  ASSERT_TRUE(board_->i2c_write(boardsim::kClockChip, 0x0C, 1, &run, 1));
  // 23:59:59.99 moved on into the new year; the weekday counted the midnight.
  EXPECT_EQ(chip(1), 0x00);
  EXPECT_EQ(chip(2), 0x00);
  EXPECT_EQ(chip(3), 0x80) << "midnight, with the century-enable flag kept";
  EXPECT_EQ(chip(4), 4);
  EXPECT_EQ(chip(5), 0x01);
  EXPECT_EQ(chip(6), 0x01);
  EXPECT_EQ(chip(7), 0x14);
  // The stop bit freezes it.
  const uint8_t stopped = 0x80 | 0x30;
  ASSERT_TRUE(board_->i2c_write(boardsim::kClockChip, 1, 1, &stopped, 1));
  uint8_t h0 = chip(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A running clock would have moved on about three hundredths in 30 ms.
  EXPECT_EQ(chip(0), h0);
  EXPECT_EQ(chip(1), 0xB0);
}

TEST_F(BoardSim, DevicesRefuseWhatTheyAreToldToRefuse) {
  // Bit n of a mask stands for register n; the first mask refuses reads and the second writes, so
  // register 3 can't be read and register 5 can't be written.
  board_->set_register_failures(boardsim::kClockChip, 1u << 3, 1u << 5);
  uint8_t v = 0;
  EXPECT_FALSE(board_->i2c_read(boardsim::kClockChip, 3, 1, &v, 1));
  EXPECT_TRUE(board_->i2c_read(boardsim::kClockChip, 2, 1, &v, 1));
  uint8_t three[3] = {};
  EXPECT_FALSE(board_->i2c_read(boardsim::kClockChip, 1, 1, three, 3)) << "a range holding register 3";
  const uint8_t w = 0x12;
  EXPECT_FALSE(board_->i2c_write(boardsim::kClockChip, 5, 1, &w, 1));
  EXPECT_TRUE(board_->i2c_write(boardsim::kClockChip, 6, 1, &w, 1));
  auto log = board_->log_since(0);
  // Refused transfers are logged as well, one entry for each of the five calls, so log[3] is the
  // refused write to register 5.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log[0].failed);
  EXPECT_EQ(log[0].reg, 3u);
  EXPECT_FALSE(log[1].failed);
  EXPECT_EQ(boardsim::format(log[3]).substr(boardsim::format(log[3]).find(" i2c")), " i2c-write 0xd0 5 0x12 refused");

  board_->set_device_present(boardsim::kExpander, false);
  EXPECT_FALSE(board_->i2c_write(boardsim::kExpander, 6, 1, &w, 1));
  board_->set_device_present(boardsim::kExpander, true);
  EXPECT_TRUE(board_->i2c_write(boardsim::kExpander, 6, 1, &w, 1));
  EXPECT_FALSE(board_->i2c_read(0xA0, 0, 1, &v, 1)) << "nothing at 0xA0";
  // The expander's input register follows its pins, not writes.
  board_->set_device_register(boardsim::kExpander, 0, 0xF7);
  const uint8_t ignored = 0x00;
  // The write is acknowledged but has no effect, so the read below still finds 0xF7.
  EXPECT_TRUE(board_->i2c_write(boardsim::kExpander, 0, 1, &ignored, 1));
  EXPECT_TRUE(board_->i2c_read(boardsim::kExpander, 0, 1, &v, 1));
  EXPECT_EQ(v, 0xF7);
}

TEST_F(BoardSim, TheLinesAreRecordedAsAValueChangeDump) {
  board_->set_faults(boardsim::Faults{true, 0, 0, false});  // data held low
  board_->reg_write(0x10500, 0x00080008);                    // the clock pin (3) driven...
  board_->reg_write(0x10504, 0x00080000);                    // ...low
  board_->mark_vcd();
  std::ifstream f(vcd());
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  EXPECT_EQ(text.find("$timescale 1ns $end"), text.find("$timescale"));
  EXPECT_NE(text.find("$var wire 1 ! scl $end"), std::string::npos);
  EXPECT_NE(text.find("$var wire 1 \" sda $end"), std::string::npos);
  // Both lines start high at time 0; in the dump ! stands for scl and the double quote for sda.
  size_t head = text.find("$enddefinitions $end\n#0\n1!\n1\"\n");
  ASSERT_NE(head, std::string::npos) << text;
  // Data falls, then the clock, then the mark; times only grow.
  std::istringstream rest(text.substr(head + 31));
  std::vector<std::string> lines;
  for (std::string l; std::getline(rest, l);) lines.push_back(l);
  // Two changes with a time line each, and the bare time line of the mark, make five.
  ASSERT_EQ(lines.size(), 5u) << text;
  EXPECT_EQ(lines[1], "0\"");
  EXPECT_EQ(lines[3], "0!");
  long long t1 = std::atoll(lines[0].c_str() + 1), t2 = std::atoll(lines[2].c_str() + 1),
            t3 = std::atoll(lines[4].c_str() + 1);
  EXPECT_LT(0, t1);
  EXPECT_LT(t1, t2);
  EXPECT_LT(t2, t3);
}

}  // namespace
