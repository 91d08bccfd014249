// mgmt_agent's download tasks: the requests that start and stop them, the
// file data and stop messages of the server, and the end of every task when
// the link goes.
#include "download_task.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "agent.h"
#include "boxroot.h"
#include "boxtext.h"
#include "cms_push.h"
#include "mgmt_log.h"

// Keyed by trans_id. A task in the map belongs to it and is deleted through EndTask,
// CleanupDownloadTask or the stop request.
DOWNLOAD_TASK_MAP g_downloadTasks;
// Guards g_downloadTasks and the tasks in it. Where both locks are held, g_bigLock is taken first;
// the reverse order could deadlock the request thread against the server events.
KorOS::KorSyncLock g_downloadTaskLock;

namespace {

// Size in bytes of a file_relative_path field. A name needs its ending zero inside it, so 259
// characters is the longest accepted.
constexpr uint32_t kPathField = 260;
constexpr double kReportEverySeconds = 5;

std::mutex g_sourceLock;
std::function<uint32_t()> g_taskIdSource;

// Seconds on a clock that setting the wall time does not move, so the speed and the 5-second
// report interval stay right when the box's time is changed.
double Monotonic() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Asks again when getrandom is interrupted or gives fewer than 4 bytes. Zero is a possible result;
// NewTaskId filters it out.
uint32_t SystemRandom() {
  uint32_t v = 0;
  while (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
  }
  return v;
}

// The components of a name the server gives for a file below the download
// folder. Refused (false): a name that does not end within its field, an
// empty component (but a leading "/", which stays inside the folder as the
// folder's own), "." or "..", or a control byte.
bool SplitName(const std::string& name, std::vector<std::string>* parts) {
  // After a refusal the list may still hold the components taken before the bad one, so it is
  // usable only when the result is true.
  parts->clear();
  if (name.empty()) return false;
  // "/a/b.txt" gives "a" and "b.txt". "a//b" and "a/" are refused, since both leave an empty
  // component, and so is "/" alone.
  size_t at = name[0] == '/' ? 1 : 0;
  for (;;) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    parts->push_back(part);
    if (end == name.size()) return true;
    at = end + 1;
  }
}

// Writes all of `n` bytes and syncs them to the disk.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno; EIO is put there because the callers report errno as the
      // cause.
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  // The sync is part of the result: data the disk did not take counts as a failed write. It
  // happens once per call, which is why small blocks are gathered in the write cache first.
  return fsync(fd) == 0;
}

// Status blocks of a task's end.
void SendEndStatus(const DownloadTaskArg& t, bool finished) {
  CMS_MSG_BLOCK_STA sta;
  if (t.download_type == DOWNLOAD_PKG) {
    sta.sta_type = finished ? CMS_IPC_STA_DOWNLOAD_PKG_FINISH : CMS_IPC_STA_DOWNLOAD_PKG_FAIL;
    CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA& d = sta.u.download_pkg_finish_data;
    boxtext::copy_text(d.package_name, t.pkg_name);
    boxtext::copy_text(d.download_folder, t.m_downloadFolder.c_str());
    d.package_id = t.pkg_id;
    d.download_task_id = t.task_id;
  } else {
    sta.sta_type = finished ? CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH : CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL;
    CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA& d = sta.u.download_fw_finish_data;
    // The path the file is written at (the folder and a "/" before a name
    // that has none).
    const std::string full = t.JoinedPath(t.firmware_name != nullptr ? t.firmware_name : "");
    boxtext::copy_text(d.fw_fullpath, full.c_str());
    d.download_task_id = t.task_id;
    // Both figures grow in HandleStaFsData after a successful write. In a fail status they cover
    // just the part that reached the file, without what was still in the cache.
    d.crc = t.fw_crc;
    d.file_size = t.fw_file_size;
  }
  SendStaMsg(sta);
}

// Takes a task out of the map and deletes it (which closes its file).
void EndTask(DownloadTaskArg* t) {
  // The map entry goes first, while trans_id can still be read. The caller holds
  // g_downloadTaskLock and must not use the pointer afterwards.
  RemoveDownloadTask(t->trans_id);
  delete t;
}

// "/data/pkg/" becomes "/data/pkg", so JoinedPath does not double the slash. One slash is taken
// off at most; "/" alone becomes empty, and JoinedPath then gives "/name".
std::string WithoutTrailingSlash(const char* folder, size_t size) {
  std::string f = boxtext::field_text(folder, size);
  if (!f.empty() && f.back() == '/') f.pop_back();
  return f;
}

}  // namespace

// ------------------------------------------------------------------ tasks --
DownloadTaskArg::DownloadTaskArg() : write_cache_buffer(kWriteCacheSize) {}

