// The mode machine in process: each state and settings item on the state
// queue, with the schedule decision and the content threads replaced by
// recorders, the box's programs by the root's stand-ins, and the clock by a
// manual one.
#include "boxclock.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "controller_fixture.h"
#include "downloads.h"
#include "journal.h"
#include "launcher.h"
#include "namedvalues.h"
#include "queues.h"
#include "senders.h"
#include "stagehand.h"
#include "statemachine.h"
#include "storage.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using testing_box::TestRoot;

// ---------------------------------------------------------- recorders --
int g_schedule_code = -1;
// Path that fake_schedule hands to the code under test. setup() empties it, so a test that expects
// a scenario to play sets it after the fixture is ready.
std::string g_schedule_path;
// The run counters are atomic because the recorders increment them on content threads while the
// tests read them on their own.
std::atomic<int> g_scenario_runs{0};
std::atomic<int> g_loop_runs{0};
std::string g_seen_tid_xml, g_seen_playback_path;

// Stands in for the schedule decision: it writes the chosen path and returns the chosen code. The
// copy is bounded to 256 bytes, terminator included, so a longer path would arrive cut to 255
// characters.
int fake_schedule(char* path_out) {
  std::snprintf(path_out, 256, "%s", g_schedule_path.c_str());
  return g_schedule_code;
}

void* fake_scenario(void*) {
  // The content thread runs while the main loop waits for it, with the
  // playback lock held.
  EXPECT_FALSE(playback_lock().try_lock());
  // The caller must not hold the settings lock while it waits for this thread, or both would hang
  // here. The two paths are copied rather than compared at once, so that the test can check them
  // after the state has returned.
  std::lock_guard<std::mutex> l(settings_lock());
  g_seen_tid_xml = tid_xml;
  g_seen_playback_path = PlayBackPath;
  ++g_scenario_runs;
  return nullptr;
}

// Counts the run and returns at once, so a loop video is over as soon as it starts. Unlike
// fake_scenario it makes no check on the playback lock.
void* fake_loop(void*) {
  ++g_loop_runs;
  return nullptr;
}

// Local time today at hh:mm on the manual clock.
double at_local(int hh, int mm) {
  // The day comes from a fixed instant and not from the system clock, so a run gives the same
  // times on whatever date it takes place. Hour and minute are replaced below and the seconds set
  // to 0.
  time_t now = 1766300000;
  struct tm t;
  localtime_r(&now, &t);
  t.tm_hour = hh;
  t.tm_min = mm;
  t.tm_sec = 0;
  return double(mktime(&t));
}

// Builds a message for handle_state: the state goes into KeyVal, its sub-command into cmdtype, and
// numbers and text into vp1, vp2 and vp3.
mymsgbuf state(uint32_t key, uint32_t cmd = 0, uint32_t vp1 = 0, uint32_t vp2 = 0, const char* text = "") {
  mymsgbuf m;
  // Zeroing the whole struct first gives the fields and padding that are not set below a defined
  // value.
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = key;
  m.cmdtype = cmd;
  m.vp1 = vp1;
  m.vp2 = vp2;
  boxtext::copy_text(m.vp3, text);
  return m;
}

// A settings item is the state config_state with the item's number as cmdtype. The text comes
// before the numbers here, the reverse of state(): item(CFG_POWER_ON_OFF, "", 800, 2000) yields
// vp1 = 800 and vp2 = 2000.
mymsgbuf item(uint32_t cfg, const char* text = "", uint32_t vp1 = 0, uint32_t vp2 = 0) {
  return state(config_state, cfg, vp1, vp2, text);
}

