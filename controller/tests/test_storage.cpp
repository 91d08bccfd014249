// The storage helpers: the device search over /proc/partitions, the mount
// check, mounts through the platform's mount, the scenario search in the
// order find lists files, and the moves of a downloaded package.
#include "boxmsg.h"
#include "downloads.h"
#include "journal.h"
#include "launcher.h"
#include "procs.h"
#include "storage.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;

// Lays out one row in the columns of /proc/partitions: major, minor, block count, name. snprintf
// cuts a row at 127 characters, so a name long enough to reach that would also lose its newline.
std::string line(int major, int minor, unsigned long long blocks, const char* name) {
  char b[128];
  std::snprintf(b, sizeof b, " %3d %8d %10llu %s\n", major, minor, blocks, name);
  return b;
}

// The title row and the blank line stand before the device rows, so the search has to get past two
// lines that hold no device.
const std::string kHead = "major minor  #blocks  name\n\n";

// The result tells the kinds apart: 0 for a USB device, 1 for an SD card, -1 for none. With -1 the
// expected device is the empty string.
struct SearchCase {
  const char* what;
  const char* kind;
  std::string partitions;
  int result;
  const char* device;
};

// Each row holds one rule of the choice. A count of 512 blocks has three digits, so sda1 is passed
// over and sda5 with 2048000 is taken. A whole card counts only while no partition candidate is
// listed: mmcblk0p1 with 12 blocks still rules mmcblk0 out, while mmcblk0p10 does not. With
// mmcblk0p5 listed before mmcblk0p2 the answer is mmcblk0p2, since the candidates have their own
// order.
TEST(StorageSearch, FindsTheFirstQualifyingCandidate) {
  const SearchCase cases[] = {
      {"USB stick", "USB", kHead + line(8, 0, 7820800, "sda") + line(8, 1, 7816704, "sda1"), 0, "sda1"},
      {"SD card partition", "SD", kHead + line(179, 0, 7761920, "mmcblk0") + line(179, 1, 7757824, "mmcblk0p1"), 1,
       "mmcblk0p1"},
      {"card without partitions", "SD", kHead + line(179, 0, 7761920, "mmcblk0"), 1, "mmcblk0"},
      {"second whole card", "SD", kHead + line(8, 0, 100000, "sda") + line(179, 8, 7761920, "mmcblk1"), 1,
       "mmcblk1"},
      {"sda10 is not sda1", "USB", kHead + line(8, 0, 7820800, "sda") + line(8, 10, 7816704, "sda10"), -1, ""},
      {"sda10 beside a later candidate", "USB",
       kHead + line(8, 10, 7816704, "sda10") + line(8, 17, 7816704, "sdb1"), 0, "sdb1"},
      {"block count under four digits, next candidate", "USB",
       kHead + line(8, 1, 512, "sda1") + line(8, 5, 2048000, "sda5"), 0, "sda5"},
      {"block count under four digits only", "SD", kHead + line(179, 1, 999, "mmcblk0p1"), -1, ""},
      {"a partition listed but unusable keeps the whole card out", "SD",
       kHead + line(179, 0, 7761920, "mmcblk0") + line(179, 1, 12, "mmcblk0p1"), -1, ""},
      {"mmcblk0p1 is not mmcblk0p10", "SD",
       kHead + line(179, 0, 7761920, "mmcblk0") + line(179, 10, 7757824, "mmcblk0p10"), 1, "mmcblk0"},
      {"order of the candidates, not of the lines", "SD",
       kHead + line(179, 5, 100000, "mmcblk0p5") + line(179, 2, 100000, "mmcblk0p2"), 1, "mmcblk0p2"},
      {"USB finds no SD card", "USB", kHead + line(179, 1, 7757824, "mmcblk0p1"), -1, ""},
      {"last USB candidate", "USB", kHead + line(65, 0, 7757824, "sdz1"), 0, "sdz1"},
      {"no sdf5 candidate", "USB", kHead + line(8, 85, 7757824, "sdf5"), -1, ""},
      {"HDD is never searched", "HDD", kHead + line(8, 1, 7816704, "sda1"), -1, ""},
      {"unknown kind", "NAS", kHead + line(8, 1, 7816704, "sda1"), -1, ""},
      {"empty table", "SD", "", -1, ""},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    // A search that fails must clear the name: the rows with -1 expect an empty string, which
    // "junk" would break if it were left in place.
    std::string name = "junk";
    EXPECT_EQ(Find_STOR_Device(c.kind, c.partitions, &name), c.result) << c.what;
    EXPECT_EQ(name, c.device) << c.what;
  }
  testing::internal::GetCapturedStdout();
}

