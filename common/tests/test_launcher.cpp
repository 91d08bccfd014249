// The launcher on the host itself (root "/"); box roots are tested with the
// root builder.
#include "boxroot.h"
#include "launcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Launcher, ForegroundStatusAndOutput) {
  box::set_root("/");
  EXPECT_EQ(launcher::run({"true"}), 0);
  EXPECT_EQ(launcher::run({"false"}), 1);
  EXPECT_EQ(launcher::run({"sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(launcher::run({"no-such-program-anywhere"}), 127);
  EXPECT_EQ(launcher::run({}), 127);
  EXPECT_EQ(launcher::run({"sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);

  std::string out;
  EXPECT_EQ(launcher::run_capture({"echo", "a b", "$(id)", ";", "c"}, &out), 0);
  EXPECT_EQ(out, "a b $(id) ; c\n");  // each argument arrives literally
}

TEST(Launcher, ChildrenGetCleanSignalsAndNoInheritedDescriptors) {
  box::set_root("/");
  // A blocked or ignored signal in the caller does not reach the child.
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  signal(SIGPIPE, SIG_IGN);
  std::string out;
  launcher::run_capture({"sh", "-c", "grep -E '^(SigBlk|SigIgn)' /proc/self/status"}, &out);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;

  int fd = dup(1);  // not close-on-exec
  launcher::run_capture({"ls", "/proc/self/fd"}, &out);
  EXPECT_EQ(out.find(std::to_string(fd) + "\n"), std::string::npos) << out;
  close(fd);
}

TEST(Launcher, BackgroundProgramIsNotLeftAsAChild) {
  box::set_root("/");
  std::string mark = "/tmp/launcher-bg-" + std::to_string(getpid());
  pid_t pid = launcher::start({"sh", "-c", "read x; echo \"[$x]\" > " + mark + ".w && mv " + mark + ".w " + mark});
  ASSERT_GT(pid, 0);
  // Its standard input is /dev/null: read ends at once with an empty line.
  for (int i = 0; i < 1000 && access(mark.c_str(), F_OK) != 0; ++i) usleep(10000);
  std::ifstream f(mark);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "[]");
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  unlink(mark.c_str());

  EXPECT_EQ(launcher::start({"no-such-program-anywhere"}), -1);
}

}  // namespace
