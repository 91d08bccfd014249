// The remote control: the code table, the keys in every mode, the shift
// pairs and the menu timeout.
#include "boxclock.h"
#include "boxqueue.h"
#include "controller_fixture.h"
#include "launcher.h"
#include "namedvalues.h"
#include "queues.h"
#include "remote.h"
#include "senders.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using testing_box::TestRoot;

// The remote's table, written out again here from the key list.
const std::pair<uint32_t, uint32_t> kTable[] = {
    {1, 0xAA55FB04},  {2, 0xEF10FB04},  {3, 0xA45BFB04},  {4, 0xA659FB04},  {5, 0xE718FB04},  {6, 0xA55AFB04},
    {7, 0xA758FB04},  {8, 0xEB14FB04},  {9, 0xA956FB04},  {10, 0xAB54FB04}, {11, 0xED12FB04}, {14, 0xE41BFB04},
    {15, 0xE51AFB04}, {18, 0xE619FB04}, {19, 0xB24DFB04}, {20, 0xB748FB04}, {21, 0xF30CFB04}, {22, 0xF10EFB04},
    {23, 0xB34CFB04}, {24, 0xF00FFB04}, {25, 0xB14EFB04}, {30, 0xF20DFB04}, {31, 0xB54AFB04}, {32, 0xE817FB04},
    {34, 0xF609FB04}, {35, 0xA857FB04}, {36, 0xFFF00001}, {37, 0xFFF00005}, {38, 0xFFF00004}, {39, 0xFFF00003},
    {40, 0xFFF00002}, {41, 0xFFF00006}, {42, 0xFFF00007}, {48, 0xB44BFB04}, {51, 0xF50AFB04}, {52, 0xF807FB04},
};

// A key missing from the table gives 0, which spIRmap maps to no key, so a mistyped key number in
// a test would be dropped without a message.
uint32_t raw_of(uint32_t key) {
  for (const auto& e : kTable)
    if (e.first == key) return e.second;
  return 0;
}

TEST(IrMap, EveryCodeOfTheTableAndNothingElse) {
  for (const auto& e : kTable) EXPECT_EQ(spIRmap(e.second), e.first) << std::hex << e.second;
  // Neighbours of real codes, the bare address, the other byte order.
  for (uint32_t raw : {0u, 0xFFFFFFFFu, 0xAA55FB05u, 0x0000FB04u, 0x04FB55AAu, 0xFFF00000u, 0xFFF00008u})
    EXPECT_EQ(spIRmap(raw), 0u) << std::hex << raw;
}

// Drives one Remote object through on_code() and on_idle(). Tests choose the mode by setting
// Adv_State, then look at three outlets: forwarded keys, commands to the front end and printed
// text. Reading an outlet empties it, so each check covers only what happened since the one
// before.
class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    nv::clear_all();
    option_language = 0;
    // Idle time passes only when a test calls advance(), so the timeout can be approached to a
    // tenth of a second.
    boxclock::set_manual(1766300000.0);
    remote_ = std::make_unique<remote::Remote>();
    output_.start();
  }
  void TearDown() override {
    output_.finish(HasFailure());
    // The Remote is destroyed while the root it worked in still exists; the root goes last.
    remote_.reset();
    boxclock::use_system();
    nv::clear_all();
    root_.reset();
  }
  // Goes in by the raw code rather than the key number, so each press also passes through the code
  // table.
  void press(uint32_t key) { remote_->on_code(raw_of(key)); }
  std::vector<uint32_t> keys() {
    std::vector<uint32_t> out;
    mymsgbuf m;
    while (boxq::recv(qid_ir_send, &m, true) == boxq::RecvResult::Got) {
      EXPECT_EQ(m.cmdtype, 1u);  // KEY_EVENT
      // The OR is zero only when all three values are, so this one check covers every unused
      // field.
      EXPECT_EQ(m.vp1 | m.vp2 | uint32_t(m.vp3[0]), 0u);
      out.push_back(m.KeyVal);
    }
    return out;
  }
  std::vector<MsgContentBuf> content() { return controller_test::drain<MsgContentBuf>(qid_adv_send); }
  std::vector<uint32_t> commands() { return controller_test::content_codes(); }
  std::string log() { return output_.take(); }
  std::unique_ptr<TestRoot> root_;
  controller_test::Output output_;  // what the code under test printed
  std::unique_ptr<remote::Remote> remote_;
};

