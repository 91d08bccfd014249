// The controller's side of the media player: the player thread's start and
// shutdown, the report handling, and the emptying of the command queue, in a
// box root with the player's stand-in.
#include "atomicfile.h"
#include "boxclock.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "controller_fixture.h"
#include "journal.h"
#include "launcher.h"
#include "loopvideo.h"
#include "namedvalues.h"
#include "procs.h"
#include "queues.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"
#include "storage.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using controller_test::content_codes;
using controller_test::drain;
using testing_box::TestRoot;
using testing_box::wait_until;

// Each test gets a fresh box root and queues. The rest of what the controller keeps lives in
// globals (named values, shutdown state, parser tags, mount status, Play_Mode_File), which would
// carry over from one test to the next in the same process, so SetUp puts them back by hand. A
// test that changes another global must restore it itself.
class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    nv::clear_all();
    Call_CMS_reset();
    rmfp_reset_shutdown_state();
    Tag_fun_XMLParser = 0;
    option_language = 0;
    SetMountDeviceStatus(0);
    // The guard holds settings_lock until SetUp returns, so it comes last: a std::mutex is not
    // recursive, and a later call here that took the same lock would hang.
    std::lock_guard<std::mutex> l(settings_lock());
    Play_Mode_File[0] = '\0';
  }
  // Undoes what single tests leave behind: a manual clock, named values, and the play times that a
  // RMFP_PLAY_END report stores in rmfp_start and rmfp_end. The root goes last.
  void TearDown() override {
    boxclock::use_system();
    nv::clear_all();
    rmfp_start = rmfp_end = {};
    root_.reset();
  }
  // The root's test_rmfp becomes a player that never reads its queues nor
  // quits on the key: only a signal ends it.
  void deaf_player() {
    std::string link = root_->path("/bin/test_rmfp");
    // symlink() fails when the name exists, so the old link has to go first. An ASSERT in a helper
    // leaves only the helper; the test itself runs on after a failure here.
    unlink(link.c_str());
    ASSERT_EQ(symlink((std::string(BOX_BUILD_BIN) + "/boxstand").c_str(), link.c_str()), 0);
  }
  // An empty file is enough, because marker_there looks only at whether the path exists.
  void make_marker() {
    int fd = open(root_->path(RMFP_RECORD_FILE).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  bool marker_there() { return access(root_->path(RMFP_RECORD_FILE).c_str(), F_OK) == 0; }
  // Builds a report as the player would send it. The memset leaves the start and end times at
  // zero, so a test that needs them, such as the one with RMFP_PLAY_END, fills them in afterwards.
  static MsgRmfpBuf report(int32_t kind, const char* file) {
    MsgRmfpBuf r;
    std::memset(&r, 0, sizeof r);
    r.msgtype = 1;
    r.kind = kind;
    boxtext::copy_text(r.text, file);
    return r;
  }
  std::unique_ptr<TestRoot> root_;
};

TEST_F(Player, TurnOnStartsThePlayerOnce) {
  // Leftovers of an earlier run: the loop below expects the start to reset both stages, and
  // TurnRMFP too, to "NULL".
  nv::set("RMFP_STAGE1", "CT_FINISH");
  nv::set("RMFP_STAGE2", "EXIT");
  Register_RMFP_ON();
  testing::internal::CaptureStdout();
  rmfp_pass();
  // Check_RMFP_On gives 0 while the player runs and something else when it doesn't, the reverse of
  // what a truth test would suggest. The start is waited for because the player is a process of
  // its own.
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  for (const char* v : {"TurnRMFP", "RMFP_STAGE1", "RMFP_STAGE2"}) EXPECT_TRUE(nv::is(v, "NULL")) << v;
  // A second request while the player is up must not start another one: the log may hold the start
  // line only once and a single process may exist.
  Register_RMFP_ON();
  rmfp_pass();
  rmfp_pass();  // "NULL": nothing
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(launcher::pids_of("test_rmfp").size(), 1u);
  size_t first = log.find("bring up test_rmfp now.....");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("bring up test_rmfp now.....", first + 1), std::string::npos);
  EXPECT_NE(log.find("TurnRMFP=ON....\n"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return marker_there(); }));
}

