#include "boxqueue.h"
#include "fbpng.h"
#include "launcher.h"
#include "rootbuilder.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;

std::string slurp(const std::string& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool is_fifo(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(RootBuilder, LaysOutAFreshRoot) {
  TestRoot root;
  for (const char* d : {"/tmp", "/kyx/SDK", "/kyx/images", "/etc", "/journal", "/bin", "/proc"}) {
    struct stat st;
    EXPECT_EQ(stat(root.path(d).c_str(), &st), 0) << d;
  }
  for (const char* f : {"/dev/ir", "/dev/123", "/dev/HOriFifo"}) EXPECT_TRUE(is_fifo(root.path(f))) << f;

  // The sample package is on the simulated card, mounted on /opt.
  EXPECT_EQ(access(root.path("/opt/Scenario/Sample/mv210.xml").c_str(), R_OK), 0);
  EXPECT_EQ(access(root.path("/opt/Scenario/Sample/zone0/content.xml").c_str(), R_OK), 0);
  EXPECT_EQ(access(root.path("/opt/Scenario/Sample/Zone0/photo1.jpg").c_str(), R_OK), 0);
  EXPECT_EQ(access(root.path("/opt/Loop_Video/loop1.mp4").c_str(), R_OK), 0);
  EXPECT_NE(slurp(root.path("/proc/mounts")).find("/dev/mmcblk0p1 /opt vfat"), std::string::npos);
  std::string parts = slurp(root.path("/proc/partitions"));
  EXPECT_NE(parts.find("    7757824 mmcblk0p1\n"), std::string::npos) << parts;
  EXPECT_NE(parts.find(" mmcblk0\n"), std::string::npos) << parts;

  // Programs are looked up in the root's bin only.
  EXPECT_EQ(launcher::resolve("mgmt_bridge"), root.dir() + "/bin/mgmt_bridge");
  EXPECT_EQ(launcher::resolve("reboot"), root.dir() + "/bin/reboot");
  EXPECT_EQ(launcher::resolve("/sbin/reboot"), root.dir() + "/bin/reboot");
  EXPECT_EQ(launcher::resolve("ls"), "");

  // The message box's picture, our own, is in place.
  fbpng::Image pic;
  std::string err;
  ASSERT_TRUE(fbpng::read_png(root.path("/kyx/images/MSGbgimage.png"), &pic, &err)) << err;
  EXPECT_EQ(pic.width, 600u);
  EXPECT_EQ(pic.height, 300u);
  EXPECT_EQ(pic.argb(0, 0), 0xFFA0B8D0u) << "the frame";
  EXPECT_EQ(pic.argb(300, 150) >> 24, 0xFFu) << "opaque";

  // Its queues exist from the start and are its own.
  for (int id : rootbuilder::queue_ids()) EXPECT_GE(msgget(box::queue_key(id), 0), 0) << id;
}

TEST(RootBuilder, LaysOutWeatherIconsUnderTheBoxsNames) {
  TestRoot root;
  std::vector<std::vector<uint8_t>> seen;
  for (int code = 0; code <= 48; ++code) {
    int n = code == 48 ? 3200 : code;
    fbpng::Image img;
    std::string err;
    ASSERT_TRUE(fbpng::read_png(root.path("/kyx/images/_" + std::to_string(n) + ".png"), &img, &err)) << err;
    EXPECT_EQ(img.width, 96u);
    EXPECT_EQ(img.height, 96u);
    int ink = 0, clear = 0;
    for (size_t i = 3; i < img.rgba.size(); i += 4) (img.rgba[i] == 0 ? clear : ink)++;
    EXPECT_GT(ink, 300) << n;    // something is drawn
    EXPECT_GT(clear, 3000) << n;  // on a clear background
    seen.push_back(img.rgba);
  }
  // Conditions of different kinds look different.
  EXPECT_NE(seen[28], seen[32]);  // cloudy, sunny
  EXPECT_NE(seen[11], seen[14]);  // showers, snow
  EXPECT_NE(seen[4], seen[48]);   // thunder, no data
}

TEST(RootBuilder, TeardownEndsProcessesAndRemovesQueues) {
  testing_box::own_network();  // the management agent binds a fixed port
  std::string dir;
  std::vector<int> qids;
  pid_t pid;
  {
    TestRoot root;
    dir = root.dir();
    for (int id : rootbuilder::queue_ids()) qids.push_back(msgget(box::queue_key(id), 0));
    pid = launcher::start({"mgmt_agent", "-ip", "10.0.0.1"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testing_box::wait_until([] { return launcher::is_running("mgmt_agent"); }));
  }
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  EXPECT_TRUE(testing_box::wait_until([&] { return kill(pid, 0) != 0; }));
  // The queues themselves are gone. (Their keys may already belong to a new
  // root: a freed inode is soon handed out again, and ftok keeps only part
  // of it.)
  for (int q : qids) {
    struct msqid_ds ds;
    EXPECT_NE(q, -1);
    EXPECT_NE(msgctl(q, IPC_STAT, &ds), 0) << q;
  }
}

// A root whose tmp folder gives keys that are already taken moves to keys of
// its own instead of sharing another root's queues.
TEST(RootBuilder, TakenQueueKeysAreNotShared) {
  char tmpl[] = "/tmp/boxroot-clash-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  mkdir((dir + "/tmp").c_str(), 01777);
  key_t taken = ftok((dir + "/tmp").c_str(), 41);
  int other = msgget(taken, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(other, 0);
  std::string err;
  ASSERT_EQ(rootbuilder::create(dir, {}, &err), 0) << err;
  box::set_root(dir);
  EXPECT_NE(box::queue_key(41), taken);
  box::set_root("/");
  rootbuilder::destroy(dir);
  struct msqid_ds ds;
  EXPECT_EQ(msgctl(other, IPC_STAT, &ds), 0);  // the other party's queue is untouched
  msgctl(other, IPC_RMID, nullptr);
}

// The root holds a framebuffer stand-in: the memory file and its geometry,
// 1280 x 720 ARGB8888 unless the options name another.
TEST(RootBuilder, LaysOutAFramebuffer) {
  {
    TestRoot root;
    fbdev::Geometry g;
    ASSERT_TRUE(fbdev::read_geometry(root.path("/dev/fb0"), &g));
    EXPECT_EQ(g.xres, 1280u);
    EXPECT_EQ(g.yres, 720u);
    EXPECT_EQ(g.bits_per_pixel, 32u);
    EXPECT_EQ(g.red.offset, 16u);
    EXPECT_EQ(g.transp.length, 8u);
    struct stat st;
    ASSERT_EQ(stat(root.path("/dev/fb0").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(size_t(st.st_size), fbdev::stand_in_size(g));
  }
  {
    rootbuilder::Options opt;
    opt.with_sample = false;
    opt.framebuffer = fbdev::Geometry::rgb565(720, 480);
    opt.framebuffer.smem_start = 0x1f000020;
    TestRoot root(opt);
    fbdev::Geometry g;
    ASSERT_TRUE(fbdev::read_geometry(root.path("/dev/fb0"), &g));
    EXPECT_EQ(g.xres, 720u);
    EXPECT_EQ(g.bits_per_pixel, 16u);
    EXPECT_EQ(g.red.offset, 11u);
    EXPECT_EQ(g.smem_start, 0x1f000020ul);
  }
  {
    rootbuilder::Options opt;
    opt.with_sample = false;
    opt.with_framebuffer = false;
    TestRoot root(opt);
    EXPECT_NE(access(root.path("/dev/fb0").c_str(), F_OK), 0);
  }
}

}  // namespace
