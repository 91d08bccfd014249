// The bit-banged I2C master against the root's simulated board: transfers
// to the clock chip, the faults a device can show on the lines, and the
// counter the delays are timed on.
#include "boardsim.h"
#include "emi2c.h"
#include "helper.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using testing_box::TestRoot;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class Emi2c : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running; TearDown runs all the same.
  void SetUp() override {
    ASSERT_EQ(mum_init(0, &llad_, &gbus_), MUM_OK);
    board_ = boardsim::of_current_root();
    ASSERT_NE(board_, nullptr);
    // Timing 0 adds no extra delay. The last two values are the chip's write and read address,
    // which differ in bit 0.
    desc_ = {gbus_, EMI2C_REG_BASE, boardsim::kDefaultClockPin, boardsim::kDefaultDataPin, 0, 0xD0, 0xD1};
  }
  void TearDown() override { mum_exit(gbus_, llad_); }

  // Value changes in the VCD after its header.
  std::string vcd_changes() {
    std::ifstream f(root_.path(boardsim::kVcdPath));
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    // The search goes on 3 characters later, past "#0\n" itself, to the next timestamp. No later
    // timestamp means that no line moved, and the result is empty.
    size_t at = text.find("#0\n");
    at = text.find('#', at + 3);
    return at == std::string::npos ? std::string() : text.substr(at);
  }
  // Idle means both lines high with neither pin an output: the master has let go of the lines and
  // does not merely drive them to 1.
  bool bus_idle() {
    return board_->pin(boardsim::kDefaultClockPin).line && board_->pin(boardsim::kDefaultDataPin).line &&
           !board_->pin(boardsim::kDefaultClockPin).output && !board_->pin(boardsim::kDefaultDataPin).output;
  }
  // The first flush keeps text buffered earlier out of the capture; the second brings the text of
  // f into it.
  std::string printed(const std::function<void()>& f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // Declared first, so the root exists before SetUp opens the driver in it and is destroyed after
  // the other members.
  TestRoot root_;
  LLAD* llad_ = nullptr;
  GBUS* gbus_ = nullptr;
  std::shared_ptr<boardsim::Board> board_;
  I2CBusDesc_T desc_{};
};

TEST_F(Emi2c, ReadsAndWritesTheClockChip) {
  board_->set_device_register(boardsim::kClockChip, 8, 0x11);
  board_->set_device_register(boardsim::kClockChip, 9, 0x22);
  board_->set_device_register(boardsim::kClockChip, 10, 0x33);
  RMuint8 buf[3] = {};
  EXPECT_EQ(I2C_Read(&desc_, 8, buf, 3), 6);
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(buf[1], 0x22);
  EXPECT_EQ(buf[2], 0x33);
  EXPECT_TRUE(bus_idle());

  const RMuint8 bytes[2] = {0x44, 0x55};
  EXPECT_EQ(I2C_Write(&desc_, 14, bytes, 2), 6);
  auto regs = board_->device_registers(boardsim::kClockChip);
  EXPECT_EQ(regs[14], 0x44);
  EXPECT_EQ(regs[15], 0x55);
  RMuint8 two[2] = {};
  // The chip has 8-bit register numbers, so of the word 0x0E00 it takes 0x0E as the register and
  // 0x00 as a data byte. The transfer still succeeds, as every byte is acknowledged.
  EXPECT_EQ(I2C_Read_16bit(&desc_, 0x0E00, two, 1), 6) << "the chip takes the low byte as data";
  EXPECT_TRUE(bus_idle());

  // The log says which registers went over the lines, in order.
  std::vector<std::string> seen;
  // Keeps the I2C entries that went over the lines and cuts off what format puts before " i2c", so
  // the comparisons below see only the transfer.
  for (const auto& e : board_->log_since(0))
    if (e.kind != boardsim::LogKind::Register && e.on_lines) seen.push_back(boardsim::format(e).substr(boardsim::format(e).find(" i2c")));
  // Three bytes read and two written make at least five entries: 0 to 2 are the reads of registers
  // 8 to 10, 3 and 4 the writes. The 16-bit read may add more, hence no exact count.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], " i2c-read 0xd0 8 0x11 ok lines");
  EXPECT_EQ(seen[3], " i2c-write 0xd0 14 0x44 ok lines");
  EXPECT_EQ(seen[4], " i2c-write 0xd0 15 0x55 ok lines");
}

