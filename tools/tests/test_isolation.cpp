// Two roots side by side, and the host's own processes.
#include "boxqueue.h"
#include "launcher.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

TEST(Isolation, RootsShareNeitherQueuesNorProcesses) {
  TestRoot a, b;

  // Queues: a record sent in A is not seen in B.
  a.use();
  int qa = boxq::open(42).qid;
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = try_to_play;
  ASSERT_EQ(boxq::send(qa, m), 0);
  b.use();
  int qb = boxq::open(42).qid;
  EXPECT_NE(qa, qb);
  EXPECT_EQ(boxq::recv(qb, &m, true), boxq::RecvResult::NoMessage);

  // Processes: each root sees and stops only its own.
  a.use();
  // (A stand-in that stays until stopped: the box's own programs would
  // share the fixed ports of one network.)
  pid_t pa = launcher::start({"main-para-1203", "A"});
  b.use();
  pid_t pb = launcher::start({"main-para-1203", "B"});
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  ASSERT_TRUE(wait_until([] { return launcher::pids_of("main-para-1203").size() == 1; }));
  EXPECT_EQ(launcher::pids_of("main-para-1203"), std::vector<pid_t>{pb});
  a.use();
  EXPECT_EQ(launcher::pids_of("main-para-1203"), std::vector<pid_t>{pa});
  EXPECT_EQ(launcher::stop_all("main-para-1203"), 1);
  EXPECT_TRUE(wait_until([&] { return kill(pa, 0) != 0; }));
  EXPECT_EQ(kill(pb, 0), 0);
}

// A host process that carries a stand-in's name is never signalled, not by
// name look-up and not by a root's reboot or teardown.
TEST(Isolation, HostProcessWithTheSameNameIsNeverSignalled) {
  testing_box::own_network();
  std::string dir = "/tmp/host-named-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  std::string fake = dir + "/mgmt_agent";
  symlink("/bin/sleep", fake.c_str());
  pid_t host = fork();
  if (host == 0) {
    execl(fake.c_str(), "mgmt_agent", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(wait_until([&] { return launcher::process_name(host) == "mgmt_agent"; }));
  {
    TestRoot root;
    EXPECT_TRUE(launcher::pids_of("mgmt_agent").empty());
    EXPECT_FALSE(launcher::stop("mgmt_agent"));
    EXPECT_EQ(launcher::stop_all("mgmt_agent", SIGKILL), 0);
    ASSERT_GT(launcher::start({"mgmt_agent"}), 0);
    ASSERT_TRUE(wait_until([] { return launcher::pids_of("mgmt_agent").size() == 1; }));
    EXPECT_EQ(launcher::run({"reboot"}), 0);
    EXPECT_TRUE(wait_until([] { return launcher::pids_of("mgmt_agent").empty(); }));
  }
  EXPECT_EQ(waitpid(host, nullptr, WNOHANG), 0) << "the host process was ended";
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  unlink(fake.c_str());
  rmdir(dir.c_str());
}

TEST(Isolation, PidofOrderAndStopSignalsOnlyTheFirst) {
  TestRoot root;
  pid_t first = launcher::start({"main-para-1203", "1"});
  ASSERT_TRUE(wait_until([] { return launcher::pids_of("main-para-1203").size() == 1; }));
  pid_t second = launcher::start({"main-para-1203", "2"});
  ASSERT_TRUE(wait_until([] { return launcher::pids_of("main-para-1203").size() == 2; }));
  auto pids = launcher::pids_of("main-para-1203");
  // pidof lists the newest first (the higher pid, barring wrap-around).
  if (second > first) {
    EXPECT_EQ(pids, (std::vector<pid_t>{second, first}));
  }
  EXPECT_TRUE(launcher::stop("main-para-1203"));
  EXPECT_TRUE(wait_until([&] { return kill(pids[0], 0) != 0; }));
  EXPECT_EQ(kill(pids[1], 0), 0);
  EXPECT_EQ(launcher::stop_all("main-para-1203"), 1);
}

}  // namespace