TEST_F(Remote, KeysAreForwardedAndSomeActInTheController) {
  nv::set("Adv_State", "MENU_MODE");
  // commands lists what the controller sends in addition to the key. An empty list still expects
  // the key itself to be forwarded.
  struct Case {
    uint32_t key;
    std::vector<uint32_t> commands;
  };
  const Case cases[] = {
      {11, {CMD_SET_POWER}}, {14, {CMD_VOL_UP}},     {15, {CMD_VOL_DW}},     {18, {CMD_VOL_MUTE}},
      {30, {CMD_PGD_CAM_IP}}, {31, {CMD_PGU_CAM_IP}}, {23, {}},               {1, {}},
      {52, {}},               {24, {}},  // menu key in the menus: nothing more
  };
  // Both queues are drained in every round, so a stray message is reported under the key that
  // caused it.
  for (const Case& c : cases) {
    press(c.key);
    EXPECT_EQ(keys(), std::vector<uint32_t>{c.key}) << c.key;
    EXPECT_EQ(commands(), c.commands) << c.key;
  }
  std::string out = log();
  EXPECT_NE(out.find("Sending Power cmd to ADV"), std::string::npos);
  EXPECT_NE(out.find(" menu_state doing nothing on IR......!"), std::string::npos);
}

TEST_F(Remote, UnknownCodesAreDroppedSilently) {
  nv::set("Adv_State", "MENU_MODE");
  remote_->on_code(0x12345678);
  remote_->on_code(0);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(log().find("map key"), std::string::npos);
}

TEST_F(Remote, LockModeDropsEveryKeyAndPowerOffTakesOnlyPower) {
  nv::set("Adv_State", "LOCK_MODE");
  for (uint32_t k : {11u, 24u, 34u, 1u}) press(k);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(commands().empty());
  // Lock mode drops keys without printing anything, whereas power-off mode below prints a line for
  // the key it refuses.
  EXPECT_EQ(log(), "");

  nv::set("Adv_State", "POWER_OFF_MODE");
  press(24);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(commands().empty());
  EXPECT_NE(log().find("Just accept Power key only...."), std::string::npos);
  press(11);
  // Power is the one key here that gets through, and it does so in full: the command is sent and
  // the key is forwarded as well.
  EXPECT_EQ(commands(), std::vector<uint32_t>{CMD_SET_POWER});
  EXPECT_EQ(keys(), std::vector<uint32_t>{11});
}

TEST_F(Remote, ShiftPairsPickAResolution) {
  nv::set("Adv_State", "PLAY_MODE");
  // second is the key pressed after shift (34). The command record carries the port in page_name
  // and the mode in filename, which is why both strings are listed here.
  struct Case {
    uint32_t second;
    uint32_t cmd;
    const char* port;
    const char* mode;
  };
  const Case cases[] = {
      {1, CMD_VGA_640_480, "VGA", "640x480"},   {2, CMD_VGA_1024_768, "VGA", "1024x768"},
      {3, CMD_VGA_1280_768, "VGA", "1280x768"}, {4, CMD_VGA_1366_768, "VGA", "1366x768"},
      {5, CMD_HDMI_480p, "HDMI", "480p"},       {6, CMD_HDMI_720p, "HDMI", "720p"},
      {7, CMD_HDMI_1080i, "HDMI", "1080i"},     {8, CMD_HDMI_1080p, "HDMI", "1080p"},
  };
  for (const Case& c : cases) {
    press(34);
    EXPECT_TRUE(remote_->shift());
    press(c.second);
    // The second key uses up the flag, so every pair needs its own shift press.
    EXPECT_FALSE(remote_->shift());
    auto got = content();
    ASSERT_EQ(got.size(), 1u) << c.second;
    EXPECT_EQ(got[0].cmdtype, c.cmd);
    EXPECT_STREQ(got[0].page_name, c.port);
    EXPECT_STREQ(got[0].filename, c.mode);
    EXPECT_EQ(got[0].x | got[0].y | got[0].width | got[0].height, 0);
    EXPECT_TRUE(keys().empty()) << "neither key of a pair is forwarded";
  }
  // Keys without a resolution, and shift twice: no command, the flag clears.
  for (uint32_t second : {9u, 24u, 11u, 34u}) {
    // Keys 24 and 11 act by themselves when pressed alone, but after a shift they are swallowed. A
    // second 34 clears the flag instead of arming it again.
    press(34);
    press(second);
    EXPECT_FALSE(remote_->shift());
    EXPECT_TRUE(commands().empty()) << second;
    EXPECT_TRUE(keys().empty()) << second;
  }
  // After the pair the keys go through again.
  press(14);
  EXPECT_EQ(keys(), std::vector<uint32_t>{14});
}

TEST_F(Remote, ShiftBlinksTheIndicatorUntilTheSecondKey) {
  nv::set("Adv_State", "MENU_MODE");
  press(34);
  // No argument: pinset blinks the indicator until it is stopped.
  ASSERT_TRUE(testing_box::wait_until([] { return !controller_test::indicator_levels().empty(); }));
  // The nested braces mean exactly one running pinset whose argument list is empty.
  EXPECT_EQ(testing_box::running_arguments("pinset"), std::vector<std::vector<std::string>>{{}});
  press(8);
  // The process ends some time after the key is handled, so the test polls for it instead of
  // checking once.
  EXPECT_TRUE(testing_box::wait_until([] { return !launcher::is_running("pinset"); }));
  EXPECT_EQ(controller_test::indicator_levels().back(), 1) << "a stopped pinset leaves the indicator on";
  EXPECT_EQ(commands(), std::vector<uint32_t>{CMD_HDMI_1080p});
}

