// The register module on the root's simulated board: which register word
// each GPIO call writes, the pins a bank has, the driver's absence, and the
// check line of a null pointer.
#include "boardsim.h"
#include "helper.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

namespace {

using testing_box::TestRoot;

// Opens the driver for one scope and keeps the result in opened. Declare it after the TestRoot:
// the constructor needs the root's board, and the reverse order of destruction closes the driver
// before the root goes. mum_exit also runs after a failed open, then with whatever pointers
// mum_init left.
struct Driver {
  LLAD* llad = nullptr;
  GBUS* gbus = nullptr;
  int opened = 0;
  Driver() { opened = mum_init(0, &llad, &gbus); }
  ~Driver() { mum_exit(gbus, llad); }
};

// The register words written since `since`.
std::vector<std::pair<uint32_t, uint32_t>> writes_since(uint64_t since) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // The log holds I2C transfers as well; only register words are kept, in the order they were
  // written.
  for (const auto& e : boardsim::of_current_root()->log_since(since))
    if (e.kind == boardsim::LogKind::Register) out.emplace_back(e.reg, e.value);
  return out;
}

// Flushed on both sides of the capture, so it holds the text of f and nothing printed before.
std::string printed(const std::function<void()>& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// True for the head, at least one character of line number, and the module's tail. The size test
// comes before the compare, since without it the subtraction could wrap on short output.
bool is_check_line(const std::string& out, const char* module) {
  const std::string head = "**** ASSERT failed: line ", tail = std::string(" in ") + module + "\r\n";
  return out.rfind(head, 0) == 0 && out.size() > head.size() + tail.size() &&
         out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Helper, EachGpioCallWritesOnePinsWordOrNothing) {
  TestRoot root;
  Driver d;
  ASSERT_EQ(d.opened, MUM_OK);
  enum Op { SET, DIR };
  struct Case {
    RMuint32 bank;
    int pin;
    Op op;
    int v;
    int result;
    std::optional<std::pair<uint32_t, uint32_t>> write;
  };
  // The words follow (write-enable + v) << bit. Main bank pin 8 at level 1: (0x10000 + 1) << 8 =
  // 0x1000100. Pin 20 is bit 4 of row 3: 0x10001 << 4 = 0x100010. Bank 0x40002 enables with 0x100:
  // pin 6 gives 0x101 << 6 = 0x4040. Level 5 on pin 15 has to become 1 first, or the shift would
  // also set bit 17, the write-enable of pin 1.
  const Case cases[] = {
      {GPIO_BANK_MAIN, 8, SET, 0, MUM_OK, {{0x10504, 0x1000000}}},
      {GPIO_BANK_MAIN, 8, SET, 1, MUM_OK, {{0x10504, 0x1000100}}},
      {GPIO_BANK_MAIN, 3, DIR, 1, MUM_OK, {{0x10500, 0x80008}}},
      {GPIO_BANK_MAIN, 15, SET, 5, MUM_OK, {{0x10504, 0x80008000}}},  // any level but 0 is 1
      {GPIO_BANK_MAIN, 16, DIR, 0, MUM_OK, {{0x2710C, 0x10000}}},
      {GPIO_BANK_MAIN, 20, SET, 1, MUM_OK, {{0x27110, 0x100010}}},
      {GPIO_BANK_MAIN, 31, SET, 1, MUM_OK, {{0x27110, 0x80008000}}},
      {GPIO_BANK_MAIN, 32, SET, 1, MUM_NO_SUCH_PIN, std::nullopt},
      {GPIO_BANK_MAIN, -1, DIR, 1, MUM_NO_SUCH_PIN, std::nullopt},
      {GPIO_BANK_2, 6, SET, 1, MUM_OK, {{0x6C134, 0x4040}}},
      {GPIO_BANK_2, 7, SET, 1, MUM_NO_SUCH_PIN, std::nullopt},
      {GPIO_BANK_3, 0, DIR, 1, MUM_OK, {{0x6C230, 0x101}}},
      {GPIO_BANK_3, -3, SET, 0, MUM_NO_SUCH_PIN, std::nullopt},
      {0x40004, 1, SET, 1, MUM_NO_SUCH_PIN, std::nullopt},
  };
  auto board = boardsim::of_current_root();
  for (const Case& c : cases) {
    GpioConfig_T cfg = {d.gbus, c.bank};
    // Taken just before the call, so the writes of earlier cases do not count.
    uint64_t since = board->log_end();
    int r = c.op == SET ? mum_gpioSet(&cfg, c.pin, c.v) : mum_gpioSetDir(&cfg, c.pin, c.v);
    EXPECT_EQ(r, c.result) << c.bank << " pin " << c.pin;
    auto w = writes_since(since);
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    // The whole list is compared, so a second write fails the case as much as a wrong or a missing
    // one.
    Writes want = c.write ? Writes{*c.write} : Writes{};
    EXPECT_EQ(w, want) << c.bank << " pin " << c.pin;
  }
}

TEST(Helper, ReadsGiveTheLineOfThePinsBit) {
  TestRoot root;
  Driver d;
  ASSERT_EQ(d.opened, MUM_OK);
  auto board = boardsim::of_current_root();
  GpioConfig_T cfg = {d.gbus, GPIO_BANK_MAIN};
  struct Case {
    int pin;
    bool pulled;
    int level;
  };
  // Pin 20 lives in row 3 at bit 4; the button (10) and the indicator (8)
  // start released and at 1.
  const Case cases[] = {{20, false, 1}, {20, true, 0}, {10, false, 1}, {10, true, 0}, {8, false, 1}, {4, true, 0}};
  for (const Case& c : cases) {
    board->pull_line(c.pin, c.pulled);
    int level = -1;
    EXPECT_EQ(mum_gpioGet(&cfg, c.pin, &level), MUM_OK);
    EXPECT_EQ(level, c.level) << c.pin;
    // Released again, so each case starts with its line up.
    board->pull_line(c.pin, false);
  }
  // Pin 21 is bit 5, the neighbour of pin 20 in the same data register.
  board->pull_line(21, true);
  int level = -1;
  EXPECT_EQ(mum_gpioGet(&cfg, 20, &level), MUM_OK);
  EXPECT_EQ(level, 1) << "only bit 4 of register 0x27110 counts for pin 20";
  // 7 is no possible level, so finding it unchanged proves that a failed look-up leaves *level
  // alone.
  int untouched = 7;
  EXPECT_EQ(mum_gpioGet(&cfg, 33, &untouched), MUM_NO_SUCH_PIN);
  EXPECT_EQ(untouched, 7);
}

TEST(Helper, TheDriverOpensOnlyWhereTheBoardIs) {
  {
    // Each block has its own root and driver, gone before the next block makes its own. Here there
    // is no board, so both pointers must stay null.
    rootbuilder::Options opt;
    opt.with_board = false;
    TestRoot root(opt);
    Driver d;
    EXPECT_EQ(d.opened, MUM_ERROR);
    EXPECT_EQ(d.llad, nullptr);
    EXPECT_EQ(d.gbus, nullptr);
  }
  {
    TestRoot root;
    // Written before Driver is declared, because its constructor opens the driver at once. This
    // covers the second step of mum_init, where the register bus does not open.
    std::ofstream(root.path("/etc/standin.conf"), std::ios::app) << "MRUA_FAIL=gbus\n";
    Driver d;
    EXPECT_EQ(d.opened, MUM_ERROR);
  }
}

TEST(Helper, ANullPointerPrintsTheCheckLineAndFails) {
  TestRoot root;
  Driver d;
  ASSERT_EQ(d.opened, MUM_OK);
  GpioConfig_T cfg = {d.gbus, GPIO_BANK_MAIN};
  int row = 0;
  RMuint32 count = 3;
  I2CBusDesc_T bus = {d.gbus, EMI2C_REG_BASE, 3, 4, 0, 0, 0};
  GBUS* g = nullptr;
  // mum_init gets the separate pointer g, so that the bus d has open is not overwritten. The last
  // call passes two nulls, descriptor and data.
  const std::vector<std::function<int()>> calls = {
      [&] { return mum_gpioGet(&cfg, 8, nullptr); },
      [&] { return GetGpioCfgIndex(nullptr, &row, 8); },
      [&] { return GetGpioCfgIndex(&cfg, nullptr, 8); },
      [&] { return mum_gpioSet(nullptr, 8, 1); },
      [&] { return mum_init(0, nullptr, &g); },
      [&] { return I2Cal_Read(&bus, 0xD1, nullptr, &count); },
      [&] { return I2Cal_Write_Subaddress(nullptr, 0xD0, 1, nullptr, &count); },
  };
  auto board = boardsim::of_current_root();
  for (size_t i = 0; i < calls.size(); ++i) {
    uint64_t since = board->log_end();
    int r = 0;
    std::string out = printed([&] { r = calls[i](); });
    EXPECT_EQ(r, MUM_ERROR) << i;
    // The I2C wrappers must name this module too, which shows that they check their pointers
    // themselves before the bit-banged module is reached.
    EXPECT_TRUE(is_check_line(out, "../helper/helper.c")) << i << ": " << out;
    EXPECT_TRUE(writes_since(since).empty()) << i;
  }
  EXPECT_EQ(count, 0u) << "a refused transfer moved nothing";
}

TEST(Helper, TheI2CWrappersFormBothAddressesFromTheDevice) {
  TestRoot root;
  Driver d;
  ASSERT_EQ(d.opened, MUM_OK);
  auto board = boardsim::of_current_root();
  board->set_device_register(boardsim::kClockChip, 8, 0x5A);
  // Addresses in the descriptor that name nothing: the wrappers replace them.
  I2CBusDesc_T bus = {d.gbus, EMI2C_REG_BASE, 3, 4, 0, 0x10, 0x11};
  RMuint8 byte = 0;
  RMuint32 count = 1;
  // The device is given here with bit 0 set and further down as 0xD0; both reach the same chip,
  // since the wrapper forms the write and the read address itself.
  EXPECT_EQ(I2Cal_Read_Subaddress(&bus, 0xD1, 8, &byte, &count), MUM_OK);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(count, 1u);
  RMuint8 two[2] = {0x21, 0x22};
  count = 2;
  EXPECT_EQ(I2Cal_Write_Subaddress(&bus, 0xD1, 8, two, &count), MUM_OK);
  // Register 9 holds the second byte, so the write went on from register 8 for the full count of
  // 2.
  EXPECT_EQ(board->device_registers(boardsim::kClockChip)[9], 0x22);
  // No sub-address: a write sets the chip's pointer, a read goes on from it.
  RMuint8 pointer = 8;
  count = 1;
  // One byte and no data: it only moves the chip's pointer to 8. The read must follow directly, as
  // another transfer would move the pointer on.
  EXPECT_EQ(I2Cal_Write(&bus, 0xD0, &pointer, &count), MUM_OK);
  count = 2;
  EXPECT_EQ(I2Cal_Read(&bus, 0xD1, two, &count), MUM_OK);
  EXPECT_EQ(two[0], 0x21);
  EXPECT_EQ(two[1], 0x22);
  // Nothing at 0xA0: the count is set to 0 and the result is 9.
  count = 2;
  EXPECT_EQ(I2Cal_Read_Subaddress(&bus, 0xA1, 8, two, &count), MUM_ERROR);
  EXPECT_EQ(count, 0u);
  // The entries that are not register words must all name the clock chip; the failed try at 0xA1
  // may leave none for another device.
  for (const auto& e : board->log_since(0)) {
    if (e.kind != boardsim::LogKind::Register) {
      EXPECT_EQ(e.device, boardsim::kClockChip) << boardsim::format(e);
    }
  }
}

}  // namespace