// Fixture that puts the process-wide settings, named values, queues, hooks and clock into a known
// condition for a test, and puts hooks and clock back afterwards. Much of this state is global, so
// a new setting that a test changes needs its reset in setup() too.
class States : public ::testing::Test {
 protected:
  void SetUp() override { setup(rootbuilder::Options{}); }
  // Kept apart from SetUp so that a derived fixture can ask for different storage and still share
  // the resets.
  void setup(const rootbuilder::Options& opt) {
    // The management programs that some states start bind fixed ports.
    testing_box::own_network();
    root_ = std::make_unique<TestRoot>(opt);
    controller_test::open_queues();
    nv::clear_all();
    Call_CMS_reset();
    option_language = 0;
    SetMountDeviceStatus(0);
    set_settings_changed(false);
    {
      // The text settings are plain char arrays shared between threads, so they are written under
      // the settings lock. The block ends before the rest of the preparation, which releases the
      // lock early.
      std::lock_guard<std::mutex> l(settings_lock());
      for (char* f : {FirmVer, CMS_IP_Info, CMS_PORT_Info, CAM_Login_ID, CAM_Login_PASS, devpoint}) f[0] = '\0';
      // The location starts as the default name and not empty. The location test relies on this
      // when it expects a fallback to MV210 not to count as a change.
      std::snprintf(CMS_Location, sizeof CMS_Location, "MV210");
      Play_Mode_File[0] = PlayBackPath[0] = tid_xml[0] = '\0';
    }
    output_manner = splash_Interval = trans_manner = loop_manner = loop_ratio = CMS_TIMEZONE_S = 0;
    // Saved before the recorders go in. Setup and teardown must alternate: a second setup()
    // without a TearDown() between would save the recorders as if they were the real hooks.
    saved_hooks_ = stagehand_hooks();
    stagehand_hooks() = {fake_schedule, fake_scenario, fake_loop};
    // With -1 the decision is "no calendar", which leads back to the menu, so a test that sets no
    // code of its own starts no content thread.
    g_schedule_code = -1;
    g_schedule_path.clear();
    g_scenario_runs = g_loop_runs = 0;
    g_seen_tid_xml.clear();
    g_seen_playback_path.clear();
    // Noon lies inside the 08:00 to 20:00 window used below. From here on both waits and time of
    // day are judged by boxclock and not by the system clock.
    boxclock::set_manual(at_local(12, 0));
    output_.start();
  }
  // Also called in the middle of a test by the case loops, which follow it with SetUp() to get
  // fresh storage. The root goes last, after the named values have been cleared.
  void TearDown() override {
    output_.finish(HasFailure());
    stagehand_hooks() = saved_hooks_;
    boxclock::use_system();
    nv::clear_all();
    root_.reset();
  }
  // Calls the handler directly in the test's thread, so the messages it sent can be read as soon
  // as this returns. Programs it started in the background may still need a wait.
  void send(const mymsgbuf& m) { handle_state(m); }
  // Takes the messages off the queue, so a second call returns just what came after the first.
  // Some tests call commands() without using its result for this reason.
  std::vector<MsgContentBuf> content() { return controller_test::drain<MsgContentBuf>(qid_adv_send); }
  // Content commands; a message box is written as 1000 + its text key.
  std::vector<int> commands() {
    std::vector<int> out;
    for (const auto& m : content()) {
      // The link text of the management bridge, which some of these tests
      // start, is not the controller's.
      if (m.cmdtype == CMD_CMS_TXTINFO) continue;
      // A message box travels as CMD_CONTENT_PAUSE with its text in the filename field. Other
      // commands are listed by their own number.
      if (m.cmdtype != CMD_CONTENT_PAUSE) {
        out.push_back(int(m.cmdtype));
        continue;
      }
      EXPECT_EQ(m.x, 1);
      // Stays -1 if no text matches, which shows up as 999 in the list and fails the comparison.
      int key = -1;
      // The text is looked up in the language set now, at the time of reading, so a test has to
      // read its messages before it changes the language. If two keys had the same text, the later
      // one would be reported.
      for (int k = 0; k < LAN_MSG_KEYS; ++k)
        if (std::memcmp(m.filename, lan_msg(option_language, k).text16, 256) == 0) key = k;
      out.push_back(1000 + key);
    }
    return out;
  }
  std::vector<MsgPlayback> reports() { return controller_test::drain<MsgPlayback>(qid_cms_send); }
  std::string log() { return output_.take(); }
  static std::vector<std::vector<std::string>> calls(const std::string& name) { return controller_test::calls_of(name); }
  // Programs started in the background record their call when they run:
  // wait for the n-th call.
  static std::vector<std::vector<std::string>> started(const std::string& name, size_t n) {
    // The result of the wait is not used: on a timeout the calls seen so far are returned, and the
    // caller's check on their number fails.
    testing_box::wait_until([&] { return calls(name).size() >= n; }, 3000);
    return calls(name);
  }
  // The box's real programs leave no journal: the argument vectors of the
  // running ones, once `pred` holds for them (or after 5 s).
  static std::vector<std::vector<std::string>> running(
      const std::string& name, const std::function<bool(const std::vector<std::vector<std::string>>&)>& pred =
                                   [](const std::vector<std::vector<std::string>>& r) { return !r.empty(); }) {
    // A timeout is not reported here either. The list is read afresh below, so a failing
    // comparison shows the arguments of what is really running.
    testing_box::wait_until([&] { return pred(testing_box::running_args(name)); });
    return testing_box::running_args(name);
  }
  // How often a management program was started: each prints its first
  // line into the test's output (a second one would end at once, its ports
  // taken). A start in progress has a quiet time of 200 ms to show.
  size_t starts(const std::string& name) {
    const std::string first = name == "mgmt_agent" ? "MGMT_Agent starting..." : "Output Manner is ";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string out = output_.all();
    size_t n = 0;
    for (size_t at = out.find(first); at != std::string::npos; at = out.find(first, at + 1)) ++n;
    // The bridge can open with either of two lines, so both are counted for it.
    if (name == "mgmt_bridge") {
      const std::string dflt = "Set Default Value for mgmt_bridge";
      for (size_t at = out.find(dflt); at != std::string::npos; at = out.find(dflt, at + 1)) ++n;
    }
    return n;
  }
  std::string p(const std::string& box_path) const { return root_->path(box_path); }
  // Uses lstat, so a symbolic link counts as present even when its target is missing.
  bool exists(const std::string& box_path) const {
    struct stat st;
    return lstat(p(box_path).c_str(), &st) == 0;
  }
  void put(const std::string& box_path, const std::string& text = "x") {
    std::string host = p(box_path);
    // Creates the missing parent folders one level at a time, starting below the root. For
    // /opt/download/Shop/mv210.xml these are opt, opt/download and opt/download/Shop. The result
    // of mkdir is ignored because a folder that is already there is the usual case.
    for (size_t pos = host.find('/', root_->dir().size() + 1); pos != std::string::npos; pos = host.find('/', pos + 1))
      mkdir(host.substr(0, pos).c_str(), 0755);
    // The stream is a temporary, so the file is written and closed when this statement ends and
    // the code under test can read it at once. An existing file is replaced.
    std::ofstream(host) << text;
  }
  // Brings up both management programs and waits until they are seen to run, so that a test can
  // then check that they are stopped. A failed ASSERT returns from this helper alone; the calling
  // test goes on.
  void start_management() {
    ASSERT_GT(launcher::start({"mgmt_bridge"}), 0);
    ASSERT_GT(launcher::start({"mgmt_agent"}), 0);
    ASSERT_TRUE(testing_box::wait_until([] { return !CMS_Modules_Off(); }));
    ASSERT_TRUE(testing_box::wait_until(
        [] { return launcher::is_running("mgmt_bridge") && launcher::is_running("mgmt_agent"); }));
  }

  // Held by pointer so that setup() can build it with the options of the fixture and TearDown()
  // can drop it before the next one is made.
  std::unique_ptr<TestRoot> root_;
  controller_test::Output output_;  // what the code under test printed
  StagehandHooks saved_hooks_{};
};

// Offset that commands() adds to a text key, to keep message boxes apart from content commands in
// one list.
const int BOX = 1000;

// ---------------------------------------------------------------- states --
TEST_F(States, PlayStateSetsTheModeAndTheIndicator) {
  send(state(play_state));
  EXPECT_TRUE(nv::is("Adv_State", "PLAY_MODE"));
  // Entering the play state sends nothing to the content side; the mode and the indicator are its
  // visible effects.
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(testing_box::wait_until([] { return controller_test::indicator_levels() == std::vector<int>{1}; }, 3000))
      << "pinset 1 drives the indicator on";
  EXPECT_NE(log().find("<--------change State to play_state"), std::string::npos);
}

TEST_F(States, TryToPlayByStorageStatus) {
  struct Case {
    int status;
    std::vector<int> commands;
  };
  const Case cases[] = {
      {-1, {BOX + LAN_MSG_ERROR_TO_PLAY, CMD_BACKTO_MENU}},
      {-2, {BOX + LAN_MSG_FAIL_TO_MOUNT, CMD_BACKTO_MENU}},
      {-5, {}},
  };
  for (const Case& c : cases) {
    // The mode is left at TRY_TO_MODE by the case before, and in that mode a further try is
    // ignored, so it has to be cleared for the next case.
    nv::unset("Adv_State");
    SetMountDeviceStatus(c.status);
    double t0 = boxclock::monotonic();
    send(state(try_to_play));
    EXPECT_EQ(commands(), c.commands) << c.status;
    if (!c.commands.empty()) {
      // The message box has to stand for three seconds before the command that goes back to the
      // menu, or nobody could read it. A status without a message is not timed.
      EXPECT_GE(boxclock::monotonic() - t0, 3.0) << c.status;
    }
    EXPECT_TRUE(nv::is("Adv_State", "TRY_TO_MODE"));
  }
  // A second try while trying is ignored with its line.
  send(state(try_to_play));
  // The status is still -5, which sends nothing by itself, so the log line checked next is what
  // shows that this message was refused.
  EXPECT_TRUE(commands().empty());
  EXPECT_NE(log().find("TRY_TO_MODE is performing now..."), std::string::npos);
}

