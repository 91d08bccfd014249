// A download task writing a 64 MiB file from 64 KiB file-data blocks (the
// server connection answered in process) against a plain loop of 128 KiB
// writes, each followed by an fsync, of the same bytes into the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boxroot.h"
#include "cms_push.h"
#include "download_task.h"
#include "mgmt_log.h"

namespace {

// A multiple of both sizes below: 1024 blocks or 512 writes. The loops rely on this, as they take
// full-size steps and the last block is recognised by ending exactly at kFile.
constexpr size_t kFile = 64u << 20;
constexpr size_t kBlock = 64u << 10;
constexpr size_t kWrite = 128u << 10;

// The server connection: every call succeeds at once.
class Cms : public IIPCamXCmsConnection {
 public:
  int ConnectCMS(const char*, U16, const char*, const char*, U32, U32, const U8*, U32, U32, U32) override { return 0; }
  // The output arguments stay as the caller set them; only the success code is returned.
  U32 GetPkgInfo(char*, ULONG&, ULONG&, int64_t&, ULONG&, ULONG&) override { return CMS_VS_OK; }
  U32 GetPkgInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU**, ULONG*) override { return CMS_VS_OK; }
  U32 GetFirmwareInfo(REP_CMS_GET_FIRMWARE_INFO_STRU&) override { return CMS_VS_OK; }
  U32 ReportStatus(CMD_CMS_REPORT_STATUS_STRU&) override { return CMS_VS_OK; }
  U32 ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU&) override { return CMS_VS_OK; }
  U32 StartTransPackageFile(const char*, U32, const char*, U32, U32) override { return CMS_VS_OK; }
  U32 AckTransPackageFile(U32, U32) override { return CMS_VS_OK; }
  U32 StopTransPackageFile(U32) override { return CMS_VS_OK; }
  U32 StartTransFirmwareFile(const char*, U32, U32) override { return CMS_VS_OK; }
  U32 AckTransFirmwareFile(U32, U32) override { return CMS_VS_OK; }
  U32 StopTransFirmwareFile(U32) override { return CMS_VS_OK; }
  // Nothing to release, as no method here allocates.
  void FreeMemory(void*) override {}
  U32 ReportGenderAgeData(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*) override { return CMS_VS_OK; }
  U32 GetServerTime(kor_timeb&, void*) override { return CMS_VS_OK; }
};

// Absolute path set by main before the benchmarks run. The plain loop builds its path from it,
// while the task gets a path relative to the box root.
std::string g_root;

// Builds one message: the fixed header, then the payload directly behind it. The size field counts
// both parts.
std::vector<uint8_t> Block(uint32_t serial, const uint8_t* data, size_t n, bool last) {
  std::vector<uint8_t> m(kFsDataFixedSize + n);
  _STA_CMS_FS_DATA_STRU h;
  std::memset(&h, 0, sizeof h);
  h.h.size = static_cast<U32>(m.size());
  h.serial = serial;
  h.trans_id = 1;
  h.isLastBlock = last ? 1 : 0;
  // Copies only the fixed part of the record, because the payload starts at kFsDataFixedSize and
  // not at the end of the struct.
  std::memcpy(m.data(), &h, kFsDataFixedSize);
  std::memcpy(m.data() + kFsDataFixedSize, data, n);
  return m;
}

const std::vector<uint8_t>& Bytes() {
  static std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(kFile);
    // Takes bits 24 to 31 of the product, a cheap repeatable pattern: i = 1 gives 0x9E and i = 2
    // gives 0x3C.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return v;
  }();
  return b;
}