TEST_F(Emi2c, DeviceFaultsOnTheLines) {
  struct Case {
    const char* what;
    boardsim::Faults faults;
    int result;
    bool lines_moved;
  };
  // nack counts the bytes of a transfer from 1, the address being 1 and the register 2; 0 refuses
  // none.
  auto faults = [](bool low, uint32_t stretch, uint32_t nack) {
    boardsim::Faults f;
    f.data_held_low = low;
    f.stretch_tries = stretch;
    f.nack_byte = nack;
    return f;
  };
  const Case cases[] = {
      {"data held low: the start fails and the bus is not touched", faults(true, 0, 0), 9, false},
      {"clock stretched 20 tries after each acknowledge", faults(false, 20, 0), 6, true},
      {"clock stretched 30 tries: more than 25", faults(false, 30, 0), 9, true},
      {"the address not acknowledged", faults(false, 0, 1), 9, true},
      {"the register not acknowledged", faults(false, 0, 2), 9, true},
  };
  for (const Case& c : cases) {
    board_->set_faults(c.faults);
    // The waveform starts anew after the fault is set, so what vcd_changes finds belongs to this
    // transfer.
    board_->restart_vcd();
    RMuint8 buf[3] = {};
    EXPECT_EQ(I2C_Read(&desc_, 0x0C, buf, 3), c.result) << c.what;
    EXPECT_EQ(!vcd_changes().empty(), c.lines_moved) << c.what;
    // The fault is lifted before the idle check: a data line held low by the device would read low
    // even after the master had released it.
    board_->set_faults(boardsim::Faults{});
    EXPECT_TRUE(bus_idle()) << c.what;
  }
  // The second of two data bytes not acknowledged: the first is kept, the
  // transfer stops and fails.
  board_->set_faults(faults(false, 0, 4));
  // Counted over the whole transfer: address 1, register 2, 0x66 is 3 and 0x77 is 4. Register 10
  // is therefore written and register 11 is not.
  const RMuint8 bytes[2] = {0x66, 0x77};
  EXPECT_EQ(I2C_Write(&desc_, 10, bytes, 2), 9);
  auto regs = board_->device_registers(boardsim::kClockChip);
  EXPECT_EQ(regs[10], 0x66);
  EXPECT_NE(regs[11], 0x77);
  board_->set_faults(boardsim::Faults{});
  EXPECT_TRUE(bus_idle());
}