// Follows the schedule's answer through to what is shown and played. Codes 1 and 2 are a scheduled
// scenario and loop video, -6 and -7 the same two without a schedule, and the remaining codes lead
// back to the menu. A missing folder or file turns a play into a message box.
TEST_F(States, TryToPlayByScheduleCode) {
  struct Case {
    const char* what;
    int code;
    bool loop_folder;
    bool scenario_folder;
    std::vector<int> commands;
    int scenario_runs, loop_runs;
  };
  const Case cases[] = {
      {"scheduled scenario", 1, true, true, {BOX + LAN_MSG_WAITING_TO_PLAY}, 1, 0},
      {"scheduled loop video", 2, true, true, {BOX + LAN_MSG_PLAY_LOOP_VIDEO, CMD_CONTENT_DELETE}, 0, 1},
      {"scheduled loop video, no folder", 2, false, true, {BOX + LAN_MSG_NO_FOLDER, CMD_BACKTO_MENU}, 0, 0},
      {"scenario without schedule", -6, true, true, {BOX + LAN_MSG_WAITING_TO_PLAY}, 1, 0},
      {"no scenario file", -6, true, false, {BOX + LAN_MSG_NO_FOLDER, CMD_BACKTO_MENU}, 0, 0},
      {"loop video without schedule", -7, true, true, {BOX + LAN_MSG_PLAY_LOOP_VIDEO, CMD_CONTENT_DELETE}, 0, 1},
      {"nothing at all", -7, false, false, {BOX + LAN_MSG_NO_FOLDER, CMD_BACKTO_MENU}, 0, 0},
      {"before power-on", -3, true, true, {CMD_BACKTO_MENU}, 0, 0},
      {"no calendar", -1, true, true, {CMD_BACKTO_MENU}, 0, 0},
  };
  for (const Case& c : cases) {
    // Fresh storage for each case.
    TearDown();
    // Brings back the sample content that a case may have removed. It also resets the schedule
    // code and path, so both are set after it.
    SetUp();
    if (!c.loop_folder) {
      ASSERT_TRUE(Remove_Tree("/opt/Loop_Video"));
    }
    if (!c.scenario_folder) {
      // Empties the folder but leaves it standing, so the case is about the missing scenario file.
      // The path set below then names a file that is gone.
      ASSERT_TRUE(Remove_Inside("/opt/Scenario"));
    }
    g_schedule_code = c.code;
    g_schedule_path = "/opt/Scenario/Sample/mv210.xml";
    send(state(try_to_play));
    EXPECT_EQ(commands(), c.commands) << c.what;
    EXPECT_EQ(g_scenario_runs, c.scenario_runs) << c.what;
    EXPECT_EQ(g_loop_runs, c.loop_runs) << c.what;
    // The path from the schedule must be in tid_xml before the content thread starts; the recorder
    // copied it while it ran.
    if (c.scenario_runs) {
      EXPECT_EQ(g_seen_tid_xml, "/opt/Scenario/Sample/mv210.xml") << c.what;
    }
    // Without a schedule the playback path is the folder of the scenario file:
    // /opt/Scenario/Sample/mv210.xml gives /opt/Scenario/Sample. For a scheduled scenario it is
    // not checked.
    if (c.code == -6 && c.scenario_runs) {
      EXPECT_EQ(g_seen_playback_path, "/opt/Scenario/Sample") << c.what;
    }
    if (c.loop_runs) {
      EXPECT_TRUE(nv::is("TurnRMFP", "ON")) << c.what;
    }
  }
}