// The request to turn the player on is already registered when the stop arrives, so it is the pass
// that has to notice the stop and drop the start. Until Begin_Playback, Playback_Step returns
// false as well.
TEST_F(Player, AStopBeforeThePlayerStartsCancelsTheStart) {
  testing::internal::CaptureStdout();
  Register_RMFP_ON();
  Cancel_Playback();  // the menu key, before the player thread's pass
  rmfp_pass();
  EXPECT_FALSE(Playback_Step([] {}));
  Begin_Playback();  // the next playback starts as before
  Register_RMFP_ON();
  rmfp_pass();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("playback was stopped: the player is not started\n"), std::string::npos);
  // find and rfind agree when the line occurs once, but also when it is absent, since both then
  // give npos. The process count below rules out the second case.
  EXPECT_EQ(log.find("bring up test_rmfp now....."), log.rfind("bring up test_rmfp now....."));
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  EXPECT_EQ(launcher::pids_of("test_rmfp").size(), 1u);
}

// The orderly shutdown takes three passes: the first reaches stage 1, the second finds the marker,
// sends the quit key and reaches stage 2, and the third sees that the player is gone and resets
// everything.
TEST_F(Player, ShutdownByTheQuitKey) {
  boxclock::set_manual(1766300000);
  ASSERT_EQ(Turn_On_Rmfp(), 0);
  ASSERT_TRUE(wait_until([&] { return Check_RMFP_On() == 0 && marker_there(); }));
  Register_RMFP_OFF();
  Register_ADV_Msg(CMD_BACKTO_MENU);
  testing::internal::CaptureStdout();
  rmfp_pass();  // handling begins; no content thread runs: stage 1
  EXPECT_EQ(rmfp_shutdown_state().stage, 1);
  rmfp_pass();  // the marker is there: the quit key
  EXPECT_EQ(rmfp_shutdown_state().stage, 2);
  // The process must really have ended before the third pass. If it were still running, that pass
  // would go on with another attempt instead of closing the shutdown.
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() != 0; }));
  rmfp_pass();  // the player is gone: the shutdown ends
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Handle_Off == 1....0\n"), std::string::npos);
  EXPECT_NE(log.find("First Check Record /tmp/rmfp.record\n"), std::string::npos);
  EXPECT_NE(log.find("Turn off rmfp by Q\n"), std::string::npos);
  EXPECT_NE(log.find("<<<<< Sending CMD_BACKTO_MENU >>>>>"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{CMD_BACKTO_MENU});
  for (const char* v : {"TurnRMFP", "ADV_Msg", "RMFP_STAGE1", "RMFP_STAGE2", "IR_State"})
    EXPECT_TRUE(nv::is(v, "NULL")) << v;
  EXPECT_FALSE(marker_there());
  RmfpShutdownState s = rmfp_shutdown_state();
  // One sum checks that the shutdown state is back to its idle values, so that a later request
  // starts from the beginning.
  EXPECT_EQ(s.handling + s.stage + s.count, 0);
  // The player reported its exit.
  auto reports = drain<MsgRmfpBuf>(qid_rmfp_recv);
  ASSERT_FALSE(reports.empty());
  // Only the last report matters here; the player may have sent others before it.
  EXPECT_EQ(reports.back().kind, RMFP_EXIT);
}

