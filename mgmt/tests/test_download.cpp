// Download tasks in process, with the server connection answered here: the
// write cache, the names the server gives, the faults of a transfer, the
// progress reports and the task numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "agent.h"
#include "boxroot.h"
#include "cms_push.h"
#include "download_task.h"
#include "mgmt_log.h"
#include "testroot.h"

namespace {

using testing_box::TestRoot;

// The server connection: every call recorded, every answer the result word
// of the test's choice.
class Cms : public IIPCamXCmsConnection {
 public:
  int ConnectCMS(const char*, U16, const char*, const char*, U32, U32, const U8*, U32, U32, U32) override { return 0; }
  U32 GetPkgInfo(char*, ULONG&, ULONG&, int64_t&, ULONG&, ULONG&) override { return CMS_VS_OK; }
  U32 GetPkgInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU**, ULONG*) override { return CMS_VS_OK; }
  U32 GetFirmwareInfo(REP_CMS_GET_FIRMWARE_INFO_STRU&) override { return CMS_VS_OK; }
  U32 ReportStatus(CMD_CMS_REPORT_STATUS_STRU&) override { return CMS_VS_OK; }
  // The record is copied, so a test can look at every report after the transfer is over.
  U32 ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& s) override {
    reports.push_back(s);
    return report_result;
  }
  U32 StartTransPackageFile(const char*, U32, const char* path, U32, U32) override {
    started.push_back(path);
    return CMS_VS_OK;
  }
  // Package and firmware acknowledgements go into the same list, in the order they arrive.
  U32 AckTransPackageFile(U32 serial, U32) override {
    acks.push_back(serial);
    return CMS_VS_OK;
  }
  U32 StopTransPackageFile(U32) override { return CMS_VS_OK; }
  U32 StartTransFirmwareFile(const char*, U32, U32) override { return CMS_VS_OK; }
  U32 AckTransFirmwareFile(U32 serial, U32) override {
    acks.push_back(serial);
    return CMS_VS_OK;
  }
  U32 StopTransFirmwareFile(U32) override { return CMS_VS_OK; }
  void FreeMemory(void*) override {}
  U32 ReportGenderAgeData(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*) override { return CMS_VS_OK; }
  U32 GetServerTime(kor_timeb&, void*) override { return CMS_VS_OK; }

  std::vector<_STA_CMS_TRANS_STATUS_STRU> reports;
  std::vector<std::string> started;
  std::vector<uint32_t> acks;
  U32 report_result = CMS_VS_OK;
};