// The same decision reached from Schedule_try, which differs in two ways: the message box names a
// schedule or a scenario instead of asking to wait, and a missing scenario file passes without a
// message or a return to the menu.
TEST_F(States, ScheduleTryByScheduleCode) {
  struct Case {
    const char* what;
    int code;
    bool scenario_folder;
    std::vector<int> commands;
    int scenario_runs, loop_runs;
  };
  const Case cases[] = {
      {"scheduled scenario", 1, true, {BOX + LAN_MSG_PLAY_SCHEDULE}, 1, 0},
      {"scheduled loop video", 2, true, {BOX + LAN_MSG_PLAY_LOOP_VIDEO, CMD_CONTENT_DELETE}, 0, 1},
      {"scenario without schedule", -6, true, {BOX + LAN_MSG_PLAY_SCENARIO}, 1, 0},
      {"no scenario file: nothing", -6, false, {}, 0, 0},
      {"loop video without schedule", -7, true, {BOX + LAN_MSG_PLAY_LOOP_VIDEO, CMD_CONTENT_DELETE}, 0, 1},
      {"after power-off", -4, true, {CMD_BACKTO_MENU}, 0, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (!c.scenario_folder) {
      ASSERT_TRUE(Remove_Inside("/opt/Scenario"));
    }
    g_schedule_code = c.code;
    g_schedule_path = "/opt/Scenario/Sample/mv210.xml";
    send(state(Schedule_try));
    EXPECT_TRUE(nv::is("Adv_State", "SCHEDULE_TRY_MODE"));
    EXPECT_EQ(commands(), c.commands) << c.what;
    EXPECT_EQ(g_scenario_runs, c.scenario_runs) << c.what;
    EXPECT_EQ(g_loop_runs, c.loop_runs) << c.what;
  }
  // The mode is still SCHEDULE_TRY_MODE from the last case, and yet the state is carried out
  // again. Repeating it is not refused as it is for try_to_play.
  SetMountDeviceStatus(-1);
  send(state(Schedule_try));
  EXPECT_EQ(commands(), (std::vector<int>{BOX + LAN_MSG_ERROR_TO_PLAY, CMD_BACKTO_MENU}));
}

TEST_F(States, PowerWindowForTheLoopVideo) {
  g_schedule_code = -7;
  // Power times are hours and minutes written as one number: 800 is 08:00 and 2000 is 20:00. They
  // are stored as text without a leading zero.
  send(item(CFG_POWER_ON_OFF, "", 800, 2000));
  EXPECT_EQ(nv::get("SYS_SCHEDULE_ON"), "800");
  EXPECT_EQ(nv::get("SYS_SCHEDULE_OFF"), "2000");
  struct Case {
    int hh, mm;
    bool try_plays, schedule_try_plays;
  };
  // The window includes its first minute and excludes its last: 8:00 plays and 20:00 does not. At
  // 7:59 the two states differ, because try_to_play waits for power-on while Schedule_try still
  // plays.
  const Case cases[] = {{7, 59, false, true}, {8, 0, true, true}, {19, 59, true, true}, {20, 0, false, false}};
  for (const Case& c : cases) {
    boxclock::set_wall(at_local(c.hh, c.mm));
    nv::unset("Adv_State");
    g_loop_runs = 0;
    send(state(try_to_play));
    EXPECT_EQ(g_loop_runs, c.try_plays ? 1 : 0) << c.hh << ":" << c.mm;
    if (!c.try_plays) {
      EXPECT_EQ(commands(), std::vector<int>{CMD_BACKTO_MENU});
    }
    // Discards the messages of a try that did play, so that they are not taken for those of the
    // next step.
    commands();
    g_loop_runs = 0;
    send(state(Schedule_try));
    EXPECT_EQ(g_loop_runs, c.schedule_try_plays ? 1 : 0) << c.hh << ":" << c.mm;
    commands();
  }
  // No power times: the loop video plays at any hour.
  send(item(CFG_POWER_ON_OFF, "", 10000, 10000));
  // 10000 lies beyond the last time of day, 2359, and is stored as the text NULL, which stands for
  // no power time.
  EXPECT_EQ(nv::get("SYS_SCHEDULE_ON"), "NULL");
  EXPECT_EQ(nv::get("SYS_SCHEDULE_OFF"), "NULL");
  // Three in the morning is outside the window set before, so playing now shows that the old times
  // no longer apply.
  boxclock::set_wall(at_local(3, 0));
  nv::unset("Adv_State");
  g_loop_runs = 0;
  send(state(try_to_play));
  EXPECT_EQ(g_loop_runs, 1);
}

TEST_F(States, MenuStateResetsAndStartsTheManagementLink) {
  // These values are set to something else first, so that the checks below show a reset and not
  // just the starting condition.
  nv::set("IR_State", "PLAY");
  nv::set("Current_Log", "/opt/Schedule/Schedule1.log");
  std::snprintf(Play_Mode_File, sizeof Play_Mode_File, "clip.mp4");
  // The link is started with this address and port. Without a server the bridge is not started, as
  // the settings test without one shows.
  std::snprintf(CMS_IP_Info, sizeof CMS_IP_Info, "192.0.2.7");
  std::snprintf(CMS_PORT_Info, sizeof CMS_PORT_Info, "4443");
  send(state(menu_state));
  EXPECT_TRUE(nv::is("Adv_State", "MENU_MODE"));
  EXPECT_TRUE(nv::is("IR_State", "NULL"));
  EXPECT_TRUE(nv::is("Current_Log", "NULL"));
  EXPECT_STREQ(Play_Mode_File, "");
  // The version was empty, so the menu state fills in this default. The bridge then gets it as its
  // first argument, followed by the output mode and the location.
  EXPECT_STREQ(FirmVer, "V100_XXXXXX");
  EXPECT_EQ(running("mgmt_bridge"), (std::vector<std::vector<std::string>>{{"V100_XXXXXX", "0", "MV210"}}));
  EXPECT_EQ(running("mgmt_agent"),
            (std::vector<std::vector<std::string>>{{"-so", "libcamwire.so", "-ip", "192.0.2.7", "-port", "4443"}}));
  EXPECT_EQ(Force_CallCms, 1);
  // Already running: not started twice.
  ASSERT_TRUE(testing_box::wait_until([] { return !CMS_Modules_Off(); }));
  send(state(menu_state));
  EXPECT_EQ(starts("mgmt_bridge"), 1u);
  EXPECT_EQ(starts("mgmt_agent"), 1u);
  EXPECT_EQ(testing_box::running_args("mgmt_agent").size(), 1u);
  EXPECT_TRUE(commands().empty());
}

TEST_F(States, LeavingPowerOffRemountsTheChosenStorage) {
  // The storage has to be chosen before the power goes off, since leaving that state mounts what
  // was chosen last.
  send(item(CFG_STORAGE_SD));
  send(state(power_off_state));
  EXPECT_TRUE(nv::is("Adv_State", "POWER_OFF_MODE"));
  EXPECT_EQ(commands(), std::vector<int>{CMD_CLR_MSG_MEDIA});
  ASSERT_TRUE(testing_box::wait_until([] { return !controller_test::indicator_levels().empty(); }, 3000));
  EXPECT_EQ(controller_test::indicator_levels().back(), 0) << "pinset 0 turns the indicator off";
  // Choosing the card may already have mounted it, so the calls up to here are counted and exactly
  // one more is expected.
  size_t mounts = calls("mount").size();
  send(state(menu_state));
  auto m = calls("mount");
  ASSERT_EQ(m.size(), mounts + 1);
  EXPECT_EQ(m.back(), (std::vector<std::string>{"-t", "vfat", "-o", "utf8", "/dev/mmcblk0p1", "/opt"}));
  EXPECT_EQ(GetMountDeviceStatus(), 0);
  EXPECT_TRUE(exists("/opt/Scenario/Sample/mv210.xml"));
}

TEST_F(States, LockStateStopsEverythingAndReleasesTheStorage) {
  start_management();
  ASSERT_GT(launcher::start({"test_rmfp"}), 0);
  // Two recorders of cameras that refuse them (port 1): they keep trying
  // until they are stopped. No control port, so nothing is bound.
  const std::vector<std::string> recorder = {"streamtap", "127.0.0.1", "1", "u", "p", "0", "/tmp/cam", "0"};
  ASSERT_GT(launcher::start(recorder), 0);
  ASSERT_GT(launcher::start(recorder), 0);
  ASSERT_TRUE(testing_box::wait_until([] { return launcher::pids_of("streamtap").size() == 2; }));
  double t0 = boxclock::monotonic();
  send(state(lock_state));
  // Ten checks of 100 ms make 1.0 s, and the extra 0.05 s is tolerance. The state must not wait
  // longer even if a program is slow to end.
  EXPECT_LE(boxclock::monotonic() - t0, 1.05) << "at most 10 checks 100 ms apart";
  EXPECT_TRUE(nv::is("Adv_State", "LOCK_MODE"));
  EXPECT_EQ(commands(), (std::vector<int>{CMD_CLR_MSG_MEDIA, CMD_LOCK_RELEASE}));
  // The status that try_to_play answers with the failed-to-mount message, so nothing is played
  // from storage that has been released.
  EXPECT_EQ(GetMountDeviceStatus(), -2);
  EXPECT_EQ(calls("umount").back(), std::vector<std::string>{"/opt"});
  EXPECT_FALSE(exists("/opt/Scenario"));
  // The state gives up waiting after its last check, so the programs may end a little later and
  // are polled for here.
  EXPECT_TRUE(testing_box::wait_until([] {
    return CMS_Modules_Off() && !launcher::is_running("test_rmfp") && !launcher::is_running("streamtap");
  }));
}

TEST_F(States, UnusedStatesChangeNothing) {
  nv::set("Adv_State", "MENU_MODE");
  // Gaps between the known states and values far outside them. The largest one would be -1 if it
  // were read as a signed number, so it also covers a lookup by a negative index.
  for (uint32_t k : {5u, 6u, 7u, 12u, 13u, 99u, 0xFFFFFFFFu}) send(state(k));
  EXPECT_TRUE(nv::is("Adv_State", "MENU_MODE"));
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(journal::read_all().empty());
}

// -------------------------------------------------------- settings items --
TEST_F(States, ServerSettingsRestartTheManagementLinkWithLiteralArguments) {
  nv::set("Adv_State", "MENU_MODE");
  // A shell would run the part after the semicolon, or the text in $( ) and backticks, and create
  // the files checked below. The programs must receive these texts as one argument each,
  // unchanged.
  const char* evil_ip = "198.51.100.4; touch /tmp/owned";
  const char* evil_loc = "Hall $(touch /tmp/owned2) `id`";
  send(item(CFG_START));
  EXPECT_TRUE(nv::is("Adv_State", "CONFIG_MODE"));
  send(item(CFG_CMS_IP, evil_ip));
  // The blank would split this into a port and an extra option if the arguments were joined into
  // one command line.
  send(item(CFG_CMS_PORT, "8000 -x"));
  send(item(CFG_BOX_LOCATION, evil_loc));
  send(item(CFG_FIRMWARE_VER, "V210_20120601"));
  send(item(CFG_OUTPUT_MODE, "", 7));
  EXPECT_TRUE(settings_changed());
  EXPECT_EQ(starts("mgmt_bridge"), 0u) << "started only at the end of the group";
  // Cleared just before the end of the group, so that the 1 found afterwards comes from CFG_END.
  Force_CallCms = 0;
  send(item(CFG_END));
  EXPECT_TRUE(nv::is("Adv_State", "MENU_MODE"));
  EXPECT_FALSE(settings_changed());
  EXPECT_EQ(Force_CallCms, 1);
  EXPECT_EQ(running("mgmt_bridge"), (std::vector<std::vector<std::string>>{{"V210_20120601", "7", evil_loc}}));
  EXPECT_EQ(running("mgmt_agent"),
            (std::vector<std::vector<std::string>>{{"-so", "libcamwire.so", "-ip", evil_ip, "-port", "8000 -x"}}));
  // Looks below the test root, while the two checks after it look in the real /tmp of the machine,
  // where a shell started by the test would write.
  EXPECT_FALSE(exists("/tmp/owned"));
  EXPECT_NE(access("/tmp/owned", F_OK), 0);
  EXPECT_NE(access("/tmp/owned2", F_OK), 0);
  std::string out = log();
  EXPECT_NE(out.find("CMS_Setting_Changed !!! on CONFIG_END"), std::string::npos);
  EXPECT_NE(out.find(std::string("CMS IP --> (") + evil_ip + ")\n"), std::string::npos);
  ASSERT_TRUE(testing_box::wait_until([] { return !CMS_Modules_Off(); }));

  // The same address again, a blank one and an empty one change nothing.
  send(item(CFG_START));
  send(item(CFG_CMS_IP, evil_ip));
  // A value that starts with a blank counts as no address and leaves the stored one alone.
  send(item(CFG_CMS_IP, " 10.0.0.1"));
  send(item(CFG_CMS_IP, ""));
  send(item(CFG_CMS_PORT, "8000 -x"));
  send(item(CFG_BOX_LOCATION, evil_loc));
  send(item(CFG_END));
  // The group ended without a change, so the link kept running: one start in the whole test so
  // far.
  EXPECT_EQ(starts("mgmt_bridge"), 1u);
  EXPECT_STREQ(CMS_IP_Info, evil_ip);
  EXPECT_TRUE(launcher::is_running("mgmt_agent"));

  // A new address stops the link at once; the end of the group starts it
  // again with the new address.
  send(item(CFG_START));
  send(item(CFG_CMS_IP, "203.0.113.9"));
  // Checked before CFG_END is sent, which shows that the item itself stops the link and does not
  // leave this to the end of the group.
  EXPECT_TRUE(testing_box::wait_until([] { return CMS_Modules_Off(); }));
  send(item(CFG_END));
  // The old agent could still be listed for a moment, so this waits for exactly one agent with the
  // new address. Index 3 is the value after -so, the library and -ip; the size is tested first to
  // keep the access in range.
  auto agents = running("mgmt_agent", [](const std::vector<std::vector<std::string>>& r) {
    return r.size() == 1 && r[0].size() > 3 && r[0][3] == "203.0.113.9";
  });
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0][3], "203.0.113.9");
}

