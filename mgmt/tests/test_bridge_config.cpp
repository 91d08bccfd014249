// The bridge's package record and time-zone setting in process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "bridge.h"
#include "mgmt_log.h"
#include "testroot.h"

namespace {

using testing_box::TestRoot;

// The loaders write to process-wide globals, so each test starts by putting the name, the package
// number and the zone index back to known values.
class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    MgmtSyslogToFile("/dev/null");
    CMS_Download_Package_Name[0] = '\0';
    download_package_id = -1;
    CMS_TZ = 25;
  }
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and
  // closed before a loader opens the file.
  void Write(const std::string& box_path, const std::string& text) { std::ofstream(root_.path(box_path)) << text; }
  std::string Read(const std::string& box_path) {
    std::ifstream f(root_.path(box_path));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  TestRoot root_;
};

TEST_F(Record, ThePackageRecordAsItIsRead) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_cms_config(kCmsConfigPath), -1);  // none yet: the start values stay
  EXPECT_EQ(download_package_id, -1);
  EXPECT_STREQ(CMS_Download_Package_Name, "");

  Write(kCmsConfigPath, "CMS_PACKAGE_NAME=Spring\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=-5\n");
  EXPECT_EQ(load_cms_config(kCmsConfigPath), 0);
  EXPECT_EQ(download_package_id, -5);
  EXPECT_STREQ(CMS_Download_Package_Name, "Spring");

  // A name longer than the record's field is cut: 100 characters go in and 63 come back.
  Write(kCmsConfigPath, "CMS_PACKAGE_NAME=" + std::string(100, 'n') + "\n");
  load_cms_config(kCmsConfigPath);
  EXPECT_EQ(std::string(CMS_Download_Package_Name), std::string(63, 'n'));
  std::string out = testing::internal::GetCapturedStdout();
  // The capture spans all three loads; this line comes from the first one, when no file existed
  // yet.
  EXPECT_NE(out.find("error to open /kyx/cms_config.ini on load_cms_config"), std::string::npos);
  // The message is matched letter for letter, its spelling included.
  EXPECT_NE(out.find("The CMS Pacjage TYPE is 0"), std::string::npos);
}

// A package record or settings file that is not one is taken as damaged,
// without waiting on it or reading it into memory.
TEST_F(Record, FilesThatAreNotFilesAreTakenAsDamaged) {
  for (const char* p : {kCmsConfigPath, kConfigPath}) {
    struct Case {
      const char* what;
      std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& h) { ASSERT_EQ(mkfifo(h.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const std::string& h) { ASSERT_EQ(symlink("/dev/zero", h.c_str()), 0); }},
        {"a 300 MB file", [](const std::string& h) {
           { std::ofstream make(h); }
           // Extending an empty file leaves a hole, so the 314,572,800 bytes normally take no disk
           // space.
           ASSERT_EQ(truncate(h.c_str(), 300LL << 20), 0);
         }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p) + " as " + c.what);
      // mkfifo and symlink both fail when the path exists, so leftovers go first.
      unlink(root_.path(p).c_str());
      c.make(root_.path(p));
      testing::internal::CaptureStdout();
      // This compares pointers, not text; p was copied from one of the two constants in the list
      // above.
      EXPECT_EQ(p == kCmsConfigPath ? load_cms_config(p) : load_timezone_config(p), -1);
      std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(std::string("settings: ") + p), std::string::npos) << out;
      EXPECT_NE(out.find("taken as damaged"), std::string::npos) << out;
      unlink(root_.path(p).c_str());
    }
  }
  EXPECT_EQ(CMS_TZ, 25);
}

TEST_F(Record, ANameCannotForgeALineAndKeepsItsEqualsSigns) {
  // The name carries a newline followed by what would read as a package number of its own. Saving
  // drops the newline, so the text stays inside the name line and 42 is the number loaded below.
  ASSERT_EQ(save_cms_config(kCmsConfigPath, "Fall\nCMS_PACKAGE_ID=7=x", 0, 42), 0);
  EXPECT_EQ(Read(kCmsConfigPath), "CMS_PACKAGE_NAME=FallCMS_PACKAGE_ID=7=x\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=42\n");
  testing::internal::CaptureStdout();
  load_cms_config(kCmsConfigPath);
  testing::internal::GetCapturedStdout();
  // Only the first "=" of a line separates key and value; the later ones belong to the name.
  EXPECT_STREQ(CMS_Download_Package_Name, "FallCMS_PACKAGE_ID=7=x");
  EXPECT_EQ(download_package_id, 42);
}

TEST_F(Record, TheTimeZoneIndex) {
  testing::internal::CaptureStdout();
  // Starting from 3 shows that a failed load sets the index to 25 and does not merely leave it
  // alone.
  CMS_TZ = 3;
  EXPECT_EQ(load_timezone_config(kConfigPath), -1);
  EXPECT_EQ(CMS_TZ, 25);
  Write(kConfigPath, "BOX_LOCATION=Hall\n");
  // A file without OPTION_TIMEZONE still loads with 0 and gives the default index.
  EXPECT_EQ(load_timezone_config(kConfigPath), 0);
  EXPECT_EQ(CMS_TZ, 25);
  Write(kConfigPath, "BOX_LOCATION=Hall\nOPTION_TIMEZONE=14\n");
  load_timezone_config(kConfigPath);
  EXPECT_EQ(CMS_TZ, 14);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Set TZ to Default = Taiwan (25) +08:00"), std::string::npos);
  EXPECT_NE(out.find("Set TZ to 14"), std::string::npos);
}

TEST_F(Record, AKillWhileWritingLeavesTheOldRecordOrTheNew) {
  const std::string old_text = "CMS_PACKAGE_NAME=Old\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=1\n";
  // The two records are 57 and 3054 bytes long, so a partly written file matches neither text.
  const std::string new_text = "CMS_PACKAGE_NAME=" + std::string(3000, 'N') + "\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=2\n";
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    // The old record is complete before the fork, so a kill that comes before the child's first
    // save still finds a whole file.
    ASSERT_EQ(save_cms_config(kCmsConfigPath, "Old", 0, 1), 0);
    pid_t child = fork();
    if (child == 0) {
      // The child stays in this loop until it is killed and so never runs the parent's checks.
      for (;;) {
        save_cms_config(kCmsConfigPath, std::string(3000, 'N').c_str(), 0, 2);
        save_cms_config(kCmsConfigPath, "Old", 0, 1);
      }
    }
    // The kill comes 200 to 3199 microseconds after the fork, to hit different points of a save.
    usleep(200 + rng() % 3000);
    kill(child, SIGKILL);
    // Waiting makes sure the child is gone before the file is read; otherwise it could still be
    // writing. It also reaps the process.
    waitpid(child, nullptr, 0);
    const std::string got = Read(kCmsConfigPath);
    EXPECT_TRUE(got == old_text || got == new_text) << round << ": " << got.size() << " bytes";
  }
}

}  // namespace