TEST(StorageSearch, ReadsTheRootsPartitionsAndReplacesTheKind) {
  rootbuilder::Options opt;
  opt.devices = {{"mmcblk0p1"}, {"sda1"}};
  TestRoot root(opt);
  // One buffer serves both ways: the kind goes in and the device name comes back over it. The kind
  // therefore has to be written again before each call.
  char dev[64] = "SD";
  testing::internal::CaptureStdout();
  EXPECT_EQ(Is_STOR_Available(dev), 1);
  EXPECT_STREQ(dev, "mmcblk0p1");
  std::snprintf(dev, sizeof dev, "USB");
  EXPECT_EQ(Is_STOR_Available(dev), 0);
  EXPECT_STREQ(dev, "sda1");
  std::snprintf(dev, sizeof dev, "HDD");
  EXPECT_EQ(Is_STOR_Available(dev), -1);
  EXPECT_STREQ(dev, "");
  // A table that can't be opened gives the same -1 as a table without a match; the log line is
  // what tells the two apart.
  unlink(root.path("/proc/partitions").c_str());
  std::snprintf(dev, sizeof dev, "SD");
  EXPECT_EQ(Is_STOR_Available(dev), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("devpoint is mmcblk0p1\n"), std::string::npos);
  EXPECT_NE(log.find("open partitions fails..."), std::string::npos);
}

// The steps form one sequence on a single root: mounted, unmounted, a refused mount, mounted
// again. Each expectation rests on the state the step before it left, so the order can't be
// changed freely.
TEST(StorageMount, MountStatusAndMountThroughThePlatform) {
  rootbuilder::Options opt;
  opt.devices = {{"mmcblk0p1"}, {"sda1", /*fat=*/false}};
  TestRoot root(opt);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check_Mount_Status("SD"), 0);    // mounted by the root's boot
  EXPECT_EQ(Check_Mount_Status("USB"), -3);  // present, not mounted
  // -1 means there is no device of that kind, while -3 above means a device was found but isn't
  // mounted.
  EXPECT_EQ(Check_Mount_Status("HDD"), -1);

  EXPECT_EQ(Umount_STOR("/opt"), 0);
  EXPECT_EQ(Check_Mount_Status("SD"), -3);
  // With /opt unmounted the answer is -1. The same call after the mount below gives 1, so it
  // follows the present state of the mount.
  EXPECT_EQ(Check_Loop_Video(), -1);
  EXPECT_EQ(Umount_STOR("/opt"), -1);  // nothing mounted there any more

  // Not FAT: refused, /opt stays unmounted.
  EXPECT_EQ(Mount_STOR("/dev/sda1"), -1);
  EXPECT_EQ(Check_Mount_Status("USB"), -3);
  EXPECT_EQ(Mount_STOR("/dev/mmcblk0p1"), 0);
  EXPECT_EQ(Check_Mount_Status("SD"), 0);
  EXPECT_EQ(Check_Loop_Video(), 1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("umount /opt is FAILING...\n"), std::string::npos);
  EXPECT_NE(log.find("try mount /dev/sda1.......\n"), std::string::npos);

  // The journal is searched for one exact argument list, so the file system type, the utf8 option
  // and their order all count. The refused attempt on /dev/sda1 can't satisfy it, because the
  // device differs.
  bool saw_fat_mount = false;
  for (const auto& e : journal::of("mount"))
    if (e.args == std::vector<std::string>{"-t", "vfat", "-o", "utf8", "/dev/mmcblk0p1", "/opt"}) saw_fat_mount = true;
  EXPECT_TRUE(saw_fat_mount);
}

TEST(StorageMount, MountStatusMatchesWholeDeviceNames) {
  rootbuilder::Options opt;
  opt.devices = {{"sda1"}};
  // The root would otherwise mount the device at boot, and sda1 would no longer be the unmounted
  // one.
  opt.mounted = false;
  TestRoot root(opt);
  // sda10 is mounted somewhere, sda1 is not.
  std::ofstream(root.path("/proc/mounts"), std::ios::app) << "/dev/sda10 /mnt vfat rw 0 0\n";
  testing::internal::CaptureStdout();
  // "/dev/sda1" is also the beginning of "/dev/sda10". A plain substring search would find the
  // appended line and answer 0 instead of -3.
  EXPECT_EQ(Check_Mount_Status("USB"), -3);
  testing::internal::GetCapturedStdout();
}