TEST_F(States, SettingsEndWithoutAServerStillForcesTheNextReport) {
  send(item(CFG_START));
  send(item(CFG_TIMEZONE, "", 5));
  EXPECT_EQ(CMS_TIMEZONE_S, 5);
  EXPECT_TRUE(settings_changed());
  Force_CallCms = 0;
  send(item(CFG_END));
  // The next report is forced at the end of the group even though no server is set and no program
  // is started.
  EXPECT_EQ(Force_CallCms, 1);
  EXPECT_EQ(starts("mgmt_bridge"), 0u);
  EXPECT_TRUE(nv::is("Adv_State", "CONFIG_MODE")) << "nothing was set before the group to go back to";
  // CFG_END cleared the changed mark, and sending the value that is already stored does not set it
  // again.
  send(item(CFG_TIMEZONE, "", 5));
  EXPECT_FALSE(settings_changed());
}

TEST_F(States, LocationFallsBackToTheDefaultName) {
  send(item(CFG_BOX_LOCATION, ""));
  auto c = content();
  // The name is announced to the content side even though it is the same as before.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].cmdtype, unsigned(CMD_BOX_LOCATION_CHANGE));
  EXPECT_STREQ(c[0].page_name, "MV210");
  EXPECT_STREQ(CMS_Location, "MV210");
  EXPECT_FALSE(settings_changed()) << "MV210 was the name already";
  send(item(CFG_BOX_LOCATION, " Lobby"));
  EXPECT_EQ(content().size(), 1u);
  // 100 letters come in and 63 are kept, which leaves room for the terminator in 64 bytes.
  send(item(CFG_BOX_LOCATION, std::string(100, 'L').c_str()));
  EXPECT_EQ(std::string(CMS_Location), std::string(63, 'L'));
  EXPECT_TRUE(settings_changed());
  EXPECT_NE(log().find("BOX_LOCATION --> ()<0>"), std::string::npos);
}