TEST_F(Remote, MenuTimeoutAfterThirtyIdleSeconds) {
  nv::set("Adv_State", "MENU_MODE");
  // Starts the idle count and leaves a shift pending, so one run shows both effects of the
  // timeout.
  press(34);
  EXPECT_TRUE(nv::is("MENU_TIMEOUT", "NO"));
  boxclock::advance(29.9);
  remote_->on_idle();
  EXPECT_TRUE(nv::is("MENU_TIMEOUT", "NO"));
  EXPECT_TRUE(remote_->shift());
  // 29.9 and 0.2 add up to 30.1 seconds since the key, just past the limit of thirty.
  boxclock::advance(0.2);
  remote_->on_idle();
  EXPECT_TRUE(nv::is("MENU_TIMEOUT", "YES"));
  EXPECT_FALSE(remote_->shift()) << "the timeout ends a pending shift";
  EXPECT_NE(log().find("Set MENU_TIMEOUT = YES "), std::string::npos);
  remote_->on_idle();
  EXPECT_EQ(log(), "") << "said once";

  // The next key sets it back before it is handled: a digit goes through
  // as a key, not as the second key of the old shift.
  press(2);
  EXPECT_TRUE(nv::is("MENU_TIMEOUT", "NO"));
  EXPECT_EQ(keys(), std::vector<uint32_t>{2});
  EXPECT_TRUE(commands().empty());
  EXPECT_NE(log().find("Set MENU_TIMEOUT = NO "), std::string::npos);
}

TEST_F(Remote, MenuKeyLeavesPlaybackOnce) {
  nv::set("Adv_State", "PLAY_MODE");
  // A live test_rmfp process is needed here to show that the menu key ends playback and does not
  // merely announce it.
  ASSERT_GT(launcher::start({"test_rmfp"}), 0);
  ASSERT_TRUE(testing_box::wait_until([] { return launcher::is_running("test_rmfp"); }));
  press(24);
  // IR_State records that the menu key has been dealt with. Adv_State is still PLAY_MODE at the
  // second press, so this value is what keeps the commands from being sent twice.
  EXPECT_TRUE(nv::is("IR_State", "PLAY"));
  EXPECT_EQ(keys(), std::vector<uint32_t>{24});
  auto got = content();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cmdtype, unsigned(CMD_CLR_MSG_MEDIA));
  EXPECT_EQ(got[1].cmdtype, unsigned(CMD_CONTENT_PAUSE));
  EXPECT_EQ(std::memcmp(got[1].filename, lan_msg(0, LAN_MSG_WAITING_TO_EXIT).text16, 256), 0);
  EXPECT_EQ(got[2].cmdtype, unsigned(CMD_BACKTO_MENU));
  EXPECT_TRUE(testing_box::wait_until([] { return !launcher::is_running("test_rmfp"); }));
  EXPECT_NE(log().find("play_state Sending backtoMenu to ADV on IR......!"), std::string::npos);

  press(24);
  EXPECT_EQ(keys(), std::vector<uint32_t>{24});
  EXPECT_TRUE(commands().empty());
  EXPECT_NE(log().find(" Menu key has been processed under play state on IR......!"), std::string::npos);
}

TEST_F(Remote, MenuKeyWhileTryingToPlay) {
  for (const char* mode : {"TRY_TO_MODE", "SCHEDULE_TRY_MODE"}) {
    nv::set("Adv_State", mode);
    // The first round leaves TRY_TO_PLAY behind, which would make the second mode treat its first
    // press as already handled.
    nv::set("IR_State", "NULL");
    press(24);
    EXPECT_TRUE(nv::is("IR_State", "TRY_TO_PLAY")) << mode;
    // The pause message comes before the clearing here; when leaving PLAY_MODE the two are sent
    // the other way round.
    EXPECT_EQ(commands(), (std::vector<uint32_t>{CMD_CONTENT_PAUSE, CMD_CLR_MSG_MEDIA, CMD_BACKTO_MENU})) << mode;
    press(24);
    EXPECT_TRUE(commands().empty()) << mode;
    std::string out = log();
    EXPECT_NE(out.find(" Menu key has been processed under try_to_play on IR......!"), std::string::npos);
    EXPECT_NE(out.find(std::string(mode) == "TRY_TO_MODE" ? " try_to_play Sending backtoMenu to ADV on IR......!"
                                                          : " SCHEDULE_TRY_MODE Sending backtoMenu to ADV on IR......!"),
              std::string::npos);
    // Throws away the two forwarded menu keys of this round. Left in the queue, they would turn up
    // in the check after the loop, which expects a single key.
    keys();
  }
  // Unset mode: the key goes to the front end and nothing more happens.
  nv::unset("Adv_State");
  press(24);
  EXPECT_EQ(keys(), std::vector<uint32_t>{24});
  EXPECT_TRUE(commands().empty());
}

}  // namespace