DownloadTaskArg::~DownloadTaskArg() {
  CloseFile();
  if (dir_fd >= 0) close(dir_fd);
}

// Can be called repeatedly, as fid is -1 afterwards. It does not write out the cache: bytes still
// waiting there are not in the file, so a normal end must flush before it gets here.
void DownloadTaskArg::CloseFile() {
  if (fid >= 0) close(fid);
  fid = -1;
}

// The smaller of the count the record claims and the entries its bytes have room for. A record
// that claims 10 files but has room for 3 gives 3, and one shorter than its fixed part gives 0.
// This is the bound for every index passed to File.
uint32_t DownloadTaskArg::ListedFiles() const {
  if (pKgInfo.size() < kCmsPkgInfoFixedSize) return 0;
  const auto* rec = reinterpret_cast<const REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(pKgInfo.data());
  const uint64_t fit = (pKgInfo.size() - kCmsPkgInfoFixedSize) / sizeof(CMS_PACKAGE_FILE_INFO);
  return rec->package_file_count < fit ? rec->package_file_count : static_cast<uint32_t>(fit);
}

// Does no check of its own: index must be below ListedFiles(). The reference points into pKgInfo
// and holds as long as that buffer is not changed.
const CMS_PACKAGE_FILE_INFO& DownloadTaskArg::File(uint32_t index) const {
  return *reinterpret_cast<const CMS_PACKAGE_FILE_INFO*>(pKgInfo.data() + kCmsPkgInfoFixedSize +
                                                          static_cast<size_t>(index) * sizeof(CMS_PACKAGE_FILE_INFO));
}

std::string DownloadTaskArg::CurrentName() const {
  if (download_type == DOWNLOAD_FIRMWARE) return firmware_name != nullptr ? firmware_name : "";
  if (pkg_file_index >= ListedFiles()) return "";
  return boxtext::field_text(reinterpret_cast<const char*>(File(pkg_file_index).file_relative_path), kPathField);
}

// Tells a name that fills its whole field without an ending zero from one that just fits.
// CurrentName returns text in both cases, so the callers ask here before they open a file.
bool DownloadTaskArg::CurrentNameEnds() const {
  if (download_type == DOWNLOAD_FIRMWARE) return true;  // ended when the task was made
  if (pkg_file_index >= ListedFiles()) return false;
  return strnlen(reinterpret_cast<const char*>(File(pkg_file_index).file_relative_path), kPathField) < kPathField;
}

// Folder "/d" gives "/d/a" for both "a" and "/a". The result is for logs and status blocks;
// OpenFile opens by components relative to dir_fd, not by this text.
std::string DownloadTaskArg::JoinedPath(const std::string& name) const {
  return m_downloadFolder + (name.empty() || name[0] != '/' ? "/" : "") + name;
}