TEST_F(States, NumberItems) {
  struct Case {
    uint32_t item;
    uint32_t vp1;
    // Points at the global that the item must change, so one loop can cover different settings.
    std::atomic<int>* value;
    int want;
  };
  // Order matters: the accepted 6 comes before the 7, so the 0 shows that an unknown language goes
  // back to the default instead of keeping the old value. Loop ratio 1 followed by 5 does the
  // same.
  const Case cases[] = {
      {CFG_LANGUAGE, 6, &option_language, 6},   {CFG_LANGUAGE, 7, &option_language, 0},
      {CFG_LANGUAGE, 8, &option_language, 0},   {CFG_LOOP_RATIO, 1, &loop_ratio, 1},
      {CFG_LOOP_RATIO, 5, &loop_ratio, 0},      {CFG_SPLASH_INTERVAL, 12, &splash_Interval, 12},
      {CFG_OUTPUT_MODE, 9, &output_manner, 9},  {CFG_TRANS_MODE, 4, &trans_manner, 4},
      {CFG_LOOP_MODE, 2, &loop_manner, 2},
  };
  for (const Case& c : cases) {
    send(item(c.item, "", c.vp1));
    EXPECT_EQ(c.value->load(), c.want) << c.item << " " << c.vp1;
  }
  EXPECT_TRUE(commands().empty());
  // None of these items marks the settings as changed, the output mode included, so on their own
  // they give CFG_END no reason to restart the link.
  EXPECT_FALSE(settings_changed());
  std::string out = log();
  EXPECT_NE(out.find("Recv Loop Ratio:5\nNow Loop Ratio:0\n"), std::string::npos);
  EXPECT_NE(out.find("SPLASH_INTERVAL --> 12 second\n"), std::string::npos);
}

TEST_F(States, CameraLoginIsKeptAndNeverPrinted) {
  send(item(CFG_CAM_USERNAME, "camuser"));
  send(item(CFG_CAM_PASSWD, "s3cr3t-pass"));
  EXPECT_STREQ(CAM_Login_ID, "camuser");
  EXPECT_STREQ(CAM_Login_PASS, "s3cr3t-pass");
  std::string out = log();
  // Searches everything printed since the start of the test, so a login shown by either item would
  // be found.
  EXPECT_EQ(out.find("s3cr3t-pass"), std::string::npos);
  EXPECT_EQ(out.find("camuser"), std::string::npos);
}

TEST_F(States, StorageItems) {
  // Switching to USB without a stick: the search fails, status -1.
  send(item(CFG_STORAGE_USB));
  EXPECT_EQ(nv::get("My_STORAGE"), "USB");
  EXPECT_EQ(nv::get("My_Last_STORAGE"), "NULL");
  EXPECT_EQ(GetMountDeviceStatus(), -1);
  EXPECT_TRUE(settings_changed());
  // The old storage is released before the search for the new one, so a failed switch leaves no
  // content behind.
  EXPECT_FALSE(exists("/opt/Scenario"));
  EXPECT_NE(log().find("Switch STORAGE from NULL --> USB\n"), std::string::npos);

  // To SD: remounted, status 0, the content is back.
  set_settings_changed(false);
  send(item(CFG_STORAGE_SD));
  EXPECT_EQ(GetMountDeviceStatus(), 0);
  // The device name is kept without its /dev/ prefix.
  EXPECT_STREQ(devpoint, "mmcblk0p1");
  EXPECT_TRUE(exists("/opt/Scenario/Sample/mv210.xml"));
  EXPECT_TRUE(settings_changed());

  // SD again while mounted: nothing is remounted.
  set_settings_changed(false);
  // Base for the next two steps: the count stays the same while the card is mounted and rises by
  // one after it has been unmounted.
  size_t mounts = calls("mount").size();
  send(item(CFG_STORAGE_SD));
  EXPECT_EQ(calls("mount").size(), mounts);
  EXPECT_FALSE(settings_changed());

  // SD again while the card is present but not mounted: remounted.
  ASSERT_EQ(Umount_STOR("/opt"), 0);
  // My_STORAGE still says SD here, so comparing the choice alone would not be enough; the item has
  // to notice that nothing is mounted.
  send(item(CFG_STORAGE_SD));
  EXPECT_EQ(calls("mount").size(), mounts + 1);
  EXPECT_EQ(GetMountDeviceStatus(), 0);
  EXPECT_TRUE(settings_changed());

  // HDD: no device is ever found; the management link starts at once.
  std::snprintf(CMS_IP_Info, sizeof CMS_IP_Info, "192.0.2.1");
  std::snprintf(CMS_PORT_Info, sizeof CMS_PORT_Info, "80");
  send(item(CFG_STORAGE_HDD));
  EXPECT_EQ(GetMountDeviceStatus(), -1);
  EXPECT_EQ(running("mgmt_bridge").size(), 1u);
  send(item(CFG_STORAGE_HDD));
  EXPECT_EQ(starts("mgmt_bridge"), 1u) << "HDD again: nothing more";
}

TEST_F(States, NetworkItems) {
  send(item(CFG_DHCPC_LAN));
  EXPECT_EQ(nv::get("SYS_NETWORK_LAN"), "DHCPC_LAN");
  EXPECT_FALSE(settings_changed()) << "first setting: nothing to restart";
  send(item(CFG_DHCPC_LAN));
  EXPECT_FALSE(settings_changed());
  send(item(CFG_STATIC_LAN, "192.0.2.50"));
  EXPECT_EQ(nv::get("SYS_NETWORK_LAN"), "STATIC_LAN");
  // Going from one kind of network to another counts as a change; choosing the same kind again did
  // not.
  EXPECT_TRUE(settings_changed());
  send(item(CFG_STATIC_GATEWAY, "192.0.2.1"));
  send(item(CFG_STATIC_NETMASK, "255.255.255.0"));
  send(item(CFG_STATIC_DNS, "192.0.2.2"));
  std::string out = log();
  EXPECT_NE(out.find("Using STATIC IP --> IP (192.0.2.50)\n"), std::string::npos);
  EXPECT_NE(out.find("STATIC NETMASK --> (255.255.255.0)\n"), std::string::npos);
  // The LAN items above store and print their values without running ifconfig. The Wi-Fi item
  // below does run it.
  EXPECT_TRUE(calls("ifconfig").empty());

  // Wi-Fi: ra0 is brought up once; when it is up nothing more is run.
  send(item(CFG_DHCPC_WLAN));
  EXPECT_EQ(nv::get("SYS_NETWORK_LAN"), "DHCPC_WLAN");
  EXPECT_EQ(calls("ifconfig"), (std::vector<std::vector<std::string>>{{"ra0", "up"}}));
  // The DHCP client is started in the background, so its call may show up later than that of
  // ifconfig and is waited for.
  ASSERT_EQ(started("udhcpc", 1).size(), 1u);
  EXPECT_EQ(calls("udhcpc")[0], (std::vector<std::string>{"-i", "ra0"}));
  send(item(CFG_DHCPC_WLAN));
  EXPECT_EQ(calls("ifconfig").size(), 1u);
  EXPECT_NE(log().find("++++Bring Up Ra0 & DHCP+++++"), std::string::npos);
}