// A package file, or a firmware image (whose checksum is computed as it is
// written).
void RunTask(benchmark::State& state, DOWNLOAD_TYPE type) {
  const auto& bytes = Bytes();
  std::vector<std::vector<uint8_t>> blocks;
  // All messages are built before the timed loop, so their copying is not measured. Serials run
  // from 0 to 1023 and only block 1023 carries the last-block flag.
  for (size_t at = 0, serial = 0; at < kFile; at += kBlock, ++serial)
    blocks.push_back(Block(static_cast<uint32_t>(serial), bytes.data() + at, kBlock, at + kBlock == kFile));
  Cms cms;
  for (auto _ : state) {
    // A fresh task for each iteration, since one task takes the file from its first block to its
    // last.
    DownloadTaskArg t;
    // The same transfer id that Block writes into every message.
    t.trans_id = t.task_id = 1;
    t.download_type = type;
    t.m_downloadFolder = "/opt/download";
    if (type == DOWNLOAD_FIRMWARE) {
      std::snprintf(t.firmware_path_in_server, sizeof t.firmware_path_in_server, "UpdateFile-MV210-V9");
      t.firmware_name = t.firmware_path_in_server;
    } else {
      // Room for the package header and exactly one file entry, zeroed so that fields not set
      // below read as 0. The pointers taken next point into this storage, so it must not be
      // resized after them.
      t.pKgInfo.assign(kCmsPkgInfoFixedSize + sizeof(CMS_PACKAGE_FILE_INFO), 0);
      auto* rec = reinterpret_cast<REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(t.pKgInfo.data());
      rec->package_file_count = 1;
      rec->package_size = kFile;
      auto* f = reinterpret_cast<CMS_PACKAGE_FILE_INFO*>(t.pKgInfo.data() + kCmsPkgInfoFixedSize);
      std::snprintf(reinterpret_cast<char*>(f->file_relative_path), 260, "video.mp4");
      f->file_size = kFile;
      t.pkg_file_index = 0;
    }
    // The package holds a single file, so the file's size and the total are equal.
    t.targetSize = t.totalTargetSize = kFile;
    bool failed = false, lost = false, finished = false;
    for (const auto& b : blocks) {
      // An early failure or loss leaves the loop with finished still false, which the check after
      // it reports.
      t.HandleStaFsData(&cms, b.data(), b.size(), failed, lost, finished);
      if (failed || lost) break;
    }
    if (!finished) state.SkipWithError("the task did not finish");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFile));
}

void BM_DownloadTask(benchmark::State& state) { RunTask(state, DOWNLOAD_PKG); }
// Wall-clock time is used because waiting for the disk does not count as processor time.
BENCHMARK(BM_DownloadTask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadTaskFirmware(benchmark::State& state) { RunTask(state, DOWNLOAD_FIRMWARE); }
BENCHMARK(BM_DownloadTaskFirmware)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteAndFsync(benchmark::State& state) {
  const auto& bytes = Bytes();
  const std::string path = g_root + "/opt/download/plain.bin";
  for (auto _ : state) {
    // Truncating makes every iteration write the file from empty. If the open fails, the first
    // write fails too and is reported.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (size_t at = 0; at < kFile; at += kWrite) {
      // A short write counts as a failure. One iteration makes 512 writes and 512 fsyncs.
      if (write(fd, bytes.data() + at, kWrite) != static_cast<ssize_t>(kWrite) || fsync(fd) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFile));
}
BENCHMARK(BM_PlainWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A folder beside the build (not a memory file system), standing for the
  // box's root; the programs' lines go to /dev/null.
  char tmpl[] = "download-bench-XXXXXX";
  // The template is relative, so the folder appears in the current directory; realpath then makes
  // it absolute for the box root.
  if (mkdtemp(tmpl) == nullptr) return 1;
  char real[4096];
  if (realpath(tmpl, real) == nullptr) return 1;
  g_root = real;
  mkdir((g_root + "/opt").c_str(), 0755);
  mkdir((g_root + "/opt/download").c_str(), 0755);
  box::set_root(g_root);
  MgmtSyslogToFile("/dev/null");
  // Must come before freopen, which redirects descriptor 1; the duplicate still leads to the
  // original output.
  int results_fd = dup(1);
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  benchmark::Initialize(&argc, argv);
  // The results go to the original output.
  std::string out_path = "/dev/fd/" + std::to_string(results_fd);
  std::ofstream out(out_path);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // rmdir removes only empty folders, so files go first, then folders from the innermost out. A
  // benchmark that writes a new file name needs an unlink here as well. Names that a filtered run
  // never created just fail to unlink.
  unlink((g_root + "/opt/download/plain.bin").c_str());
  unlink((g_root + "/opt/download/UpdateFile-MV210-V9").c_str());
  unlink((g_root + "/opt/download/video.mp4").c_str());
  rmdir((g_root + "/opt/download").c_str());
  rmdir((g_root + "/opt").c_str());
  rmdir(g_root.c_str());
  return 0;
}