TEST_F(Player, APlayerWithoutMarkerIsKilledAfterFourAttempts) {
  boxclock::set_manual(1766300000);
  deaf_player();
  // Started through the launcher rather than Turn_On_Rmfp, and the deaf player makes no marker.
  // Without a marker no quit key is sent, which the empty key queue and the missing log line show
  // further down.
  ASSERT_GT(launcher::start({"test_rmfp"}), 0);
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  Register_RMFP_OFF();
  testing::internal::CaptureStdout();
  rmfp_pass();  // handling begins
  // Each attempt takes two passes, one in stage 1 and one in stage 2, so eight passes bring count
  // to 4. With the pass that begins the handling that makes nine; the tenth kills and the eleventh
  // closes the shutdown.
  for (int i = 0; i < 8; ++i) rmfp_pass();  // stage 1 and 2 four times
  EXPECT_EQ(rmfp_shutdown_state().count, 4);
  EXPECT_EQ(Check_RMFP_On(), 0) << "still running after the fourth attempt";
  rmfp_pass();  // the pass after the fourth attempt kills it
  EXPECT_TRUE(wait_until([] { return Check_RMFP_On() != 0; }));
  EXPECT_TRUE(nv::is("RMFP_STAGE2", "EXIT"));
  rmfp_pass();  // gone: the shutdown ends
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("Turn off rmfp by Q"), std::string::npos);
  EXPECT_NE(log.find("Force_Off_RunningModules by [killall test_rmfp]"), std::string::npos);
  EXPECT_NE(log.find("Check_RMFP_TurnOFF\n"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{CMD_CLR_MSG_MEDIA});  // ADV_Msg was not the menu
  EXPECT_TRUE(drain<mymsgbuf>(qid_key_send).empty());
  EXPECT_TRUE(nv::is("TurnRMFP", "NULL"));
}

TEST_F(Player, AHungPlayerWithItsMarkerIsKilledToo) {
  boxclock::set_manual(1766300000);
  deaf_player();
  make_marker();
  ASSERT_GT(launcher::start({"test_rmfp"}), 0);
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  Register_RMFP_OFF();
  Register_ADV_Msg(CMD_BACKTO_MENU);
  testing::internal::CaptureStdout();
  // One pass to begin, eight for the four attempts and one for the kill. The marker is there this
  // time, so each attempt also puts a quit key on the key queue, and the deaf player reads none of
  // them.
  for (int i = 0; i < 10; ++i) rmfp_pass();
  EXPECT_TRUE(wait_until([] { return Check_RMFP_On() != 0; }));
  rmfp_pass();
  // The text isn't needed, but the capture has to be ended: googletest allows only one stdout
  // capture at a time, and the next CaptureStdout would abort.
  testing::internal::GetCapturedStdout();
  auto keys = drain<mymsgbuf>(qid_key_send);
  ASSERT_EQ(keys.size(), 4u);  // four quit keys, then the kill
  EXPECT_EQ(keys[0].KeyVal, RMFP_KEY_QUIT);
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_BACKTO_MENU}));
  EXPECT_FALSE(marker_there());
}