// -------------------------------------------------------------- downloads --
TEST_F(States, ScenarioPackageMovesIntoPlaceAndTheBoxRestarts) {
  put("/opt/download/Shop/mv210.xml", "<scenario/>");
  put("/opt/download/Shop/Zone0/a.mp4", "video");
  put("/opt/Schedule/PowerSet.txt", "0800;2000\n");
  // Set so that the check below shows it being erased: a new scenario package clears the server
  // address and the location.
  std::snprintf(CMS_IP_Info, sizeof CMS_IP_Info, "192.0.2.1");
  nv::set("Adv_State", "MENU_MODE");
  send(state(download_change_state, SCENARIO_VIDEOs));
  EXPECT_TRUE(nv::is("Adv_State", "Download_CHANGE_MODE"));
  EXPECT_EQ(commands(), std::vector<int>{BOX + LAN_MSG_CLEAN_OLD});
  // The download folder is moved as a whole, so its own name becomes part of the new path.
  EXPECT_TRUE(exists("/opt/Scenario/download/Shop/mv210.xml"));
  EXPECT_TRUE(exists("/opt/Scenario/download/Shop/Zone0/a.mp4"));
  EXPECT_FALSE(exists("/opt/Scenario/Sample"));
  EXPECT_FALSE(exists("/opt/Loop_Video"));
  EXPECT_FALSE(exists("/opt/Schedule"));
  EXPECT_FALSE(exists("/opt/download"));
  EXPECT_STREQ(CMS_IP_Info, "");
  EXPECT_STREQ(CMS_Location, "");
  auto all = journal::read_all();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.back().name, "reboot");
  // The last four programs must be three syncs and then the restart, so that the moved files are
  // on the storage before the box goes down. With 10 entries this checks 6, 7 and 8, and entry 9
  // is the reboot.
  for (size_t i = all.size() - 4; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].name, "sync");
  auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cmdtype, unsigned(CONTENT_SWITCH));
}

// The package is checked before anything is stopped, deleted or announced. A notice that fails the
// check must leave the mode, the old content and both queues as they were.
TEST_F(States, DownloadNoticeWithoutItsPackageChangesNothing) {
  struct Case {
    const char* what;
    uint32_t kind;
    std::vector<std::string> files;  // below /opt/download
  };
  const Case cases[] = {
      {"scenario, no folder", SCENARIO_VIDEOs, {}},
      {"scenario, no scenario file", SCENARIO_VIDEOs, {"Shop/Zone0/a.mp4"}},
      {"schedule without PowerSet.txt", SCHEDULE_FILES, {"Schedule/Schedule1.log"}},
      {"loop videos, only a folder", LOOP_VIDEOs, {"sub/a.mp4"}},
      {"firmware without an image", FIRMWARE_FILEs, {"readme.txt"}},
      {"unknown kind", 7, {"a.mp4"}},
  };
  for (const Case& c : cases) {
    // Removes what the previous case left. The first case writes no files, so it has no download
    // folder at all and produces the log line checked at the end.
    ASSERT_TRUE(Remove_Tree("/opt/download"));
    for (const auto& f : c.files) put("/opt/download/" + f);
    nv::set("Adv_State", "PLAY_MODE");
    send(state(download_change_state, c.kind));
    EXPECT_TRUE(nv::is("Adv_State", "PLAY_MODE")) << c.what;
    EXPECT_TRUE(commands().empty()) << c.what;
    EXPECT_TRUE(reports().empty()) << c.what;
    EXPECT_TRUE(exists("/opt/Scenario/Sample/mv210.xml")) << c.what;
    EXPECT_TRUE(exists("/opt/Loop_Video/loop1.mp4")) << c.what;
  }
  EXPECT_TRUE(journal::read_all().empty());
  EXPECT_NE(log().find("download notice 2 ignored: there is no /opt/download"), std::string::npos);
}

TEST_F(States, LoopVideoPackageWhilePlaying) {
  put("/opt/download/new1.mp4", "one");
  put("/opt/download/new2.mp4", "two");
  // A name that starts with a dot is not taken over into the loop folder.
  put("/opt/download/.partial", "x");
  put("/opt/LOOP_List.txt", "old list");
  // Being in play mode adds the first two messages, the one about waiting to exit and the clearing
  // of the screen. The same package outside play mode starts with the cleaning.
  nv::set("Adv_State", "PLAY_MODE");
  double t0 = boxclock::monotonic();
  send(state(download_change_state, LOOP_VIDEOs));
  EXPECT_GE(boxclock::monotonic() - t0, 30.0) << "30 stop rounds of a second";
  EXPECT_EQ(commands(), (std::vector<int>{BOX + LAN_MSG_WAITING_TO_EXIT, CMD_CLR_MSG_MEDIA, BOX + LAN_MSG_CLEAN_OLD,
                                          BOX + LAN_MSG_OVERWRITE_OLD, BOX + LAN_MSG_CLEAN_OLD}));
  EXPECT_TRUE(exists("/opt/Loop_Video/new1.mp4"));
  EXPECT_TRUE(exists("/opt/Loop_Video/new2.mp4"));
  EXPECT_FALSE(exists("/opt/Loop_Video/loop1.mp4"));
  EXPECT_FALSE(exists("/opt/Loop_Video/.partial"));
  EXPECT_FALSE(exists("/opt/download"));
  EXPECT_FALSE(exists("/opt/LOOP_List.txt"));
  EXPECT_FALSE(exists("/opt/Scenario"));
  EXPECT_EQ(journal::read_all().back().name, "reboot");
}

