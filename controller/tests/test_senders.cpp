/*
 * Checks the functions that put messages on the box's queues, by calling them and then draining
 * the queue they write to. Reports through Call_CMS are held back when they repeat the last kind,
 * and they pass through a ring of 100 slots. Content and player commands are compared field by
 * field or byte by byte with what was sent. The last test needs no queue and walks the table of
 * message box texts. Queue ids, the force flag, the player times and the language are globals, so
 * they are set up or put back around the tests.
 */
#include "boxqueue.h"
#include "boxtext.h"
#include "controller_fixture.h"
#include "launcher.h"
#include "procs.h"
#include "queues.h"
#include "senders.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

using controller_test::drain;
using testing_box::TestRoot;

class Senders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    // Clears the last kind and the ring position, so each test starts at slot 0 and its first
    // report is sent.
    Call_CMS_reset();
    option_language = 0;
  }
  void TearDown() override { root_.reset(); }
  std::unique_ptr<TestRoot> root_;
};

// Four calls give three messages: the second repeats PLAY_MODE and returns 1, the third is forced,
// and the fourth has another kind.
TEST_F(Senders, PlayReportsAreDedupedUnlessForced) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call_CMS(PLAY_MODE, "Zone0/clip1.mp4"), 0);
  EXPECT_EQ(Call_CMS(PLAY_MODE, "Zone0/clip1.mp4"), 1);  // same kind: nothing sent
  // The flag lasts for one report. The call clears it, so later repeats are held back again.
  Force_CallCms = 1;
  EXPECT_EQ(Call_CMS(PLAY_MODE, nullptr), 0);
  EXPECT_EQ(Force_CallCms, 0);
  EXPECT_EQ(Call_CMS(MENU_MODE, nullptr), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Filename for updating is Zone0/clip1.mp4\n"), std::string::npos);
  EXPECT_NE(log.find("Call_CMS:1...\n"), std::string::npos);

  auto got = drain<MsgPlayback>(qid_cms_send);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cmdtype, unsigned(PLAY_MODE));
  EXPECT_STREQ(got[0].filename, "Zone0/clip1.mp4");
  // A null name is sent as an empty one and not as the name of the report before.
  EXPECT_STREQ(got[1].filename, "");
  EXPECT_EQ(got[2].cmdtype, unsigned(MENU_MODE));
  EXPECT_EQ(got[2].KeyVal, 0u);
}

TEST_F(Senders, ReportsCarryThePlayerTimesAndTheRingWraps) {
  rmfp_start = {1700000000, 250, 0, 0, 0};
  rmfp_end = {1700000010, 500, 0, 0, 0};
  testing::internal::CaptureStdout();
  for (int i = 0; i < 101; ++i) {
    // The kinds alternate, so no report is taken for a repeat and all 101 reach the ring.
    Call_CMS(i % 2 ? PLAY_FILE : PLAY_FILE_END, ("file" + std::to_string(i)).c_str());
    if (i % 25 == 0) drain<MsgPlayback>(qid_cms_send);  // keep the queue from filling
  }
  testing::internal::GetCapturedStdout();
  // The index is the slot to be used next: 101 reports in 100 slots leave it at 1, with the last
  // report in slot 0.
  EXPECT_EQ(Call_CMS_current_index(), 1);
  EXPECT_STREQ(Call_CMS_slot(0).filename, "file100");  // the 101st report reused slot 0
  EXPECT_STREQ(Call_CMS_slot(99).filename, "file99");
  EXPECT_EQ(Call_CMS_slot(0).t_start.time, 1700000000);
  EXPECT_EQ(Call_CMS_slot(0).t_end.millitm, 500);
  // SetUp does not touch these times, so they are cleared here for the tests that follow.
  rmfp_start = rmfp_end = {};
}

TEST_F(Senders, ALongFileNameIsCutToTheField) {
  std::string longname(400, 'f');
  testing::internal::CaptureStdout();
  Call_CMS(PLAY_FILE, longname.c_str());
  testing::internal::GetCapturedStdout();
  auto got = drain<MsgPlayback>(qid_cms_send);
  ASSERT_EQ(got.size(), 1u);
  // strnlen keeps the count inside the field even if no end mark were there.
  EXPECT_EQ(strnlen(got[0].filename, sizeof got[0].filename), 255u);
}

