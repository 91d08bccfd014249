// Stopping and checking the box's processes by name, only inside the box
// root, and the sync and reboot helpers.
#include "journal.h"
#include "launcher.h"
#include "process_helpers.h"
#include "settings_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using frontend_test::SettingsTest;
using testing_box::wait_until;

class ProcessHelpers : public SettingsTest {};

TEST_F(ProcessHelpers, EachStopSignalsOnlyTheFirstListedProcess) {
  // Two processes of one name: a stand-in that stays until it is stopped
  // (two management agents would share one fixed port).
  pid_t older = launcher::start({"main-para-1203"});
  ASSERT_GT(older, 0);
  ASSERT_TRUE(wait_until([&] { return launcher::pids_of("main-para-1203").size() == 1; }));
  pid_t newer = launcher::start({"main-para-1203"});
  ASSERT_GT(newer, 0);
  ASSERT_TRUE(wait_until([&] { return launcher::pids_of("main-para-1203").size() == 2; }));
  // The controller's own pid list is not ours to touch.
  write("/tmp/tmp_pid.txt", "4242\n");

  auto first = launcher::pids_of("main-para-1203");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CHK_RunningModules("main-para-1203"), 1);
  OFF_RunningModules("main-para-1203");
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("kill process main-para-1203 -- pid: (" + std::to_string(first[0]) + " " +
                     std::to_string(first[1]) + "\n)....."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Process main-para-1203 running-- pid: (" + std::to_string(first[1]) + std::to_string(first[0]) +
                     ")....."),
            std::string::npos)
      << log;
  ASSERT_TRUE(wait_until([&] { return launcher::pids_of("main-para-1203") == std::vector<pid_t>{first[1]}; }));

  Off_RunningModules("main-para-1203");
  ASSERT_TRUE(wait_until([&] { return !launcher::is_running("main-para-1203"); }));

  testing::internal::CaptureStdout();
  OFF_RunningModules("main-para-1203");
  EXPECT_EQ(CHK_RunningModules("main-para-1203"), 0);
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "main-para-1203 is not ruuning xxxxxx.....\nmain-para-1203 is not ruuning xxxxxx.....\n");

  EXPECT_EQ(read("/tmp/tmp_pid.txt"), "4242\n");
  EXPECT_FALSE(exists("/tmp/tmp_pids.txt"));
  EXPECT_FALSE(exists("/tmp/chk_tmp.txt"));
  (void)older;
  (void)newer;
}

TEST_F(ProcessHelpers, ProcessesOfAnotherRootAreNeverTouched) {
  testing_box::own_network();  // the management bridge binds fixed ports
  pid_t other = -1;
  {
    testing_box::TestRoot second;  // becomes the current root
    other = launcher::start({"mgmt_bridge"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(wait_until([] { return launcher::is_running("mgmt_bridge"); }));
    root.use();
    testing::internal::CaptureStdout();
    OFF_RunningModules("mgmt_bridge");
    EXPECT_EQ(CHK_RunningModules("mgmt_bridge"), 0);
    testing::internal::GetCapturedStdout();
    second.use();
    EXPECT_TRUE(launcher::is_running("mgmt_bridge"));
  }
  root.use();
}

TEST_F(ProcessHelpers, SyncAndReboot) {
  Sync_Storage();
  Reboot_Box();
  std::vector<std::string> calls;
  for (const auto& e : journal::read_all()) calls.push_back(e.name);
  EXPECT_EQ(calls, (std::vector<std::string>{"sync", "sync", "sync", "sync", "sync", "sync", "reboot"}));
}