// A file-data message.
std::vector<uint8_t> Block(uint32_t serial, const std::string& data, bool last, bool ack = false) {
  // The message is the fixed part of the header with the data right behind it, and the size field
  // covers both.
  std::vector<uint8_t> m(kFsDataFixedSize + data.size());
  _STA_CMS_FS_DATA_STRU h;
  // Header fields that are not set below are sent as zero.
  std::memset(&h, 0, sizeof h);
  h.h.size = static_cast<U32>(m.size());
  h.h.rep_id = STA_CMS_FS_DATA;
  h.serial = serial;
  h.trans_id = 77;
  h.isLastBlock = last ? 1 : 0;
  h.bRepAck = ack ? 1 : 0;
  // Only the fixed part of the struct is copied, so the data can start exactly at
  // kFsDataFixedSize.
  std::memcpy(m.data(), &h, kFsDataFixedSize);
  std::memcpy(m.data() + kFsDataFixedSize, data.data(), data.size());
  return m;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    MgmtSyslogToFile("/dev/null");
    // mkdir makes one level only: the test root already has /opt, and the download folder is added
    // before a task opens it.
    ASSERT_EQ(mkdir(root_.path("/opt/download").c_str(), 0755), 0);
  }

  // A package task of the given files (name, size).
  std::unique_ptr<DownloadTaskArg> Package(const std::vector<std::pair<std::string, uint32_t>>& files) {
    auto t = std::make_unique<DownloadTaskArg>();
    t->trans_id = t->task_id = 77;
    t->download_type = DOWNLOAD_PKG;
    t->m_downloadFolder = "/opt/download";
    std::snprintf(t->pkg_name, sizeof t->pkg_name, "Spring");
    // The list is laid out as the server's reply: the fixed record, then one entry per file. The
    // zero filling ends each name that is shorter than its field.
    t->pKgInfo.assign(kCmsPkgInfoFixedSize + files.size() * sizeof(CMS_PACKAGE_FILE_INFO), 0);
    auto* rec = reinterpret_cast<REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(t->pKgInfo.data());
    rec->package_file_count = static_cast<U32>(files.size());
    int64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      // File() gives a const view of bytes that belong to the task's own non-const vector, so
      // writing through the cast is allowed.
      auto* f = const_cast<CMS_PACKAGE_FILE_INFO*>(&t->File(static_cast<uint32_t>(i)));
      // A name of 260 characters is copied without a terminating zero; the name test uses this as
      // a name that does not end within its field.
      std::memcpy(f->file_relative_path, files[i].first.data(), std::min<size_t>(files[i].first.size(), 260));
      f->file_size = files[i].second;
      total += files[i].second;
    }
    rec->package_size = total;
    // A new task has no current file, so the first one is selected here. targetSize is that file's
    // size, while totalTargetSize covers the package.
    t->pkg_file_index = 0;
    t->targetSize = files.empty() ? 0 : files[0].second;
    t->totalTargetSize = total;
    return t;
  }

  // A missing file gives -1, which keeps it apart from an empty one with 0.
  off_t SizeOnDisk(const std::string& box_path) {
    struct stat st;
    return stat(root_.path(box_path).c_str(), &st) == 0 ? st.st_size : -1;
  }

  // Feeds a block; returns "failed", "lost", "finished" or "".
  std::string Feed(DownloadTaskArg& t, const std::vector<uint8_t>& m) {
    bool failed, lost, finished;
    t.HandleStaFsData(&cms_, m.data(), m.size(), failed, lost, finished);
    // A failure is reported ahead of a lost link, and that ahead of the end; the empty string
    // means that the transfer goes on.
    return failed ? "failed" : lost ? "lost" : finished ? "finished" : "";
  }

  TestRoot root_;
  Cms cms_;
};

TEST_F(Download, ThousandByteBlocksReachTheDiskIn128KiBUnits) {
  auto t = Package({{"Zone0/a.mp4", 200000}});
  const std::string kb(1000, 'x');
  // These 131 blocks make 131000 bytes, 72 short of a full cache. A size of 0, not -1, also shows
  // that the file is created with the first block.
  for (uint32_t i = 0; i < 131; ++i) {
    ASSERT_EQ(Feed(*t, Block(i, kb, false)), "") << i;
    ASSERT_EQ(SizeOnDisk("/opt/download/Zone0/a.mp4"), 0) << i;
  }
  // The first 72 bytes of this block fill the cache and cause the one write; the other 928 stay
  // cached.
  ASSERT_EQ(Feed(*t, Block(131, kb, false)), "");
  EXPECT_EQ(SizeOnDisk("/opt/download/Zone0/a.mp4"), 131072);
  EXPECT_EQ(t->write_cache_index, 928u);
  EXPECT_EQ(t->physical_writes, 1u);
}

TEST_F(Download, AWholeCacheInOneLastBlockIsOneWrite) {
  auto t = Package({{"b.bin", 131072}, {"c.bin", 5}});
  // The block fills the cache exactly and also ends the file, so the closing flush has nothing
  // left and must not add a second write. The outcome is empty because c.bin is still to come.
  ASSERT_EQ(Feed(*t, Block(0, std::string(131072, 'b'), true)), "");
  EXPECT_EQ(t->physical_writes, 1u);
  EXPECT_EQ(t->fid, -1) << "closed after its last block";
  EXPECT_EQ(SizeOnDisk("/opt/download/b.bin"), 131072);
  // The next file is asked for, from its own block 0.
  EXPECT_EQ(cms_.started, std::vector<std::string>{"c.bin"});
  // Serials start again at 0 for each file, and the last file of the list finishes the task.
  EXPECT_EQ(Feed(*t, Block(0, "hello", true)), "finished");
  EXPECT_EQ(SizeOnDisk("/opt/download/c.bin"), 5);
}

