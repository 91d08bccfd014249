// Liveness and stops of the programs a box process deals with: one it started
// itself, one that forked itself away from its first pid (udhcpc), and one
// that another process started (stagehand stops what showdeck started).
#include "atomicfile.h"
#include "launcher.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

// Ended: no such process, or one that ended and waits to be reaped.
bool gone(pid_t pid) {
  std::string stat;
  if (!atomicfile::read("/proc/" + std::to_string(pid) + "/stat", &stat)) return true;
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

// Starts a program from a process of its own, which ends at once.
pid_t start_from_another_process(const std::vector<std::string>& argv) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t other = fork();
  if (other == 0) {
    pid_t pid = launcher::start(argv);
    ssize_t w = write(p[1], &pid, sizeof pid);
    _exit(w == ssize_t(sizeof pid) ? 0 : 1);
  }
  close(p[1]);
  pid_t pid = -1;
  if (read(p[0], &pid, sizeof pid) != ssize_t(sizeof pid)) pid = -1;
  close(p[0]);
  waitpid(other, nullptr, 0);
  return pid;
}

TEST(Children, LivenessAndStopsOfStartedForkedAndForeignPrograms) {
  testing_box::own_network();  // the management bridge binds fixed ports
  TestRoot root;
  std::string udhcpc = root.path("/bin/udhcpc");
  ASSERT_EQ(unlink(udhcpc.c_str()), 0);
  ASSERT_EQ(symlink(BOX_TEST_BIN "/forking_program", udhcpc.c_str()), 0);

  struct Case {
    const char* name;
    std::function<pid_t()> start;
    bool first_pid_stays;
  };
  const Case cases[] = {
      {"mgmt_bridge", [] { return launcher::start({"mgmt_bridge", "V100", "0", "MV210"}); }, true},
      {"udhcpc", [] { return launcher::start({"udhcpc", "-i", "ra0"}); }, false},
      {"pinrest", [] { return start_from_another_process({"pinrest"}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(launcher::is_running(c.name));
    pid_t first = c.start();
    ASSERT_GT(first, 0);
    if (c.first_pid_stays) {
      EXPECT_TRUE(launcher::is_running(c.name));
    } else {
      ASSERT_TRUE(wait_until([&] { return gone(first); })) << "the first pid of a forking program ends";
      ASSERT_TRUE(wait_until([&] { return launcher::is_running(c.name); }));
      EXPECT_EQ(launcher::pids_of(c.name).size(), 1u);
      EXPECT_NE(launcher::pids_of(c.name).front(), first);
    }
    EXPECT_TRUE(launcher::stop(c.name));
    EXPECT_TRUE(wait_until([&] { return !launcher::is_running(c.name); }));
  }
}

TEST(Children, AStartedProgramCountsOnlyInItsOwnRoot) {
  testing_box::own_network();  // the management agent binds a fixed port
  TestRoot a, b;
  a.use();
  pid_t pid = launcher::start({"mgmt_agent", "-so", "libcamwire.so"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(launcher::is_running("mgmt_agent"));
  b.use();
  EXPECT_FALSE(launcher::is_running("mgmt_agent"));
  a.use();
  ASSERT_TRUE(launcher::stop("mgmt_agent"));
  EXPECT_TRUE(wait_until([&] { return gone(pid); }));
  EXPECT_FALSE(launcher::is_running("mgmt_agent"));
}

}  // namespace