// The same tree as find sees it: the test lists it with find itself.
std::string find_last(const std::string& host_dir, const std::string& name) {
  // find runs on the host, so it needs the host path and not the box path. The folder stands in
  // single quotes and must not contain one; the name goes in unquoted and must hold no shell
  // wildcards. The last line of the listing is the answer.
  std::string cmd = "find '" + host_dir + "' -name " + name + " -print | tail -n 1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[1024] = "";
  if (p == nullptr) return "";
  // No output at all means no match, and the buffer is set to the empty string that the caller
  // asserts against.
  if (std::fgets(buf, sizeof buf, p) == nullptr) buf[0] = '\0';
  pclose(p);
  std::string s = buf;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The stream is a temporary, so the file is written and closed when the statement ends. The parent
// folder must exist already, and a failed write isn't reported here.
void touch(const std::string& p) { std::ofstream(p) << "<scenario/>\n"; }

TEST(ScenarioSearch, ReturnsWhatFindListsLast) {
  TestRoot root;
  std::string s = root.path("/opt/Scenario");
  // Several folders, made in an order that is not alphabetical, with nested
  // scenario files and a folder named like the file.
  for (const char* d : {"/zeta", "/alpha", "/mid", "/mid/inner", "/mid/inner/deep", "/beta"})
    mkdir((s + d).c_str(), 0755);
  touch(s + "/zeta/mv210.xml");
  touch(s + "/alpha/mv210.xml");
  touch(s + "/mid/inner/deep/mv210.xml");
  touch(s + "/mid/mv210.xml");
  touch(s + "/beta/MV210.xml");
  // find matches names without regard to the kind of entry, so this folder may be the last line
  // listed and would then be the right answer.
  mkdir((s + "/beta/mv210.xml").c_str(), 0755);
  // find lists entries in the order the file system hands them out, which differs between
  // machines. The expected path is therefore asked for at run time, on the finished tree.
  std::string want = find_last(s, "mv210.xml");
  ASSERT_FALSE(want.empty());
  char out[256];
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check_Scenario(out), 1);
  testing::internal::GetCapturedStdout();
  // Check_Scenario answers with a box path that starts at /opt, while find printed a host path;
  // the root's folder in front makes them comparable.
  EXPECT_EQ(root.dir() + out, want);
}

TEST(ScenarioSearch, FallsBackToTheUpperCaseNameAndReportsNone) {
  TestRoot root;
  std::string s = root.path("/opt/Scenario");
  char out[256];
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check_Scenario(out), 1);  // the sample package
  EXPECT_STREQ(out, "/opt/Scenario/Sample/mv210.xml");

  // Emptying the folder but keeping it removes the sample package, whose lower-case file would
  // otherwise win over the upper-case one.
  ASSERT_TRUE(Remove_Inside("/opt/Scenario"));
  mkdir((s + "/Upper").c_str(), 0755);
  touch(s + "/Upper/MV210.xml");
  EXPECT_EQ(Check_Scenario(out), 1);
  EXPECT_STREQ(out, "/opt/Scenario/Upper/MV210.xml");

  ASSERT_TRUE(Remove_Inside("/opt/Scenario"));
  // A return of 1 says that the folder was searched, not that something was found. A caller has to
  // look at the text as well; -1 is kept for a missing folder, as below.
  EXPECT_EQ(Check_Scenario(out), 1);  // searched, nothing found
  EXPECT_STREQ(out, "");

  ASSERT_TRUE(Remove_Tree("/opt/Scenario"));
  EXPECT_EQ(Check_Scenario(out), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Get Nothing fomr Scenario....TRY AGAIN"), std::string::npos);
}

TEST(ScenarioSearch, DoesNotFollowLinksOutOfTheFolder) {
  TestRoot root;
  std::string s = root.path("/opt/Scenario");
  mkdir(root.path("/kyx/elsewhere").c_str(), 0755);
  touch(root.path("/kyx/elsewhere/mv210.xml"));
  // If the link were followed, there would be a second mv210.xml below the folder. Its target is a
  // host path, because the kernel resolves it outside the box root's view.
  ASSERT_EQ(symlink(root.path("/kyx/elsewhere").c_str(), (s + "/zzz-link").c_str()), 0);
  char out[256];
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check_Scenario(out), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(out, "/opt/Scenario/Sample/mv210.xml");
}