TEST_F(Player, TheReportedExitEndsTheShutdown) {
  deaf_player();
  ASSERT_GT(launcher::start({"test_rmfp"}), 0);
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  Tag_fun_XMLParser = 1;
  Tag_fun_LoopParser = 1;  // both content threads busy: stage 0 until one is done
  Register_RMFP_OFF();
  Register_ADV_Msg(CMD_BACKTO_MENU);
  testing::internal::CaptureStdout();
  rmfp_pass();
  rmfp_pass();
  EXPECT_EQ(rmfp_shutdown_state().stage, 0);
  Tag_fun_XMLParser = 0;
  Tag_fun_LoopParser = 0;
  rmfp_pass();
  EXPECT_EQ(rmfp_shutdown_state().stage, 1);
  // Calls the handler directly, without the queue and the report thread, so its effect is in place
  // before the next pass. The deaf player itself reports nothing.
  handle_rmfp_report(report(RMFP_EXIT, ""));
  rmfp_pass();  // the player said it ends: stage 3
  EXPECT_EQ(rmfp_shutdown_state().stage, 3);
  rmfp_pass();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Forecast from RMFP: EXIT"), std::string::npos);
  EXPECT_NE(log.find("Check_RMFP_End\n"), std::string::npos);
  EXPECT_NE(log.find("((((( Sending CMD_BACKTO_MENU )))))"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{CMD_BACKTO_MENU});
  EXPECT_EQ(rmfp_shutdown_state().handling, 0);
  // The deaf player ends only on a signal and the shutdown went by the report alone, so the test
  // clears the process away itself.
  Off_RunningModules("test_rmfp");
}

// Eight reports go in and five messages come out. The two RMFP_NEXT and the RMFP_CT_FINISH each
// give a PLAY_FILE, RMFP_PLAY_END gives the PLAY_FILE_END with both times, and the overlong name
// gives the last PLAY_FILE. RMFP_ERROR is only logged, and the kinds 9 and -1 leave no trace at
// all.
TEST_F(Player, ReportsBecomePlayReports) {
  testing::internal::CaptureStdout();
  handle_rmfp_report(report(RMFP_NEXT, "/opt/Scenario/S/Zone0/a.mp4"));
  handle_rmfp_report(report(RMFP_NEXT, "/opt/Scenario/S/Zone0/a.mp4"));  // same kind and file: still sent
  handle_rmfp_report(report(RMFP_CT_FINISH, "/opt/Scenario/S/Zone0/a.mp4"));
  MsgRmfpBuf end = report(RMFP_PLAY_END, "/opt/Scenario/S/Zone0/a.mp4");
  end.u.report.t_start = {1766300000, 120, -60, 0, 0};
  end.u.report.t_end = {1766300006, 130, -60, 0, 0};
  handle_rmfp_report(end);
  handle_rmfp_report(report(RMFP_ERROR, "cannot open x"));
  handle_rmfp_report(report(9, "ignored"));
  handle_rmfp_report(report(-1, "ignored"));
  MsgRmfpBuf longname = report(RMFP_NEXT, "");
  // Reading such a field as a C string would run past its end. The expected result is 255 letters,
  // a 256-byte field less its terminator, both in the message and in Play_Mode_File.
  std::memset(longname.text, 'z', sizeof longname.text);  // no terminator in the field
  handle_rmfp_report(longname);
  std::string log = testing::internal::GetCapturedStdout();

  auto got = drain<MsgPlayback>(qid_cms_send);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].cmdtype, unsigned(PLAY_FILE));
  EXPECT_STREQ(got[0].filename, "/opt/Scenario/S/Zone0/a.mp4");
  EXPECT_EQ(got[1].cmdtype, unsigned(PLAY_FILE));
  EXPECT_EQ(got[2].cmdtype, unsigned(PLAY_FILE));
  EXPECT_EQ(got[3].cmdtype, unsigned(PLAY_FILE_END));
  EXPECT_EQ(got[3].t_start.time, 1766300000);
  EXPECT_EQ(got[3].t_start.millitm, 120);
  EXPECT_EQ(got[3].t_end.time, 1766300006);
  EXPECT_EQ(got[3].t_end.timezone, -60);
  EXPECT_EQ(got[4].cmdtype, unsigned(PLAY_FILE));  // the error forced it out again
  EXPECT_EQ(std::string(got[4].filename), std::string(255, 'z'));
  // The two reports also leave state for later steps: RMFP_CT_FINISH sets the RMFP_STAGE1 value,
  // and RMFP_PLAY_END copies its start time to rmfp_start.
  EXPECT_TRUE(nv::is("RMFP_STAGE1", "CT_FINISH"));
  EXPECT_EQ(rmfp_start.time, 1766300000);
  EXPECT_NE(log.find("Forecast from RMFP: Next -> /opt/Scenario/S/Zone0/a.mp4\n"), std::string::npos);
  EXPECT_NE(log.find("RMFP_IsCT_FINISH.........../opt/Scenario/S/Zone0/a.mp4\n"), std::string::npos);
  EXPECT_NE(log.find("---------PLAY_END from RMFP: -> /opt/Scenario/S/Zone0/a.mp4---------"), std::string::npos);
  EXPECT_NE(log.find("RMFP Start Hr:Min:Sec is "), std::string::npos);
  EXPECT_NE(log.find("Forecast from RMFP: ERROR\n---->cannot open x\n"), std::string::npos);
  EXPECT_EQ(log.find("ignored"), std::string::npos);
  std::lock_guard<std::mutex> l(settings_lock());
  EXPECT_EQ(std::string(Play_Mode_File), std::string(255, 'z'));
}