TEST_F(Emi2c, DelaysCountTheCounterUnsignedAndGiveUpWhenItStandsStill) {
  EmI2CBus bus = emi2c_bus_of(&desc_);
  // Across the counter's wrap.
  board_->set_counter(0xFFFFFF00u);
  // The counter starts 256 ticks before its wrap. At 27 MHz, 200 us are 5400 ticks, so the wait
  // ends near 5144, past the wrap. Only an unsigned difference measures that right; comparing
  // against an end value would go wrong here. The check below 0x10000 leaves about 2 ms for the
  // test's own steps.
  auto t0 = Clock::now();
  EXPECT_EQ(em_udelay(&bus, 200), 6);
  double took = since(t0);
  EXPECT_GE(took, 200e-6);
  EXPECT_LT(took, 0.1);
  EXPECT_LT(board_->counter(), 0x10000u) << "the counter wrapped";
  // The descriptor's extra delay is added to every wait.
  I2CBusDesc_T slow = desc_;
  // Timing counts in microseconds: the wait of 1 becomes 101, the lower bound checked below.
  slow.Timing = 100;
  EmI2CBus slow_bus = emi2c_bus_of(&slow);
  t0 = Clock::now();
  EXPECT_EQ(em_udelay(&slow_bus, 1), 6);
  EXPECT_GE(since(t0), 101e-6);

  boardsim::Faults f;
  f.counter_stopped = true;
  board_->set_faults(f);
  // With the counter stopped, only another clock can bound the wait. The test expects em_udelay to
  // hold on for at least 10 ms before it gives up with -1.
  t0 = Clock::now();
  int r = 0;
  std::string out = printed([&] { r = em_udelay(&bus, 5); });
  took = since(t0);
  EXPECT_EQ(r, -1);
  EXPECT_GE(took, 0.010);
  EXPECT_LT(took, 0.2);
  EXPECT_NE(out.find("em_udelay: the 27 MHz counter stands still"), std::string::npos) << out;
  // A whole transfer on a stopped counter fails within the same bound.
  RMuint8 buf[3];
  // The -1 of the delay comes out of I2C_Read as 9. The bound also shows that the transfer stops
  // early: three addressing bytes and three data bytes are 54 clocked bits, and at 10 ms for even
  // one wait per bit they would take over half a second.
  t0 = Clock::now();
  out = printed([&] { r = I2C_Read(&desc_, 0x0C, buf, 3); });
  EXPECT_EQ(r, 9);
  EXPECT_LT(since(t0), 0.2);
  board_->set_faults(boardsim::Faults{});
  EXPECT_TRUE(bus_idle());
}

TEST_F(Emi2c, ABusItCannotWorkFailsWithTheCheckLine) {
  const std::string line = "**** ASSERT failed: line ";
  const std::string module = " in ../emi2c/emi2c.c\r\n";
  RMuint8 buf[2];
  I2CBusDesc_T high_pins = desc_;
  high_pins.PioClock = 16;  // beyond the main bank's first register word
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
  };
  // The I2C_ transfers report a failed check as 9, the emi2c_ routines below them as -1.
  const Case cases[] = {
      {"no descriptor", [&] { return I2C_Read(nullptr, 1, buf, 1); }, 9},
      {"no buffer", [&] { return I2C_Read_NoSubAddr(&desc_, nullptr, 1); }, 9},
      {"a clock pin past 15", [&] { return I2C_Write(&high_pins, 1, buf, 1); }, 9},
      {"no bus state", [] { return emi2c_start(nullptr); }, -1},
      {"no acknowledge room", [&] { EmI2CBus b = emi2c_bus_of(&desc_); return emi2c_sendbyte(&b, 1, nullptr); }, -1},
  };
  for (const Case& c : cases) {
    uint64_t before = board_->log_end();
    int r = 0;
    std::string out = printed([&] { r = c.call(); });
    EXPECT_EQ(r, c.result) << c.what;
    // rfind from position 0 is a starts-with test. The line number that follows is not compared,
    // so edits to the module do not break the test.
    EXPECT_EQ(out.rfind(line, 0), 0u) << c.what << ": " << out;
    EXPECT_NE(out.find(module), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(board_->log_end(), before) << c.what << ": no register written";
  }
  // A check that does not stop the routine: a read address with bit 0 clear.
  I2CBusDesc_T wrong = desc_;
  // The chip sees a write and does not drive the data line, so the master samples eight 1 bits.
  wrong.RdAddr = 0xD0;
  int r = 0;
  std::string out = printed([&] { r = I2C_Read_NoSubAddr(&wrong, buf, 1); });
  EXPECT_EQ(out.rfind(line, 0), 0u) << out;
  EXPECT_EQ(r, 6) << "the chip takes 0xD0 as a write and the master reads the released line";
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_TRUE(bus_idle());
}

}  // namespace