TEST_F(Download, TheCachedRestOfAFileReachesTheDiskWithAnEmptyLastBlock) {
  auto t = Package({{"d.txt", 10}});
  ASSERT_EQ(Feed(*t, Block(0, "0123456789", false)), "");
  // The last block brings no data, but it still has to flush the ten bytes held in the cache.
  EXPECT_EQ(Feed(*t, Block(1, "", true)), "finished");
  EXPECT_EQ(SizeOnDisk("/opt/download/d.txt"), 10);
}

TEST_F(Download, FaultsOfATransfer) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> blocks;
    std::string outcome;
  };
  std::vector<uint8_t> short_msg = Block(0, "", false);
  // Twenty bytes cut the message off inside its header.
  short_msg.resize(20);
  std::vector<uint8_t> wrong_size = Block(0, "abc", false);
  wrong_size[4] = 99;  // the header says 99 bytes
  // The file has 10 bytes, so 11 are too many and a last block after 3 is too few. A gap in the
  // serials after a good block counts as a lost link, whereas a wrong first serial fails the task.
  const std::vector<Case> cases = {
      {"serials 0 then 2", {Block(0, "ab", false), Block(2, "cd", false)}, "lost"},
      {"a first block that is not 0", {Block(1, "ab", false)}, "failed"},
      {"more bytes than the file has", {Block(0, std::string(11, 'z'), false)}, "failed"},
      {"a last block that leaves it short", {Block(0, "abc", true)}, "failed"},
      {"a message shorter than its header", {short_msg}, "failed"},
      {"a size that is not what came", {wrong_size}, "failed"},
  };
  for (const Case& c : cases) {
    // Each case gets a new task, so no serial or byte count carries over from the one before.
    auto t = Package({{"e.bin", 10}});
    std::string got;
    for (const auto& b : c.blocks) {
      got = Feed(*t, b);
      // The first outcome ends the case; blocks after it are not fed.
      if (!got.empty()) break;
    }
    EXPECT_EQ(got, c.outcome) << c.what;
  }
}

TEST_F(Download, NamesStayInsideTheDownloadFolder) {
  struct Case {
    std::string name;
    bool taken;
    const char* written;  // box path, when taken
  };
  // Refused are "..", "." and empty parts anywhere in the name, a line feed, and a name that fills
  // its field. A single leading slash is taken as relative to the download folder, and shell
  // characters are plain parts of a name.
  const std::vector<Case> cases = {
      {"../x", false, nullptr},
      {"/../../etc/x", false, nullptr},
      {"a/../../b", false, nullptr},
      {"a//b", false, nullptr},
      {"a/./b", false, nullptr},
      {"line\nfeed", false, nullptr},
      {std::string(260, 'n'), false, nullptr},
      {"a;touch pwned;/b", true, "/opt/download/a;touch pwned;/b"},
      {"/lead/x.jpg", true, "/opt/download/lead/x.jpg"},
      {"Zone1/sub/c.xml", true, "/opt/download/Zone1/sub/c.xml"},
  };
  for (const Case& c : cases) {
    // The file is 3 bytes long and arrives in one last block, so an accepted name finishes with a
    // single feed.
    auto t = Package({{c.name, 3}});
    const std::string got = Feed(*t, Block(0, "abc", true));
    if (c.taken) {
      EXPECT_EQ(got, "finished") << c.name;
      EXPECT_EQ(SizeOnDisk(c.written), 3) << c.name;
    } else {
      EXPECT_EQ(got, "failed") << c.name;
    }
  }
  // These are the places the refused names would reach if ".." were followed: "../x" from
  // /opt/download is /opt/x, and "a/../../b" is /opt/b.
  EXPECT_EQ(SizeOnDisk("/opt/x"), -1);
  EXPECT_EQ(SizeOnDisk("/etc/x"), -1);
  EXPECT_EQ(SizeOnDisk("/opt/b"), -1);
  EXPECT_EQ(SizeOnDisk("/tmp/pwned"), -1);
  // A link below the folder is not followed.
  ASSERT_EQ(symlink(root_.path("/etc").c_str(), root_.path("/opt/download/out").c_str()), 0);
  // The folder "out" is a link to the root's /etc, so following it would create y there.
  auto t = Package({{"out/y", 3}});
  EXPECT_EQ(Feed(*t, Block(0, "abc", true)), "failed");
  EXPECT_EQ(SizeOnDisk("/etc/y"), -1);
}