TEST_F(Player, LostStorageStopsPlaybackAndUnmounts) {
  ASSERT_EQ(Turn_On_Rmfp(), 0);
  ASSERT_TRUE(wait_until([] { return Check_RMFP_On() == 0; }));
  testing::internal::CaptureStdout();
  handle_rmfp_report(report(RMFP_STORAGE_NOT_AVAILABLE, ""));
  std::string log = testing::internal::GetCapturedStdout();
  auto c = drain<MsgContentBuf>(qid_adv_send);
  // The order counts: the media are cleared, then the box with the waiting text is shown, then the
  // front end goes back to the menu.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].cmdtype, unsigned(CMD_CLR_MSG_MEDIA));
  EXPECT_EQ(c[1].cmdtype, unsigned(CMD_CONTENT_PAUSE));
  // The box text consists of 16-bit characters, which contain zero bytes for plain letters. A
  // string comparison would stop at the first one, so all 256 bytes are compared. Language 0 is
  // what SetUp chose.
  EXPECT_EQ(std::memcmp(c[1].filename, lan_msg(0, LAN_MSG_WAITING_TO_EXIT).text16, 256), 0);
  EXPECT_EQ(c[2].cmdtype, unsigned(CMD_BACKTO_MENU));
  EXPECT_EQ(GetMountDeviceStatus(), -2);
  EXPECT_TRUE(wait_until([] { return Check_RMFP_On() != 0; }));
  // More than one umount may be in the journal, so it is enough that one of them has /opt as its
  // last argument.
  bool unmounted = false;
  for (const auto& e : journal::of("umount"))
    if (!e.args.empty() && e.args.back() == "/opt") unmounted = true;
  EXPECT_TRUE(unmounted);
  EXPECT_NE(log.find("Forecast from RMFP: STORAGE NOT available"), std::string::npos);
  EXPECT_NE(log.find("play_state Sending backtoMenu to ADV on IR......!"), std::string::npos);
}

TEST_F(Player, TheReportThreadReadsUntilTheQueueFails) {
  boxclock::set_manual(1766300000);
  ASSERT_EQ(boxq::send(qid_rmfp_recv, report(RMFP_NEXT, "/opt/a.mp4")), 0);
  ASSERT_EQ(boxq::send(qid_rmfp_recv, report(RMFP_CT_FINISH, "/opt/a.mp4")), 0);
  pthread_t t;
  testing::internal::CaptureStdout();
  ASSERT_EQ(pthread_create(&t, nullptr, fun_MsgPoll, nullptr), 0);
  std::vector<MsgPlayback> got;
  // The thread may handle the two reports between different polls, and drain empties the queue
  // each time, so the messages are gathered across polls. EXPECT is used rather than ASSERT so
  // that a timeout still reaches the removal and the join below.
  EXPECT_TRUE(wait_until([&] {
    for (auto& m : drain<MsgPlayback>(qid_cms_send)) got.push_back(m);
    return got.size() >= 2;
  }));
  // 52 is the key of the queue the thread reads. Without the removal the thread would keep waiting
  // and pthread_join would never return; done earlier, it could discard reports not yet read.
  boxq::remove(52);  // a failed receive ends the thread
  pthread_join(t, nullptr);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].cmdtype, unsigned(PLAY_FILE));
  EXPECT_STREQ(got[1].filename, "/opt/a.mp4");
  EXPECT_NE(log.find("no more player reports are handled"), std::string::npos);
}

// The result tells whether the queue could be read, not whether it held anything: 1 for three
// messages, 1 again for the empty queue, 0 for the invalid id. The log numbers the removed
// messages from 0, so three messages end with "2th".
TEST_F(Player, ClearRMFPQueueEmptiesTheCommandQueue) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Call_RMFP(RMFP_CMD_FAIL), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Clear_RMFPQueue(), 1);
  EXPECT_EQ(Clear_RMFPQueue(), 1);
  int saved = qid_rmfp_send;
  // The real id is put back right after the call, because the pending check below and later tests
  // use the same global.
  qid_rmfp_send = -1;
  EXPECT_EQ(Clear_RMFPQueue(), 0);
  qid_rmfp_send = saved;
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(boxq::pending(qid_rmfp_send), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(log.find("Successfully Clean " + std::to_string(i) + "th MSG from RMFP QUEUE!\n"), std::string::npos);
  EXPECT_EQ(log.find("Successfully Clean 3th"), std::string::npos);
}

