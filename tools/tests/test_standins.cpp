#include "journal.h"
#include "launcher.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(StandIns, RecordTheirArgumentsLiterally) {
  TestRoot root;
  std::string mark = root.path("/tmp/pwned");
  std::vector<std::string> args = {"ifconfig", "eth0", "10.0.0.2; touch " + mark, "$(touch " + mark + ")",
                                   "tab\there", ""};
  EXPECT_EQ(launcher::run(args), 0);
  auto e = journal::of("ifconfig");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].args, std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_NE(access(mark.c_str(), F_OK), 0);
  EXPECT_GT(e[0].time, 1.0e9);
}

TEST(StandIns, MountMakesTheDeviceAppearAndUmountTakesItAway) {
  rootbuilder::Options opt;
  opt.devices = {{"sda1"}, {"sdb1", false}};
  opt.mounted = false;
  TestRoot root(opt);
  struct stat st;
  EXPECT_NE(stat(root.path("/opt/Scenario").c_str(), &st), 0);

  EXPECT_EQ(launcher::run({"mount", "-t", "vfat", "-o", "utf8", "/dev/sda1", "/opt"}), 0);
  EXPECT_EQ(stat(root.path("/opt/Scenario/Sample/mv210.xml").c_str(), &st), 0);
  EXPECT_NE(slurp(root.path("/proc/mounts")).find("/dev/sda1 /opt vfat rw,utf8"), std::string::npos);
  // Busy while mounted.
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "/dev/sda1", "/opt"}), 0);

  EXPECT_EQ(launcher::run({"umount", "/opt"}), 0);
  EXPECT_NE(stat(root.path("/opt/Scenario").c_str(), &st), 0);
  EXPECT_EQ(stat(root.path("/opt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(slurp(root.path("/proc/mounts")).find("/opt"), std::string::npos);
  EXPECT_NE(launcher::run({"umount", "/opt"}), 0);  // not mounted

  // Not FAT, or not there at all: the mount fails and /opt stays empty.
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "-o", "utf8", "/dev/sdb1", "/opt"}), 0);
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "/dev/sdc1", "/opt"}), 0);
  EXPECT_EQ(slurp(root.path("/proc/mounts")).find("/opt"), std::string::npos);
  // A kernel file system is listed without a device.
  EXPECT_EQ(launcher::run({"mount", "-t", "usbfs", "none", "/proc/bus/usb"}), 0);
  EXPECT_NE(slurp(root.path("/proc/mounts")).find("none /proc/bus/usb usbfs rw"), std::string::npos);
  EXPECT_EQ(journal::of("mount").size(), 5u);
}

TEST(StandIns, RebootEndsTheRootsBoxPrograms) {
  TestRoot root;
  ASSERT_GT(launcher::start({"mgmt_bridge", "V100", "3", "MV210"}), 0);
  ASSERT_GT(launcher::start({"pinset"}), 0);  // blinking until told to stop
  ASSERT_TRUE(wait_until([] { return launcher::is_running("mgmt_bridge") && launcher::is_running("pinset"); }));
  EXPECT_EQ(launcher::run({"reboot"}), 0);
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("mgmt_bridge") && !launcher::is_running("pinset"); }));
  EXPECT_EQ(journal::of("reboot").size(), 1u);
}

TEST(StandIns, ProgramsEndAsTheRealOnesDo) {
  TestRoot root;
  EXPECT_EQ(launcher::run({"pinset", "1"}), 0);  // indicator on: ends at once
  EXPECT_EQ(launcher::run({"clockset", "202612211200.00"}), 0);
  EXPECT_EQ(launcher::run({"clockread"}), 0);
  for (const char* name : {"mgmt_agent", "main-para-1203", "pinrest", "pinset"}) {
    ASSERT_GT(launcher::start({name}), 0) << name;
    ASSERT_TRUE(wait_until([&] { return launcher::is_running(name); })) << name;
    EXPECT_TRUE(launcher::stop(name)) << name;  // SIGUSR1
    EXPECT_TRUE(wait_until([&] { return !launcher::is_running(name); })) << name;
  }
  EXPECT_FALSE(launcher::stop("mgmt_agent"));
}

TEST(StandIns, ScrollersEndAfterAPassOrOnTheStopPipe) {
  TestRoot root;
  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    conf << "SCROLL_PASS_MS=300\n";
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher::run({"play_gfx_12_Vertical", "-x", "0"}), 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 3.0);

  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    conf << "SCROLL_PASS_MS=60000\n";
  }
  ASSERT_GT(launcher::start({"play_gfx_11_Hori"}), 0);
  ASSERT_TRUE(wait_until([] { return !journal::of("play_gfx_11_Hori").empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int fd = open(root.path("/dev/HOriFifo").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "1", 1), 1);
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("play_gfx_11_Hori"); }, 3000));
  close(fd);
}

}  // namespace
