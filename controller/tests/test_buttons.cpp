// The front-panel buttons on the root's simulated port expander (0x4E):
// what each input byte reads as, and the set-up's failures.
#include "boardsim.h"
#include "buttons.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using testing_box::TestRoot;

// Runs f once and returns what it wrote to one of the two streams. Flushing before the capture
// keeps earlier buffered text out of the result, and flushing after it brings in the last of f's
// own.
std::string printed(const std::function<void()>& f, bool errors = false) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (errors) testing::internal::CaptureStderr();
  else testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  std::fflush(stderr);
  return errors ? testing::internal::GetCapturedStderr() : testing::internal::GetCapturedStdout();
}

TEST(Buttons, EachInputByteReadsAsOneButtonOrNone) {
  TestRoot root;
  auto board = boardsim::of_current_root();
  ASSERT_NE(board, nullptr);
  // Marks the log's present end, so that only register writes made by Init_Button count below.
  uint64_t since = board->log_end();
  std::string out;
  // A value that no routine here is expected to return, so a result left unassigned would show.
  int r = -9;
  out = printed([&] { r = Init_Button(); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out, "write data --> 255\n");
  bool configured = false;
  for (const auto& e : board->log_since(since))
    if (e.kind == boardsim::LogKind::I2CWrite && e.device == 0x4E && e.reg == 6 && e.value == 255 && !e.failed)
      configured = true;
  EXPECT_TRUE(configured) << "255 into the configuration register";

  struct Case {
    uint8_t pins;
    int result;
  };
  const Case cases[] = {
      {255, 1},                                                       // no button
      {252, 1},                                                       // two
      {127, 1},                                                       // only pin 7
      {247, 0}, {254, 0}, {253, 0}, {251, 0}, {239, 0}, {223, 0}, {191, 0},  // one of pins 0-6
      {0, 1}, {119, 1},                                               // pin 7 low with another
  };
  // A low pin is a pressed button. 247 is 0xF7, only pin 3 low, and gives 0; 252 has pins 0 and 1
  // low and gives 1; 119 is 0x77, pins 3 and 7 low, and also gives 1. The byte is handed back in
  // both cases.
  for (const Case& c : cases) {
    board->set_device_register(boardsim::kExpander, 0, c.pins);
    RMuint8 byte = 0;
    EXPECT_EQ(Get_Button(&byte), c.result) << int(c.pins);
    EXPECT_EQ(byte, c.pins);
  }
  EXPECT_EQ(Get_Button(nullptr), 1) << "no room for the byte: only the result";

  // The masks have one bit per register, reads first and writes second: here reads of register 0
  // fail. The preset 7 must survive, as a failed read leaves the caller's byte alone.
  board->set_register_failures(boardsim::kExpander, 1u << 0, 0);
  RMuint8 byte = 7;
  out = printed([&] { r = Get_Button(&byte); });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(byte, 7);
  EXPECT_EQ(out, "Cannot read from device\n");

  out = printed([&] { Close_Button(); });
  EXPECT_EQ(out, "I2C exited\n");
  EXPECT_EQ(pRUA, nullptr);
  out = printed([&] { r = Get_Button(&byte); });
  EXPECT_EQ(r, -1) << "after Close_Button";
}

TEST(Buttons, SetUpFailures) {
  TestRoot root;
  auto board = boardsim::of_current_root();
  std::string out;
  int r = -9;
  // No button routine has run yet: no instance to read through.
  RMuint8 byte = 0;
  out = printed([&] { r = Get_Button(&byte); });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(out, "Cannot read from device\n");

  // Two different failures must both give 0: first the device does not answer at all, then it is
  // present but its register 6 refuses the write.
  board->set_device_present(boardsim::kExpander, false);
  out = printed([&] { r = Init_Button(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "Cannot write from device 0x4e\n");
  board->set_device_present(boardsim::kExpander, true);
  board->set_register_failures(boardsim::kExpander, 0, 1u << 6);
  EXPECT_EQ(Init_Button(), 0) << "the configuration register refuses the write";
  board->set_register_failures(boardsim::kExpander, 0, 0);
  // A second set-up replaces the first instance (the sanitizer build sees
  // a first one left behind as a leak).
  EXPECT_EQ(Init_Button(), 1);
  EXPECT_EQ(Init_Button(), 1);
  EXPECT_NE(pRUA, nullptr);
  Close_Button();

  // The setting goes into this test root's own file, and only after the successful set-ups above,
  // which need an instance.
  std::ofstream(root.path("/etc/standin.conf"), std::ios::app) << "MRUA_FAIL=instance\n";
  out = printed([&] { r = Init_Button(); }, true);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(out, "Could not create RUA instance\n");
  EXPECT_EQ(pRUA, nullptr);
  // Closing without an instance must still work and print its line.
  out = printed([&] { Close_Button(); });
  EXPECT_EQ(out, "I2C exited\n");
}

}  // namespace