TEST_F(Senders, ContentAndPlayerCommands) {
  Call_Adv(CMD_BACKTO_MENU);
  Call_MsgBox_Key(LAN_MSG_NO_STORAGE);
  MsgContentBuf pkg;
  // Clears the padding bytes too, because the whole struct is compared with memcmp below.
  std::memset(&pkg, 0, sizeof pkg);
  pkg.msgtype = 1;
  pkg.cmdtype = CMD_Media;
  pkg.x = 10;
  boxtext::copy_text(pkg.filename, "/opt/Scenario/a/Zone0/p.jpg");
  Call_Adv_Package(&pkg);
  auto c = drain<MsgContentBuf>(qid_adv_send);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].cmdtype, unsigned(CMD_BACKTO_MENU));
  EXPECT_EQ(c[0].x, 0);
  EXPECT_EQ(c[1].cmdtype, unsigned(CMD_CONTENT_PAUSE));
  EXPECT_EQ(c[1].x, 1);
  EXPECT_EQ(std::memcmp(c[1].filename, lan_msg(0, LAN_MSG_NO_STORAGE).text16, 256), 0);
  EXPECT_EQ(c[1].page_name[0], 0);
  EXPECT_EQ(std::memcmp(&c[2], &pkg, sizeof pkg), 0);

  Call_RMFP(RMFP_CMD_FAIL);
  auto r = drain<MsgRmfpBuf>(qid_rmfp_send);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, RMFP_CMD_FAIL);
  EXPECT_EQ(r[0].text[0], 0);
}

TEST_F(Senders, QuitKeyOnlyWhenThePlayerRuns) {
  testing::internal::CaptureStdout();
  // The result is 0 with or without a player, so only the key queue shows the difference.
  EXPECT_EQ(Turn_Off_Rmfp(), 0);
  EXPECT_TRUE(drain<mymsgbuf>(qid_key_send).empty());

  // A player that only stays alive: the real stand-in would read its key queue.
  std::string player = root_->path("/bin/test_rmfp");
  unlink(player.c_str());
  ASSERT_EQ(symlink(BOX_BUILD_BIN "/boxstand", player.c_str()), 0);
  pid_t pid = launcher::start({"test_rmfp"});
  ASSERT_GT(pid, 0);
  // Here 0 means that the player was found. The key is sent only to a running player, so the test
  // waits until the process can be seen.
  ASSERT_TRUE(testing_box::wait_until([] { return Check_RMFP_On() == 0; }));
  EXPECT_EQ(Turn_Off_Rmfp(), 0);
  std::string log = testing::internal::GetCapturedStdout();
  auto k = drain<mymsgbuf>(qid_key_send);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].KeyVal, 81u);
  EXPECT_EQ(k[0].cmdtype, 0u);
  EXPECT_NE(log.find("find out test_rmfp.....wait quit it"), std::string::npos);
}

TEST_F(Senders, FailedBlockingSendEndsWithAFailureStatus) {
  qid_adv_send = -1;
  // The call ends the process, so it runs in a child and only the child's exit status is checked.
  // The bad id stays set here until the next SetUp opens the queues.
  EXPECT_EXIT(Call_Adv(CMD_BACKTO_MENU), testing::ExitedWithCode(1), "");
  qid_rmfp_send = -1;
  EXPECT_EXIT(Call_RMFP(RMFP_CMD_FAIL), testing::ExitedWithCode(1), "");
}

TEST(MessageBoxTexts, EveryLanguageHasEveryKey) {
  const char* english[] = {"Error to play", "Waiting to exit", "No Storage", "Fail to mount", "Waiting to play",
                           "No Available Folder", "Play Loop Video", "Play Schedule", "Play Scenario",
                           "Clean All Contents", "Clean Old Contents", "Cannot Access", "Overwrite Old Contents"};
  // The list is in key order. Each text starts with three line ends and a space, and the 16-bit
  // copy must match it up to and including its end mark.
  for (int k = 0; k < LAN_MSG_KEYS; ++k) {
    std::string want = std::string("\n\n\n ") + english[k];
    const LanObjOptMsg& e = lan_obj_opt_Msgs[k];
    EXPECT_STREQ(e.text, want.c_str());
    for (size_t i = 0; i <= want.size(); ++i) EXPECT_EQ(e.text16[i], i < want.size() ? uint16_t(want[i]) : 0);
  }
  for (int l = 0; l < LAN_MSG_LANGUAGES; ++l) {
    for (int k = 0; k < LAN_MSG_KEYS; ++k) {
      // The table holds one language after another, so language 2, key 0 is at 2 * LAN_MSG_KEYS.
      const LanObjOptMsg& e = lan_obj_opt_Msgs[l * LAN_MSG_KEYS + k];
      EXPECT_EQ(e.language, l);
      EXPECT_EQ(e.text16[0], '\n');
      EXPECT_EQ(e.text16[3], ' ');
      // Index 4 is the first character after the common start, so a text that holds only that
      // start fails here.
      EXPECT_NE(e.text16[4], 0) << l << "/" << k;
      EXPECT_EQ(e.text16[127], 0);
      if (l > 0) {
        EXPECT_NE(std::memcmp(e.text16, lan_obj_opt_Msgs[k].text16, 256), 0) << l << "/" << k;
      }
    }
  }
  EXPECT_EQ(lan_msg(2, 0).text16[4], 0x64AD);  // 播
  // A language outside the table falls back to language 0 with the same key.
  EXPECT_EQ(&lan_msg(99, 3), &lan_obj_opt_Msgs[3]);
}

}  // namespace