// On false, errno holds a cause for the caller to report, and a file that was open stays open.
// Subfolders made before the failure are left in place.
bool DownloadTaskArg::OpenFile(const std::string& name) {
  std::vector<std::string> parts;
  const std::string shown = JoinedPath(name);
  // SplitName comes first and refuses an empty name, so name[0] is valid in the length test. For
  // firmware the joined path must fit fw_fullpath with its ending zero: in a field of N bytes, N-1
  // characters pass and N are refused.
  if (!SplitName(name, &parts) ||
      (download_type == DOWNLOAD_FIRMWARE && m_downloadFolder.size() + (name[0] == '/' ? 0 : 1) + name.size() >=
                                                 sizeof(CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA::fw_fullpath))) {
    MLOG("File name refused: %s", shown.c_str());
    errno = EINVAL;
    return false;
  }
  // Opened once and kept for the life of the task, so all files of a package land below the same
  // folder even if its path is renamed meanwhile. The download folder must already exist; it is
  // not created here.
  if (dir_fd < 0) {
    dir_fd = open(box::path(m_downloadFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
  }
  // Folders one by one below the download folder, never through a link.
  int at = dir_fd;
  // For "a/b/c.bin" this makes and enters "a", then "b"; the last component is left for the file
  // itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // An existing entry is fine at this point. If it is a link or not a folder, the openat below
    // fails on it.
    if (mkdirat(at, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      if (at != dir_fd) close(at);
      return false;
    }
    int next = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The parent is needed until its child is open. dir_fd belongs to the task and is left open
    // for the next file.
    if (at != dir_fd) close(at);
    if (next < 0) return false;
    at = next;
  }
  // A file left from an earlier download is cut to zero length. A link in the last place makes the
  // open fail instead of being written through.
  const int fd = openat(at, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  // close may change errno, and the caller reports the cause of the openat.
  const int e = errno;
  if (at != dir_fd) close(at);
  errno = e;
  if (fd < 0) return false;
  // The old file is given up after the new one is open, so a failed open does not disturb it.
  CloseFile();
  fid = fd;
  download_full_path = shown;
  return true;
}

// Returns the index of the first file with bytes at or after `from`, the file count when there is
// none, or -1 when a file could not be made. With sizes 500, 0, 0, 300 and from = 1 it creates
// files 1 and 2 and returns 3. The server is not asked for empty files, so they have to be made
// here.
long DownloadTaskArg::CreateEmptyFilesFrom(uint32_t from) {
  const uint32_t count = ListedFiles();
  for (uint32_t i = from; i < count; ++i) {
    if (File(i).file_size != 0) return static_cast<long>(i);
    // CurrentName and CurrentNameEnds read the file at pkg_file_index, so it moves along with the
    // loop. The caller sets it again to the index returned.
    pkg_file_index = i;
    const std::string name = CurrentName();
    if (!CurrentNameEnds()) {
      MLOG("File name refused: no end within %u bytes", kPathField);
      return -1;
    }
    if (!OpenFile(name)) {
      MLOG("\tError! Open File failed. errno %d", errno);
      return -1;
    }
    MLOG("Empty file: %s", download_full_path.c_str());
    CloseFile();
  }
  return static_cast<long>(count);
}

// `lost` is set when the link is found gone and is not cleared otherwise, so a caller can pass the
// same flag through several calls. Other errors of the report are ignored: progress is not worth
// ending a transfer for.
void DownloadTaskArg::ReportTransStatus(IIPCamXCmsConnection* conn, uint32_t speed, int errNo, bool& lost) {
  const std::string name = CurrentName();
  MLOG("Trans Status, file %s completedPercent %ld", name.c_str(), static_cast<long>(completedPercent));
  if (download_type != DOWNLOAD_PKG && download_type != DOWNLOAD_FIRMWARE) {
    MLOG("Invalid download type");
    return;
  }
  _STA_CMS_TRANS_STATUS_STRU st;
  std::memset(&st, 0, sizeof st);
  CmsIpcReadMac("eth0", st.mac_addr, 6);
  st.package_type = download_type;
  if (download_type == DOWNLOAD_PKG) boxtext::copy_text(reinterpret_cast<char*>(st.package_name), 64, pkg_name);
  // The record was zeroed, so a shorter name ends by itself; the copy is cut at the size of the
  // field.
  std::memcpy(st.file_relative_path, name.data(), name.size() < kPathField ? name.size() : kPathField);
  st.file_size = static_cast<uint32_t>(targetSize);
  st.trans_total_size = static_cast<uint32_t>(targetSize);
  st.transed_size = static_cast<uint32_t>(transedSize);
  st.completedPercent = completedPercent;
  st.trans_speed = speed;
  st.errNo = static_cast<uint32_t>(errNo);
  // Progress over the whole task, not the current file: 150 of 600 bytes gives 25. A total of 0
  // would divide by zero and is shown as 0.
  st.totalCompletedPercent =
      totalTargetSize == 0 ? 0 : static_cast<uint32_t>(totaltransedSize * 100 / totalTargetSize);
  st.trans_id = trans_id;
  if (conn->ReportTransStatus(st) == CMS_VS_NOT_CONNECTED) {
    MLOG("ReportTransStatus falied.");
    lost = true;
  }
}

// Takes one block of the current file. `failed` means this transfer went wrong while the link may
// still be good, `lost` that the link must be given up, `finished` that the last file is complete.
// The method sends no end status and does not delete the task; StaCmsFsData does both from the
// flags. It is called with g_bigLock and g_downloadTaskLock held.
void DownloadTaskArg::HandleStaFsData(IIPCamXCmsConnection* conn, const uint8_t* msg, size_t length, bool& failed,
                                      bool& lost, bool& finished) {
  failed = lost = finished = false;
  _STA_CMS_FS_DATA_STRU head;
  if (length < kFsDataFixedSize) {
    MLOG("A file-data message of %zu bytes has no room for its header", length);
    failed = true;
    return;
  }
  std::memcpy(&head, msg, kFsDataFixedSize);
  // The length the header states must match what arrived, since the data size below is worked out
  // from `length`.
  if (head.h.size != length) {
    MLOG("A file-data message says %u bytes and holds %zu", head.h.size, length);
    failed = true;
    return;
  }
  // A later block needs the file that block 0 opened.
  if (head.serial != 0 && fid < 0) {
    failed = true;
    return;
  }
  // Block 0 opens the file, so it may not arrive while one is open: that would cut the file and
  // start it over.
  if (head.serial == 0 && fid >= 0) {
    MLOG("file data serial is 0, but fid is not null");
    failed = true;
    return;
  }
  if (download_type != DOWNLOAD_PKG && download_type != DOWNLOAD_FIRMWARE) {
    MLOG("Invalid Download Type");
    failed = true;
    return;
  }
  // lastSerial is set to -1 when the next file is asked for, so 0 is the serial expected first,
  // then 1, 2 and so on. A gap or a repeat counts as a lost link, not a failed file, and leads to
  // a reconnect.
  if (static_cast<int64_t>(head.serial) != lastSerial + 1) {
    MLOG("File Data Serial not in order....maybe wrong");
    lost = true;
    return;
  }
  lastSerial = head.serial;
  const bool last = head.isLastBlock != 0;

  if (head.serial == 0) {
    const std::string name = CurrentName();
    MLOG("Try Open FILE for Download: %s", JoinedPath(name).c_str());
    if (!CurrentNameEnds()) {
      MLOG("File name refused: no end within %u bytes", kPathField);
      errno = EINVAL;
    }
    // The name test is repeated so that OpenFile is skipped for a name without an end; errno is
    // then the EINVAL set above.
    if (!CurrentNameEnds() || !OpenFile(name)) {
      // Kept before the report, whose calls may overwrite errno.
      const int e = errno;
      ReportTransStatus(conn, 0, e, lost);
      MLOG("\tError! Open File failed. errno %d", e);
      failed = true;
      return;
    }
  }

  const uint8_t* data = msg + kFsDataFixedSize;
  const size_t n = length - kFsDataFixedSize;
  // More bytes than the file has is a fault of the transfer.
  if (transedSize + static_cast<int64_t>(n) > targetSize) {
    // With 90 of 100 bytes received, a block of 20 is refused here, before any of it reaches the
    // cache or the file.
    MLOG("File data past the file's %lld bytes", static_cast<long long>(targetSize));
    CloseFile();
    failed = true;
    return;
  }
  // Every write to the file goes through here, so the firmware checksum and size follow the bytes
  // in file order and leave out a block whose write failed. An empty piece succeeds without a
  // write or a sync.
  auto physical = [&](const uint8_t* p, size_t len) {
    if (len == 0) return true;
    if (!WriteAll(fid, p, len)) return false;
    ++physical_writes;
    if (download_type == DOWNLOAD_FIRMWARE) {
      // Continues from the checksum so far, so the result equals one crc32 over the whole file
      // however the blocks were cut.
      fw_crc = static_cast<uint32_t>(crc32(fw_crc, p, static_cast<uInt>(len)));
      fw_file_size += static_cast<uint32_t>(len);
    }
    return true;
  };
  auto write_failed = [&]() {
    // Taken before the report and the log can change it.
    const int e = errno;
    ReportTransStatus(conn, 0, e, lost);
    MLOG("fwrite() err. errno: %d", e);
    failed = true;
    CloseFile();
  };
  if (n > 0) {
    uint8_t* cache = write_cache_buffer.data();
    // The block fits with room to spare and more will follow, so it just waits in the cache. The
    // last block may not take this path, as nothing after it would flush the cache.
    if (n < kWriteCacheSize && write_cache_index + n < kWriteCacheSize && !last) {
      std::memcpy(cache + write_cache_index, data, n);
      write_cache_index += static_cast<uint32_t>(n);
    } else if (n < kWriteCacheSize) {
      // Fills the cache, writes it, then keeps the rest. With a cache of C bytes holding C-100, a
      // block of 300 puts 100 in, writes C bytes and leaves 200 waiting. On the last block the
      // rest is written as well; if the block fits entirely, the rest is 0 and the second write
      // does nothing.
      const size_t room = kWriteCacheSize - write_cache_index;
      const size_t first = n < room ? n : room;
      std::memcpy(cache + write_cache_index, data, first);
      if (!physical(cache, write_cache_index + first)) return write_failed();
      write_cache_index = 0;
      const size_t rest = n - first;
      if (!last) {
        std::memcpy(cache, data + first, rest);
        write_cache_index = static_cast<uint32_t>(rest);
      } else if (!physical(data + first, rest)) {
        return write_failed();
      }
    } else {
      // A block as large as the cache or larger bypasses it. What waits there is older and must go
      // to the file first, or the bytes would be out of order.
      if (write_cache_index > 0) {
        if (!physical(cache, write_cache_index)) return write_failed();
        write_cache_index = 0;
      }
      if (!physical(data, n)) return write_failed();
    }
  } else if (last && write_cache_index > 0) {
    // An empty last block: what waits in the cache still goes to the file.
    if (!physical(write_cache_buffer.data(), write_cache_index)) return write_failed();
    write_cache_index = 0;
  }

  // Progress: at most once per whole percent, or every 5 seconds.
  transedSize += static_cast<int64_t>(n);
  totaltransedSize += static_cast<int64_t>(n);
  // 50 of 200 bytes gives 25. The test against targetSize above keeps the result at 100 or less.
  const uint32_t percent = targetSize == 0 ? 0 : static_cast<uint32_t>(transedSize * 100 / targetSize);
  const double now = Monotonic();
  uint32_t speed = 0;
  // The first block of a file is reported whatever its percentage. The time difference is cut to
  // whole seconds, so 4.9 s does not count yet.
  if (percent > completedPercent || !speed_started ||
      static_cast<int64_t>(now - speed_start_time) >= static_cast<int64_t>(kReportEverySeconds)) {
    completedPercent = percent;
    if (!speed_started) {
      speed = static_cast<uint32_t>(n);
    } else {
      const uint32_t ms = static_cast<uint32_t>((now - speed_start_time) * 1000);
      const uint32_t bytes = static_cast<uint32_t>(transedSize - speed_start_transedSize);
      speed = ms == 0 ? bytes : bytes / ms * 1000;
    }
    lastSpeed = speed;
    // 100 percent is left to the report after the last block, sent once the file is closed and its
    // size checked.
    if (completedPercent < 100) ReportTransStatus(conn, speed, 0, lost);
    speed_started = true;
    speed_start_time = now;
    speed_start_transedSize = transedSize;
  }

  // The server is answered for blocks that ask for it, after the data was taken over. Any error of
  // the acknowledgement counts as a lost link.
  if (head.bRepAck != 0) {
    const bool pkg = download_type == DOWNLOAD_PKG;
    const uint32_t r = pkg ? conn->AckTransPackageFile(head.serial, trans_id) : conn->AckTransFirmwareFile(head.serial, trans_id);
    if (r != CMS_VS_OK) {
      MLOG(pkg ? "AckTransPackageFile failed." : "AckTransFirmwareFile failed.");
      lost = true;
      CloseFile();
      return;
    }
    if (lost) {
      CloseFile();
      return;
    }
  }
  if (!last) return;

  CloseFile();
  // The last block must leave the file whole.
  if (transedSize != targetSize) {
    MLOG("The last block leaves the file at %lld of %lld bytes", static_cast<long long>(transedSize),
         static_cast<long long>(targetSize));
    failed = true;
    return;
  }
  // The last block may not have been due for a speed sample. Its own size stands in then, or the
  // last measured speed when the block is empty.
  const uint32_t final_speed = speed != 0 ? speed : (n != 0 ? static_cast<uint32_t>(n) : lastSpeed);
  ReportTransStatus(conn, final_speed, 0, lost);

  if (download_type == DOWNLOAD_FIRMWARE) {
    finished = true;
    return;
  }
  // Goes on to the next file with bytes, making the empty ones on the way. A result equal to the
  // file count means the package is complete.
  const long next = CreateEmptyFilesFrom(pkg_file_index + 1);
  if (next < 0) {
    failed = true;
    return;
  }
  if (static_cast<uint32_t>(next) >= ListedFiles()) {
    finished = true;
    return;
  }
  // Everything counted per file starts over; totaltransedSize is left alone because it runs over
  // the whole package. fid is already -1 here, which the next block 0 requires.
  lastSerial = -1;
  speed_started = false;
  speed_start_time = 0;
  transedSize = 0;
  speed_start_transedSize = 0;
  targetSize = File(static_cast<uint32_t>(next)).file_size;
  completedPercent = 0;
  write_cache_index = 0;
  pkg_file_index = static_cast<uint32_t>(next);
  const std::string name = boxtext::field_text(reinterpret_cast<const char*>(File(pkg_file_index).file_relative_path),
                                               kPathField);
  // Asks under the same trans_id, so the blocks of the next file find this same task.
  if (conn->StartTransPackageFile(pkg_name, pkg_id, name.c_str(), 0, trans_id) != CMS_VS_OK) {
    MLOG("StartTransPackageFile (next file) failed.");
    lost = true;
  }
}

// ----------------------------------------------------------- task numbers --
uint32_t NewTaskId() {
  // Copied out so that g_sourceLock is not held while the source runs; a source that calls
  // SetTaskIdSource would otherwise deadlock.
  std::function<uint32_t()> source;
  {
    std::lock_guard<std::mutex> l(g_sourceLock);
    source = g_taskIdSource;
  }
  for (;;) {
    const uint32_t id = source ? source() : SystemRandom();
    // 0 is skipped because replies use it for "no task". The caller holds g_downloadTaskLock until
    // the task is added, which keeps the number free. A source must give a free number sooner or
    // later, or the loop does not end.
    if (id != 0 && g_downloadTasks.find(id) == g_downloadTasks.end()) return id;
  }
}

// An empty function brings back the system's random numbers.
void SetTaskIdSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> l(g_sourceLock);
  g_taskIdSource = std::move(source);
}

// ------------------------------------------------------------------- map --
DownloadTaskArg* FindDownloadTask(uint32_t trans_id) {
  // The map keeps ownership, so the pointer is good just while g_downloadTaskLock stays held.
  auto it = g_downloadTasks.find(trans_id);
  return it == g_downloadTasks.end() ? nullptr : it->second;
}

int AddDownloadTask(DownloadTaskArg* task) {
  // With a number already present the old task stays, and the new one still belongs to the caller.
  if (!g_downloadTasks.emplace(task->trans_id, task).second) {
    MLOG("Error! Task already exist");
    return 0;
  }
  return 1;
}

// Hands the task to the caller, who must delete it; null when the number is unknown.
DownloadTaskArg* RemoveDownloadTask(uint32_t trans_id) {
  auto it = g_downloadTasks.find(trans_id);
  if (it == g_downloadTasks.end()) return nullptr;
  DownloadTaskArg* t = it->second;
  g_downloadTasks.erase(it);
  return t;
}

// Called by the connection thread with g_downloadTaskLock held, after the connection was dropped,
// so the server is not told. Each task still gets its fail status.
void CleanupDownloadTask() {
  for (auto& entry : g_downloadTasks) {
    DownloadTaskArg* t = entry.second;
    t->CloseFile();
    SendEndStatus(*t, false);
    delete t;
  }
  // Until here the entries point at deleted tasks, so the lock must cover the loop and this call
  // together.
  g_downloadTasks.clear();
}

// -------------------------------------------------------------- requests --
namespace {

// Starts and stops, of packages and firmware alike, are answered through this one record. An error
// reply to a start carries task number 0.
CMS_MSG_BLOCK_REP TaskReply(const CMS_MSG_BLOCK_CMD& req, bool success, uint32_t vs_error, uint32_t task_id) {
  CMS_MSG_BLOCK_REP rep;
  rep.cmd_serial = req.cmd_serial;
  rep.cmd = req.cmd;
  rep.cmd_result = CMS_IPC_RESULT_OK;
  rep.u.start_download_package_rep.success = success;
  rep.u.start_download_package_rep.vs_error = vs_error;
  rep.u.start_download_package_rep.download_task_id = task_id;
  return rep;
}

}  // namespace

// Runs with g_bigLock held by the request loop. StaCmsFsData needs that lock too, so the reply is
// sent before any block of the new task is handled. Returns true when the link was found lost.
bool ServeStartDownloadPackage(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req) {
  const CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM& p = req.u.start_download_package_param;
  REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU* info = nullptr;
  ULONG size = 0;
  const uint32_t result = cms->GetPkgInfo(&info, &size);
  if (result != CMS_VS_OK) {
    MLOG("Get Pkg Info Failed. vs_error: %ld", static_cast<long>(result));
    cms->FreeMemory(info);
    CMS_MSG_BLOCK_REP rep = TaskReply(req, false, result, 0);
    SendRepMsg(rep);
    return result == CMS_VS_NOT_CONNECTED;
  }
  DownloadTaskArg* t = new DownloadTaskArg;
  // The task keeps its own copy, so the library's memory can be given back at once. Without a
  // record pKgInfo stays empty, ListedFiles is 0 and the task ends below as finished.
  if (info != nullptr) t->pKgInfo.assign(reinterpret_cast<const uint8_t*>(info), reinterpret_cast<const uint8_t*>(info) + size);
  cms->FreeMemory(info);
  KorOS::KorAutoLock tasks(&g_downloadTaskLock);
  t->task_id = NewTaskId();
  t->trans_id = t->task_id;
  t->pkg_id = p.package_id;
  t->download_type = DOWNLOAD_PKG;
  t->m_downloadFolder = WithoutTrailingSlash(p.download_folder, sizeof p.download_folder);
  boxtext::copy_text(t->pkg_name, boxtext::field_text(p.package_name).c_str());

  // Empty files are made at once; the first file with bytes is asked for.
  const long first = t->CreateEmptyFilesFrom(0);
  // Nothing to transfer, or an empty file could not be made. The start itself is answered as a
  // success with the task number, and the status after it tells the outcome. The task was not yet
  // in the map, so it is deleted directly.
  if (first < 0 || static_cast<uint32_t>(first) >= t->ListedFiles()) {
    CMS_MSG_BLOCK_REP rep = TaskReply(req, true, result, t->task_id);
    SendRepMsg(rep);
    SendEndStatus(*t, first >= 0);
    delete t;
    return false;
  }
  // At least one listed file means that the fixed part of the record is present.
  const auto* rec = reinterpret_cast<const REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(t->pKgInfo.data());
  t->pkg_file_index = static_cast<uint32_t>(first);
  t->targetSize = t->File(t->pkg_file_index).file_size;
  t->totalTargetSize = rec->package_size;
  MLOG("Create New Download Task(id: %d)", static_cast<int>(t->trans_id));
  // Added before the server is asked, so the transfer has its task by the time data arrives.
  AddDownloadTask(t);
  const std::string name =
      boxtext::field_text(reinterpret_cast<const char*>(t->File(t->pkg_file_index).file_relative_path), kPathField);
  const uint32_t r = cms->StartTransPackageFile(t->pkg_name, p.package_id, name.c_str(), 0, t->trans_id);
  if (r == CMS_VS_OK) {
    CMS_MSG_BLOCK_REP rep = TaskReply(req, true, r, t->task_id);
    SendRepMsg(rep);
    return false;
  }
  // Frees the task, so the reply after it is built without it.
  EndTask(t);
  CMS_MSG_BLOCK_REP rep = TaskReply(req, false, r, 0);
  SendRepMsg(rep);
  return r == CMS_VS_NOT_CONNECTED;
}

bool ServeStartDownloadFirmware(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req) {
  const CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM& p = req.u.start_download_firmware_param;
  KorOS::KorAutoLock tasks(&g_downloadTaskLock);
  DownloadTaskArg* t = new DownloadTaskArg;
  t->task_id = NewTaskId();
  t->trans_id = t->task_id;
  t->download_type = DOWNLOAD_FIRMWARE;
  t->m_downloadFolder = WithoutTrailingSlash(p.download_folder, sizeof p.download_folder);
  // Copies as many bytes as the task's field has, so the request's field must be at least that
  // long. The zero put at the end closes a path that fills it.
  std::memcpy(t->firmware_path_in_server, p.file_path_in_server, sizeof t->firmware_path_in_server);
  t->firmware_path_in_server[sizeof t->firmware_path_in_server - 1] = '\0';
  const char* slash = std::strrchr(t->firmware_path_in_server, '/');
  // Points into the task's own buffer and keeps the slash: "/fw/v2/app.bin" gives "/app.bin",
  // which JoinedPath and SplitName accept. A path ending in "/" leaves "/" alone, and OpenFile
  // refuses it when the first block comes.
  t->firmware_name = slash != nullptr ? slash : t->firmware_path_in_server;
  t->targetSize = t->totalTargetSize = p.len;
  MLOG("Create New Download Task(id: %d)", static_cast<int>(t->trans_id));
  AddDownloadTask(t);
  const uint32_t r = cms->StartTransFirmwareFile(t->firmware_path_in_server, p.offset, t->trans_id);
  if (r == CMS_VS_OK) {
    CMS_MSG_BLOCK_REP rep = TaskReply(req, true, r, t->task_id);
    SendRepMsg(rep);
    return false;
  }
  EndTask(t);
  CMS_MSG_BLOCK_REP rep = TaskReply(req, false, r, 0);
  SendRepMsg(rep);
  return r == CMS_VS_NOT_CONNECTED;
}

bool ServeStopDownloadPackage(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req) {
  const uint32_t id = req.u.stop_download_package_param.download_task_id;
  bool lost = false;
  {
    KorOS::KorAutoLock tasks(&g_downloadTaskLock);
    // An unknown number, perhaps of a task that has just ended, is no error: the reply below is a
    // success in either case. A stop asked for here sends no end status.
    if (DownloadTaskArg* t = RemoveDownloadTask(id)) {
      t->CloseFile();
      lost = cms->StopTransPackageFile(t->trans_id) == CMS_VS_NOT_CONNECTED;
      delete t;
    }
  }
  CMS_MSG_BLOCK_REP rep = TaskReply(req, true, CMS_VS_OK, id);
  SendRepMsg(rep);
  return lost;
}

// ---------------------------------------------------------- server events --
void StaCmsFsData(PVR_STA_CALLBACK_INFO ev, void*) {
  // The message must reach up to isLastBlock so that trans_id, read below, lies inside it; this
  // relies on trans_id coming before that field. A message long enough for this but too short for
  // the whole header goes on and fails its task.
  if (ev->pData == nullptr || ev->ulDataLength < offsetof(_STA_CMS_FS_DATA_STRU, isLastBlock)) {
    MLOG("A file-data message of %u bytes names no transfer: dropped", static_cast<unsigned>(ev->ulDataLength));
    return;
  }
  const std::vector<uint8_t> msg(static_cast<const uint8_t*>(ev->pData),
                                 static_cast<const uint8_t*>(ev->pData) + ev->ulDataLength);
  uint32_t trans_id;
  std::memcpy(&trans_id, msg.data() + offsetof(_STA_CMS_FS_DATA_STRU, trans_id), sizeof trans_id);
  KorOS::KorAutoLock big(&g_bigLock);
  KorOS::KorAutoLock tasks(&g_downloadTaskLock);
  DownloadTaskArg* t = FindDownloadTask(trans_id);
  if (t == nullptr) {
    MLOG("No Such DownloadTask of Trans_Id %d", static_cast<int>(trans_id));
    return;
  }
  // The task stays in the map; the connection thread's cleanup ends it and sends its status.
  if (pObject == nullptr || pObject->m_pConnCtrl == nullptr) {
    MLOG("In Disconnected State");
    return;
  }
  IIPCamXCmsConnection* cms = IIPCamXCmsConnection::GetIIPCamXCmsConnection(pObject->m_pConnCtrl);
  if (cms == nullptr) {
    MLOG("Convert ConnCtrl to IIPCamXCmsConnection* failed");
    return;
  }
  bool failed = false, lost = false, finished = false;
  t->HandleStaFsData(cms, msg.data(), msg.size(), failed, lost, finished);
  if (finished) {
    // The download is whole, even when its last progress report found the
    // link lost: one status, the finish.
    SendEndStatus(*t, true);
  } else if (failed || lost) {
    t->CloseFile();
    SendEndStatus(*t, false);
    // The link still works, so the server is told to stop sending. If even that fails, the link is
    // given up too.
    if (failed && !lost) {
      const bool pkg = t->download_type == DOWNLOAD_PKG;
      const uint32_t r = pkg ? cms->StopTransPackageFile(t->trans_id) : cms->StopTransFirmwareFile(t->trans_id);
      if (r != CMS_VS_OK) {
        MLOG(pkg ? "StopTransPackageFile failed" : "StopTransFirmwareFile failed");
        lost = true;
      }
    }
  }
  // Both locks are still held, so the woken connection thread cannot clean up before EndTask has
  // removed this task, and no second end status is sent.
  if (lost) disconnectedEvent.SetEvent();
  if (finished || failed || lost) EndTask(t);
}

// Serves both stop events, for firmware and for packages, with the one record type. A known task
// ends with a fail status whether or not the server can still be reached.
void StaCmsShouldStopDownload(PVR_STA_CALLBACK_INFO ev, void*) {
  MLOG(ev->ulType == STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE ? "STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE"
                                                         : "STA_CMS_SHOULD_STOP_UPDATE_PACKAGE");
  if (ev->pData == nullptr || ev->ulDataLength < sizeof(_STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU)) {
    MLOG("A stop message of %u bytes is shorter than its record: dropped", static_cast<unsigned>(ev->ulDataLength));
    return;
  }
  _STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU rec;
  std::memcpy(&rec, ev->pData, sizeof rec);
  KorOS::KorAutoLock big(&g_bigLock);
  KorOS::KorAutoLock tasks(&g_downloadTaskLock);
  DownloadTaskArg* t = FindDownloadTask(rec.trans_id);
  if (t == nullptr) {
    MLOG("No Such DownloadTask of Trans_Id %d", static_cast<int>(rec.trans_id));
    return;
  }
  IIPCamXCmsConnection* cms = ConnectedCms();
  if (cms != nullptr) {
    const bool pkg = t->download_type == DOWNLOAD_PKG;
    const uint32_t r = pkg ? cms->StopTransPackageFile(t->trans_id) : cms->StopTransFirmwareFile(t->trans_id);
    if (r == CMS_VS_OK) {
      MLOG(pkg ? "StopTransPackageFile Success" : "StopTransFirmwareFile Success");
      bool lost = false;
      // The error number -1 marks the stop; it travels as an unsigned 32-bit value, 4294967295.
      t->ReportTransStatus(cms, 0, -1, lost);
      if (lost) disconnectedEvent.SetEvent();
    } else {
      MLOG(pkg ? "StopTransPackageFile failed" : "StopTransFirmwareFile failed");
      // Any error of the stop call is taken as a lost link, not just CMS_VS_NOT_CONNECTED.
      disconnectedEvent.SetEvent();
    }
  }
  // Closed before the status goes out, so whoever receives it finds the file no longer in use.
  t->CloseFile();
  SendEndStatus(*t, false);
  EndTask(t);
}