// Needs no box root, so it is a plain TEST and clears the named values itself before and after. An
// unknown code such as -1 is stored as "NULL", not left at the previous request.
TEST(PlayerRequests, RegisterAdvMsg) {
  nv::clear_all();
  Register_ADV_Msg(CMD_CONTENT_PLAY);
  EXPECT_TRUE(nv::is("ADV_Msg", "CMD_CONTENT_PLAY"));
  Register_ADV_Msg(CMD_BACKTO_MENU);
  EXPECT_TRUE(nv::is("ADV_Msg", "CMD_BACKTO_MENU"));
  Register_ADV_Msg(-1);
  EXPECT_TRUE(nv::is("ADV_Msg", "NULL"));
  nv::clear_all();
}

}  // namespace

// The live-stream routine's default camera login comes from its own
// settings file (as the root builder installs it, 0600), never from
// config.ini, which the menus rewrite; the camera login kept from the
// settings items comes first.
TEST_F(Player, TheLiveStreamLoginDefaultsComeFromTheirOwnFile) {
  struct stat st;
  ASSERT_EQ(stat(root_->path(RTSP_SETTINGS_FILE).c_str(), &st), 0);
  // The mask keeps the permission bits only, since st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The login written here matches no expected value below, so a case would fail if the routine
  // took its defaults from config.ini.
  ASSERT_EQ(atomicfile::write(root_->path("/kyx/config.ini"),
                              "BOX_LOCATION=x\nRTSP_DEFAULT_USER=old\nRTSP_DEFAULT_PASSWD=oldpass\n"),
            0);
  // Each case states the settings file and the login kept from the settings items, then the login
  // the stream program must be started with. With neither a file nor a kept login, the built-in
  // default applies.
  struct Case {
    const char* what;
    const char* rtsp_ini;  // nullptr: no file
    const char* cam_id;
    const char* cam_pass;
    const char* user;
    const char* pass;
  } cases[] = {
      {"as installed", "RTSP_DEFAULT_USER=admin\nRTSP_DEFAULT_PASSWD=admin\n", "", "", "admin", "admin"},
      {"set by the box's owner", "RTSP_DEFAULT_USER=cam\nRTSP_DEFAULT_PASSWD=s3cret\n", "", "", "cam", "s3cret"},
      {"no file", nullptr, "", "", "admin", "admin"},
      {"a login from the settings items", "RTSP_DEFAULT_USER=cam\nRTSP_DEFAULT_PASSWD=s3cret\n", "id", "pw", "id",
       "pw"},
  };
  boxclock::set_manual(1766300000);
  set_setting_text(tid_xml, "rtsp://10.0.0.9/live");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rtsp_ini != nullptr)
      ASSERT_EQ(atomicfile::write(root_->path(RTSP_SETTINGS_FILE), c.rtsp_ini, atomicfile::Kind::Secret), 0);
    else
      unlink(root_->path(RTSP_SETTINGS_FILE).c_str());
    set_setting_text(CAM_Login_ID, c.cam_id);
    set_setting_text(CAM_Login_PASS, c.cam_pass);
    // The journal still holds the runs of earlier cases, so the wait below looks for one more
    // entry than now, and back() is then the run of this case.
    size_t before = journal::of("main-para-1203").size();
    testing::internal::CaptureStdout();
    fun_RTSP_Play(nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(wait_until([&] { return journal::of("main-para-1203").size() > before; }));
    std::vector<std::string> want = {"/dev/1stFifo", "rtsp://10.0.0.9/live", c.user, c.pass, "0"};
    EXPECT_EQ(journal::of("main-para-1203").back().args, want);
    // The search covers the whole output, so where user name and password are the same word, the
    // user name may not appear either.
    EXPECT_EQ(log.find(c.pass), std::string::npos);  // the password is never printed
    // Ends both programs and empties both queues before the next case, which would otherwise find
    // a running player and old messages.
    launcher::stop_all("main-para-1203");
    launcher::stop_all("test_rmfp");
    ASSERT_TRUE(wait_until([] { return Check_RMFP_On() != 0; }));
    drain<MsgContentBuf>(qid_adv_send);
    drain<MsgRmfpBuf>(qid_rmfp_send);
  }
}