TEST_F(Download, ProgressRisesOncePerPercentAndBlocksAreAcknowledged) {
  auto t = Package({{"f.bin", 1000}});
  // Each of the 100 blocks carries 10 of 1000 bytes, exactly one percent. Every tenth, from serial
  // 9 on, asks for an acknowledgement.
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_EQ(Feed(*t, Block(i, std::string(10, 'f'), i == 99, i % 10 == 9)), i == 99 ? "finished" : "") << i;
  // One report per whole percent below 100, then the final one.
  ASSERT_EQ(cms_.reports.size(), 100u);
  // Reports 0 to 98 carry 1 to 99 percent; the hundredth is the final one, checked below.
  for (uint32_t i = 0; i < 99; ++i) EXPECT_EQ(cms_.reports[i].completedPercent, i + 1);
  const _STA_CMS_TRANS_STATUS_STRU& last = cms_.reports.back();
  // With a single file in the package, the file and the whole package reach 100 percent together.
  EXPECT_EQ((std::vector<uint32_t>{last.completedPercent, last.transed_size, last.file_size, last.trans_id,
                                   last.totalCompletedPercent}),
            (std::vector<uint32_t>{100, 1000, 1000, 77, 100}));
  EXPECT_STREQ(reinterpret_cast<const char*>(last.file_relative_path), "f.bin");
  EXPECT_STREQ(reinterpret_cast<const char*>(last.package_name), "Spring");
  // The last block is acknowledged too, although it also ends the task.
  EXPECT_EQ(cms_.acks, (std::vector<uint32_t>{9, 19, 29, 39, 49, 59, 69, 79, 89, 99}));
}

TEST_F(Download, FirmwareCarriesTheChecksumOfWhatWasWritten) {
  DownloadTaskArg t;
  t.trans_id = t.task_id = 77;
  t.download_type = DOWNLOAD_FIRMWARE;
  t.m_downloadFolder = "/opt/download";
  std::snprintf(t.firmware_path_in_server, sizeof t.firmware_path_in_server, "fw/UpdateFile-MV210-V2");
  // strrchr returns the slash itself, so the name begins with "/" and the join adds no second one.
  // It points into the task's own array and is valid as long as the task.
  t.firmware_name = std::strrchr(t.firmware_path_in_server, '/');
  t.targetSize = t.totalTargetSize = 300000;
  const std::string image(300000, 'i');
  bool failed, lost, finished;
  // With a 131072-byte cache the three blocks do not line up with the writes: two full units and a
  // rest of 37856 bytes. The checksum therefore has to be carried from one write to the next.
  for (uint32_t i = 0; i < 3; ++i) {
    auto b = Block(i, image.substr(i * 100000, 100000), i == 2);
    t.HandleStaFsData(&cms_, b.data(), b.size(), failed, lost, finished);
    ASSERT_FALSE(failed || lost);
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(SizeOnDisk("/opt/download/UpdateFile-MV210-V2"), 300000);
  EXPECT_EQ(t.fw_file_size, 300000u);
  // A CRC continued piece by piece equals the one taken over the whole image in a single call.
  EXPECT_EQ(t.fw_crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(image.data()), 300000)));
}

TEST(TaskNumbers, ANumberInUseOrZeroIsDrawnAgain) {
  // The 5 is in use and the 0 is never given out, so both are passed over, the second 5 likewise,
  // and the fourth draw, 9, is taken.
  std::vector<uint32_t> draws = {5, 0, 5, 9};
  size_t at = 0;
  SetTaskIdSource([&] { return draws[at++]; });
  // The map functions and NewTaskId expect their caller to hold this lock, so it is kept to the
  // end of the test.
  KorOS::KorAutoLock guard(&g_downloadTaskLock);
  DownloadTaskArg running;
  running.trans_id = 5;
  ASSERT_EQ(AddDownloadTask(&running), 1);
  EXPECT_EQ(NewTaskId(), 9u);
  EXPECT_EQ(at, 4u);
  // The map holds a plain pointer to a local object, so the entry has to go before that object
  // does.
  EXPECT_EQ(RemoveDownloadTask(5), &running);
  // The source refers to local variables of this test and must not outlive them.
  SetTaskIdSource(nullptr);
  EXPECT_NE(NewTaskId(), 0u);
}

}  // namespace