// Files are added step by step to one download folder, and each check depends on all that was made
// before it. Every kind is tried with something close but insufficient first, then with the file
// it needs.
TEST(DownloadCheck, EachKindNeedsItsFiles) {
  TestRoot root;
  std::string dl = root.path("/opt/download");
  std::string why;
  EXPECT_FALSE(Download_Is_Complete(SCENARIO_VIDEOs, &why));
  EXPECT_EQ(why, "there is no /opt/download");
  mkdir(dl.c_str(), 0755);
  // An empty folder is complete for none of these values.
  for (uint32_t k : {1u, 2u, 3u, 4u, 0u, 9u})
    EXPECT_FALSE(Download_Is_Complete(k, &why)) << k;

  mkdir((dl + "/Pkg").c_str(), 0755);
  touch(dl + "/Pkg/MV210.xml");
  EXPECT_TRUE(Download_Is_Complete(SCENARIO_VIDEOs, &why));
  EXPECT_FALSE(Download_Is_Complete(LOOP_VIDEOs, &why));  // folders are not loop videos
  touch(dl + "/.hidden");
  EXPECT_FALSE(Download_Is_Complete(LOOP_VIDEOs, &why));
  touch(dl + "/clip.mp4");
  EXPECT_TRUE(Download_Is_Complete(LOOP_VIDEOs, &why));

  mkdir((dl + "/Schedule").c_str(), 0755);
  EXPECT_FALSE(Download_Is_Complete(SCHEDULE_FILES, &why));
  touch(dl + "/Schedule/PowerSet.txt");
  EXPECT_TRUE(Download_Is_Complete(SCHEDULE_FILES, &why));

  // A folder with the right beginning of the name is no firmware; the regular .img file below is.
  mkdir((dl + "/UpdateFile-MV210-V2.0-folder").c_str(), 0755);
  EXPECT_FALSE(Download_Is_Complete(FIRMWARE_FILEs, &why));
  touch(dl + "/UpdateFile-MV210-V2.0.img");
  EXPECT_TRUE(Download_Is_Complete(FIRMWARE_FILEs, &why));
}

TEST(DownloadMoves, CopyMoveAndRemove) {
  TestRoot root;
  std::string dl = root.path("/opt/download");
  mkdir(dl.c_str(), 0755);
  mkdir((dl + "/sub").c_str(), 0755);
  // Big enough that a copy in blocks has to go round more than once; the size check below would
  // show one that stopped early.
  std::ofstream(dl + "/a.mp4") << std::string(200000, 'a');
  std::ofstream(dl + "/b.jpg") << "b";
  mkdir(root.path("/opt/Dest").c_str(), 0755);
  EXPECT_TRUE(Copy_Files("/opt/download", "/opt/Dest"));
  struct stat st;
  ASSERT_EQ(stat(root.path("/opt/Dest/a.mp4").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 200000);
  EXPECT_FALSE(Path_Exists("/opt/Dest/sub"));  // folders are not copied

  // An empty folder in the way gives way; a file in the way does not.
  mkdir(root.path("/opt/Target").c_str(), 0755);
  EXPECT_TRUE(Move_Path("/opt/download/sub", "/opt/Target"));
  EXPECT_FALSE(Path_Exists("/opt/download/sub"));
  testing::internal::CaptureStdout();
  // The target is a regular file, so the move is refused and the source must stay whole, as b.jpg
  // shows.
  EXPECT_FALSE(Move_Path("/opt/Dest", "/opt/download/a.mp4"));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Path_Exists("/opt/Dest/b.jpg"));

  EXPECT_TRUE(Remove_Inside("/opt/Dest"));
  EXPECT_TRUE(Path_Exists("/opt/Dest"));
  EXPECT_FALSE(Path_Exists("/opt/Dest/a.mp4"));
  EXPECT_TRUE(Remove_Tree("/opt/download"));
  EXPECT_FALSE(Path_Exists("/opt/download"));
  // Removing what isn't there counts as success, so callers needn't check first.
  EXPECT_TRUE(Remove_Tree("/opt/never-there"));
}

TEST(Interfaces, WirelessInterfaceFromTheInterfaceTable) {
  TestRoot root;
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_ifname(), 0);  // no table at all
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("no any interface for network"), std::string::npos);
  mkdir(root.path("/proc/net").c_str(), 0755);
  // Two title rows, then one interface per row with its name before the colon. Without ra0 the
  // answer is 0, the same as without a table.
  std::ofstream(root.path("/proc/net/dev")) << "Inter-|   Receive\n face |bytes\n    lo: 0 0\n  eth0: 0 0\n  ra00: 0 0\n";
  EXPECT_EQ(get_ifname(), 0);  // ra00 is not ra0
  // The platform's ifconfig brings it up and down.
  EXPECT_EQ(launcher::run({"ifconfig", "ra0", "up"}), 0);
  // The answer changes with the table between calls, so it has to be read afresh each time.
  EXPECT_EQ(get_ifname(), 1);
  EXPECT_EQ(launcher::run({"ifconfig", "ra0", "down"}), 0);
  EXPECT_EQ(get_ifname(), 0);
}

}  // namespace