TEST_F(States, ScheduleFilesMoveOnlyTheCarriedParts) {
  put("/opt/download/Schedule/PowerSet.txt", "0800;2000\n");
  put("/opt/download/Schedule/Schedule1.log", "1\n0800 2000 Shop\n");
  put("/opt/download/Scenario/Shop/mv210.xml", "<scenario/>");
  send(state(download_change_state, SCHEDULE_FILES));
  EXPECT_EQ(commands(), std::vector<int>{BOX + LAN_MSG_CLEAN_OLD});
  EXPECT_TRUE(exists("/opt/Schedule/PowerSet.txt"));
  EXPECT_TRUE(exists("/opt/Scenario/Shop/mv210.xml"));
  // The old scenarios are removed and not merged: the package brings its own Scenario folder, and
  // Sample is not in it.
  EXPECT_FALSE(exists("/opt/Scenario/Sample"));
  EXPECT_FALSE(exists("/opt/Loop_Video")) << "removed, and the package carries none";
  EXPECT_EQ(journal::read_all().back().name, "reboot");
}

TEST_F(States, AFailedMoveIsReportedInsteadOfRestarting) {
  put("/opt/download/Schedule/PowerSet.txt", "0800;2000\n");
  put("/opt/download/Scenario/Shop/mv210.xml", "<scenario/>");
  // Something that is not a folder stands where the scenarios go.
  ASSERT_TRUE(Remove_Tree("/opt/Scenario"));
  // A file now has the name that the folder needs, so the move of the scenarios fails after the
  // old content has been cleaned.
  put("/opt/Scenario", "not a folder");
  send(state(download_change_state, SCHEDULE_FILES));
  EXPECT_EQ(commands(), (std::vector<int>{BOX + LAN_MSG_CLEAN_OLD, BOX + LAN_MSG_CANNOT_ACCESS, CMD_BACKTO_MENU}));
  // A restart here would hide the failure, so the box shows the message and goes back to the menu
  // instead.
  EXPECT_TRUE(calls("reboot").empty());
  EXPECT_TRUE(exists("/opt/download/Scenario/Shop/mv210.xml")) << "the package is kept";
}

TEST_F(States, AFailedCopyIsReportedInsteadOfRestarting) {
  put("/opt/download/good.mp4", "one");
  // A file that cannot be read: the copy fails part-way.
  ASSERT_EQ(symlink("/proc/self/mem", p("/opt/download/bad.mp4").c_str()), 0);
  send(state(download_change_state, LOOP_VIDEOs));
  EXPECT_EQ(commands(), (std::vector<int>{BOX + LAN_MSG_CLEAN_OLD, BOX + LAN_MSG_OVERWRITE_OLD,
                                          BOX + LAN_MSG_CANNOT_ACCESS, CMD_BACKTO_MENU}));
  EXPECT_TRUE(calls("reboot").empty());
  EXPECT_TRUE(exists("/opt/download/good.mp4"));
  // The mode is not set back by the failure itself; the command to return to the menu was sent for
  // that.
  EXPECT_TRUE(nv::is("Adv_State", "Download_CHANGE_MODE"));
}

TEST_F(States, FirmwareEmptiesThePlayReportsAndHandsOverToTheFrontEnd) {
  put("/opt/download/UpdateFile-MV210-V2.1.img", "image");
  MsgPlayback old;
  std::memset(&old, 0, sizeof old);
  old.msgtype = 1;
  old.cmdtype = PLAY_FILE;
  // Three old play reports are waiting, so the last cleaning line must carry the number 3.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(boxq::send(qid_cms_send, old), 0);
  send(state(download_change_state, FIRMWARE_FILEs));
  EXPECT_EQ(commands(), (std::vector<int>{CMD_CMS_FW_UPGRADE, CMD_BACKTO_MENU}));
  // Shows that the old reports are gone and also that firmware, unlike a scenario package, adds no
  // report of a content switch.
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(calls("reboot").empty());
  // The image must stay where it is, because the front end does the upgrade after this state has
  // returned.
  EXPECT_TRUE(exists("/opt/download/UpdateFile-MV210-V2.1.img"));
  std::string out = log();
  EXPECT_NE(out.find("Successfully Clean 3th MSG from CMS QUEUE!"), std::string::npos);
}

TEST_F(States, RemoveContentClearsTheStorageAndReportsTheMenu) {
  nv::set("Adv_State", "PLAY_MODE");
  Call_CMS(MENU_MODE, nullptr);  // the same kind was reported already
  // Throws away the report just made, so the one found at the end comes from the removal. It has
  // to be sent even though the menu was also the last thing reported.
  reports();
  send(state(remove_content_state));
  EXPECT_TRUE(nv::is("Adv_State", "REMOVE_CONTENT_MODE"));
  EXPECT_EQ(commands(), (std::vector<int>{BOX + LAN_MSG_WAITING_TO_EXIT, CMD_CLR_MSG_MEDIA, BOX + LAN_MSG_CLEAN_ALL,
                                          CMD_BACKTO_MENU}));
  // The scenario folder is there but empty, while the loop folder is gone altogether.
  EXPECT_TRUE(exists("/opt/Scenario"));
  EXPECT_FALSE(exists("/opt/Scenario/Sample"));
  EXPECT_FALSE(exists("/opt/Loop_Video"));
  auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].cmdtype, unsigned(MENU_MODE));
}

TEST_F(States, MessageBoxesFollowTheLanguage) {
  send(item(CFG_LANGUAGE, "", 3));
  SetMountDeviceStatus(-1);
  send(state(try_to_play));
  auto c = content();
  ASSERT_EQ(c.size(), 2u);
  // Compares the full 256 bytes with the text of language 3 directly, so the result does not
  // depend on the lookup in commands().
  EXPECT_EQ(std::memcmp(c[0].filename, lan_msg(3, LAN_MSG_ERROR_TO_PLAY).text16, 256), 0);
}

// The same fixture with a card that has no partition table entries and is not mounted at the
// start.
class StatesOnACard : public States {
 protected:
  void SetUp() override {
    rootbuilder::Options opt;
    opt.devices = {{"mmcblk0"}};
    opt.mounted = false;
    setup(opt);
  }
};

TEST_F(StatesOnACard, ACardWithoutPartitionsIsMounted) {
  send(item(CFG_STORAGE_SD));
  // With no partition to choose, the device itself is mounted: /dev/mmcblk0 here, against
  // /dev/mmcblk0p1 in the power-off test.
  EXPECT_EQ(calls("mount").back(), (std::vector<std::string>{"-t", "vfat", "-o", "utf8", "/dev/mmcblk0", "/opt"}));
  EXPECT_EQ(GetMountDeviceStatus(), 0);
  EXPECT_TRUE(exists("/opt/Scenario/Sample/mv210.xml"));
}

}  // namespace
