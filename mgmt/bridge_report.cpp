// mgmt_bridge's playback reporting: the play-report loop, the three status
// reports, their helpers and the queue senders.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "atomicfile.h"
#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxsys.h"
#include "boxtext.h"
#include "bridge.h"
#include "launcher.h"
#include "mgmt_log.h"

// Reported as a number through FirmwareNumber, which reads only the leading digits.
char FirmWareV[64] = "100000000";
char LocationTag[256] = "MV210";
CMS_OUTPUT_TYPE Output_Manner = CMS_NO_OUTPUT;
// Guarded by g_socketLock. The plain "File" stands for no particular file; otherwise it may hold a
// path, from which reports take the base name and the zone folder.
char fileName[256] = "File";
char CMS_Download_Package_Name[64] = "";
// The unsigned report field carries -1 as 4294967295.
int download_package_id = -1;
int new_download_package_id = -1;
int CMS_TZ = 25;
// While this is not 0, the play-report loop holds back end-of-file reports. Guarded by
// g_socketLock.
int pending_report = 0;
// Taken and advanced only in Exchange, under g_socketLock.
uint32_t cmdSerial = 1;
// Guards the request and reply exchange as well as the shared report state. It must be one that
// its holder can lock again: the report functions hold it when they reach Exchange, which locks it
// once more.
KorOS::KorSyncLock g_socketLock;
// Set from the signal handler and polled by the loops here, hence atomic.
std::atomic<bool> bExit{false};
int qid_ir_send = -1;
int qid_adv_send = -1;
int qid_adv_recv = -1;

namespace {

// Device status codes of the report.
enum {
  CMS_STATUS_REBOOTING = 16,
  CMS_STATUS_STANDBY = 17,
  CMS_STATUS_PLAYING = 18,
  CMS_STATUS_UPDATING_FIRMWARE = 19,
  CMS_STATUS_DISCONNECTED = 20,
  CMS_STATUS_MOVING_CONTENT = 21,
  CMS_STATUS_PLAY_END = 22,
};

constexpr int kDeviceType = 2002;
constexpr int kPackageVer = 3;
constexpr int kLinkUpPackageId = 12345;
// A content-queue send that finds the queue full tries again this often.
constexpr long kQueueRetryMs = 50;
// The play-report queue is polled this often while it is empty.
constexpr long kIdlePollMs = 50;
// The periodic report goes at most once per this many seconds.
constexpr double kReportEvery = 15;
// The mounts and partitions tables are small.
constexpr size_t kTableLimit = 256 * 1024;

// Which report is built: the three differ in a few fields.
enum class Report { LinkUp, Periodic, EndOfFile };

// A text into a fixed field, terminated within it.
void CopyField(uint8_t* field, size_t size, const char* text) {
  boxtext::copy_text(reinterpret_cast<char*>(field), size, text);
}

// A text into a fixed field that it may fill whole, without a terminator.
void CopyWhole(uint8_t* field, size_t size, const char* text) {
  // The zero fill pads a shorter text, and strnlen keeps a longer one from running past the field.
  std::memset(field, 0, size);
  std::memcpy(field, text, strnlen(text, size));
}

SYSTEMTIME BrokenDown(time_t t) {
  // The box runs without a time-zone setting: its times are UTC, whatever
  // the zone of a host.
  struct tm tm = {};
  gmtime_r(&t, &tm);
  SYSTEMTIME s = {};
  // struct tm counts years from 1900 and months from 0. Time 0 becomes year 1970, month 1, day 1,
  // with weekday 4 for Thursday, as Sunday is 0.
  s.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  s.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  s.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  s.wDay = static_cast<uint16_t>(tm.tm_mday);
  s.wHour = static_cast<uint16_t>(tm.tm_hour);
  s.wMinute = static_cast<uint16_t>(tm.tm_min);
  s.wSecond = static_cast<uint16_t>(tm.tm_sec);
  s.wMilliseconds = 0;
  return s;
}

uint32_t StatusOfKind(uint32_t kind) {
  switch (kind) {
    case PLAY_MODE:
    case PLAY_FILE: return CMS_STATUS_PLAYING;
    case CONTENT_SWITCH: return CMS_STATUS_MOVING_CONTENT;
    case PLAY_FILE_END: return CMS_STATUS_PLAY_END;
    // Menu mode, power off and unknown kinds all count as standby.
    default: return CMS_STATUS_STANDBY;
  }
}

// The firmware version's digits as a number (saturating).
uint32_t FirmwareNumber() {
  uint64_t v = 0;
  // Stops at the first character that is not a digit: "12a3" gives 12, and a text without leading
  // digits gives 0. The limit is checked after each digit, so the 64-bit value cannot overflow
  // before it is capped.
  for (const char* p = FirmWareV; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// Fills the status record of a report (caller holds g_socketLock).
void BuildStatus(CMD_CMS_REPORT_STATUS_STRU& st, Report which, uint32_t kind, const timeb32* t_start,
                 const timeb32* t_end) {
  // Fields that a report kind does not set, such as device_time2 outside an end-of-file report, go
  // out as zero.
  std::memset(&st, 0, sizeof st);
  // The MAC address is read from eth0 even when the IP address below comes from ra0.
  GetMacAddress("eth0", st.mac_addr);
  st.device_type = kDeviceType;
  CopyWhole(st.device_name, sizeof st.device_name, LocationTag[0] != '\0' ? LocationTag : "MV210");
  st.firmware_ver = FirmwareNumber();

  const char* ifname = get_ifname() == 1 ? "ra0" : "eth0";
  char ip[INET_ADDRSTRLEN] = {};
  const bool have_ip = get_ipaddr(ifname, ip, sizeof ip) == 0;
  if (which == Report::LinkUp) {
    st.ip4_address = inet_addr(have_ip ? ip : "0.0.0.0");
  } else {
    // As the box has it: an address that cannot be read is the conversion
    // of an empty text.
    st.ip4_address = inet_addr(have_ip ? ip : "");
  }

  const uint32_t status = which == Report::LinkUp ? uint32_t{CMS_STATUS_STANDBY} : StatusOfKind(kind);
  st.cur_status = status;
  // Only this report reads the two times, so the others may pass null. The end of playback goes
  // into device_time and the start into device_time2.
  if (which == Report::EndOfFile) {
    st.device_time = BrokenDown(static_cast<time_t>(t_end->time));
    st.device_time2 = BrokenDown(static_cast<time_t>(t_start->time));
  } else {
    st.device_time = BrokenDown(boxclock::now());
  }
  // The free bytes are split into two 32-bit halves: 5000000000 gives high 1 and low 705032704. A
  // size that cannot be found arrives as 0.
  const int64_t left = get_stor_size("/opt");
  st.left_space_low = static_cast<uint32_t>(static_cast<uint64_t>(left) & 0xFFFFFFFFu);
  st.left_space_high = static_cast<uint32_t>(static_cast<uint64_t>(left) >> 32);

  // "/opt/Zone2/a.mp4" gives "a.mp4"; a name without a slash is used whole.
  const char* base = Rstrchr(fileName, '/');
  base = base != nullptr ? base + 1 : fileName;
  if (which == Report::LinkUp) {
    CopyField(st.playing_package_name, sizeof st.playing_package_name, "Not Available!");
    st.playing_package_unique_id = kLinkUpPackageId;
    CopyField(st.playing_file_name, sizeof st.playing_file_name, "STANDBY");
  } else {
    // At the end of a file neither branch runs, and the package name stays empty from the memset.
    // Standby and moving content get the placeholder.
    if (status == CMS_STATUS_PLAYING) {
      CopyField(st.playing_package_name, sizeof st.playing_package_name, CMS_Download_Package_Name);
    } else if (status != CMS_STATUS_PLAY_END) {
      CopyField(st.playing_package_name, sizeof st.playing_package_name, "NOT_Available");
    }
    st.playing_package_unique_id = static_cast<uint32_t>(download_package_id);
    const bool file = status == CMS_STATUS_PLAYING || status == CMS_STATUS_PLAY_END;
    CopyField(st.playing_file_name, sizeof st.playing_file_name, file ? base : "NOT_Available");
  }
  st.playing_package_ver = kPackageVer;
  st.video_output_type[0] = Output_Manner;

  if (which == Report::EndOfFile) {
    // "Zone<n>/" of a file inside a zone folder.
    if (const char* zone = std::strstr(fileName, "Zone")) {
      // "/opt/Zone2/a.mp4" gives n = 5 and the path "Zone2/". The text is taken from the first
      // "Zone" up to the next slash, or to the end of the name if none follows. The cap of 63
      // keeps the result within 64 characters, slash included.
      size_t n = std::strcspn(zone, "/");
      if (n > 63) n = 63;
      std::memcpy(st.playing_relative_path, zone, n);
      st.playing_relative_path[n] = '/';
    }
  }
}

// Sends a status report and tells whether it went through (caller holds
// g_socketLock). `serial_out` gets the request's serial.
bool SendReport(Report which, uint32_t kind, const timeb32* t_start, const timeb32* t_end, CMS_MSG_BLOCK_REP& rep,
                uint32_t* serial_out, const char* after_send = nullptr) {
  CMS_MSG_BLOCK_CMD req;
  req.cmd = CMS_IPC_CMD_REPORT_STATUS;
  BuildStatus(req.u.report_status_param.status, which, kind, t_start, t_end);
  // Exchange assigns the serial, so it can be copied out only after this call. True means that a
  // reply was received; the caller still has to look at its serial and success flag.
  const bool got = Exchange(req, rep, after_send);
  *serial_out = req.cmd_serial;
  return got;
}

// The report of a play-report kind with its printed texts, then the link
// text to showdeck.
void ReportWithLinkText(Report which, uint32_t kind, const timeb32* t_start, const timeb32* t_end) {
  const bool eof = which == Report::EndOfFile;
  switch (StatusOfKind(kind)) {
    case CMS_STATUS_PLAYING:
      std::printf(eof ? "ReportStatus 3 CMS_STATUS_PLAYING...........\n" : "ReportStatus2 CMS_STATUS_PLAYING...........\n");
      break;
    case CMS_STATUS_MOVING_CONTENT:
      std::printf(eof ? "ReportStatus 3 CMS_STATUS_MOVING_CONTENT...........\n"
                      : "ReportStatus2 CMS_STATUS_MOVING_CONTENT...........\n");
      break;
    case CMS_STATUS_PLAY_END:
      std::printf(eof ? "\n....................ReportStatus 3 CMS_STATUS_PLAY_END...........\n"
                      : "\n....................ReportStatus2 CMS_STATUS_PLAY_END...........\n");
      break;
    default:
      std::printf(eof ? "ReportStatus 3 CMS_STATUS_STANDBY...........\n" : "ReportStatus2 CMS_STATUS_STANDBY...........\n");
      break;
  }
  const char* link = "Online";
  {
    // Held from building the report until the reply has been examined, so fileName cannot change
    // between the two. The block ends before the link text is sent.
    KorOS::KorAutoLock guard(&g_socketLock);
    CMS_MSG_BLOCK_REP rep;
    uint32_t serial = 0;
    if (!SendReport(which, kind, t_start, t_end, rep, &serial)) {
      std::printf("RecvRepMsg rep error\n");
      MgmtSyslog(LOG_ERR, eof ? "%s: recv rep msg fail" : "%s: recv rep fail", eof ? "ReportStatus3" : "ReportStatus2");
      link = "Offline";
    } else {
      // A differing serial is only logged here; the success flag below still decides the link
      // text.
      if (rep.cmd_serial != serial) {
        std::printf("Invalid report rep. cmd serial %ld, rep serial %ld\n", static_cast<long>(serial),
                    static_cast<long>(rep.cmd_serial));
        MgmtSyslog(LOG_ERR, "%s: Invalid report rep. cmd serial %ld, rep serial %ld",
                   eof ? "ReportStatus3" : "ReportStatus2", static_cast<long>(serial),
                   static_cast<long>(rep.cmd_serial));
      }
      // A report that was answered but refused shows as "Offline", just like one without a reply.
      if (!rep.u.report_status_rep.success) {
        std::printf(eof ? "report status3 failed\n" : "report status failed 2\n");
        link = "Offline";
      } else if (eof) {
        const char* base = Rstrchr(fileName, '/');
        std::printf("\n\n<-----------PLAY_END_FILENAME_ON_CMS_REPORTING_STATUS_3:%s------------>\n\n",
                    base != nullptr ? base + 1 : fileName);
      }
    }
  }
  // Sent without this function's hold on g_socketLock, because a full content queue can keep
  // Call_Adv_Package waiting.
  Call_Adv_Text(CMD_CMS_TXTINFO, link);
}

// The value of a mounts line's first two fields.
bool MountOf(const std::string& line, std::string* dev, std::string* dir) {
  char a[256], b[256];
  // "/dev/sda1 /opt ext4 rw" gives "/dev/sda1" and "/opt". The width of 255 leaves room for the
  // terminator in each buffer. With fewer than two fields the outputs stay untouched.
  if (std::sscanf(line.c_str(), "%255s %255s", a, b) != 2) return false;
  *dev = a;
  *dir = b;
  return true;
}

// Compares the last word of each line as a whole, so "sda1" does not match a line ending in
// "sda10". An unreadable table counts as not listed.
bool ListedInPartitions(const std::string& name) {
  std::string parts;
  if (!atomicfile::read(box::path("/proc/partitions"), &parts, kTableLimit)) return false;
  size_t pos = 0;
  while (pos < parts.size()) {
    size_t end = parts.find('\n', pos);
    // A last line without a newline runs to the end of the text, and the step past it ends the
    // loop.
    if (end == std::string::npos) end = parts.size();
    std::string line = parts.substr(pos, end - pos);
    pos = end + 1;
    size_t last = line.find_last_not_of(" \t\r");
    if (last == std::string::npos) continue;
    // Searches backwards from the last visible character for the start of the last word. "8 1 1024
    // sda1" gives "sda1"; a line of one word is taken from position 0.
    size_t first = line.find_last_of(" \t", last);
    first = first == std::string::npos ? 0 : first + 1;
    if (line.substr(first, last - first + 1) == name) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- helpers --
int GetMacAddress(const char* ifname, uint8_t mac[6]) { return CmsIpcReadMac(ifname, mac, 6) ? 0 : -1; }

int get_ipaddr(const char* ifname, char* buf, size_t buf_size) {
  // The socket serves only as a handle for the ioctl; nothing is sent through it.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    std::perror("Socket-->IP");
    return -1;
  }
  ifreq ifr = {};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  // Fails for an interface that does not exist or has no IPv4 address. The error is printed before
  // close, which could change errno.
  if (ioctl(s, SIOCGIFADDR, &ifr) != 0) {
    std::perror("ioctl");
    close(s);
    return -1;
  }
  close(s);
  const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr);
  if (inet_ntop(AF_INET, &in->sin_addr, buf, static_cast<socklen_t>(buf_size)) == nullptr) return -1;
  std::printf("\tIP:%s\n", buf);
  return 0;
}

const char* Rstrchr(const char* s, char c) {
  // Null and empty texts give null, so callers fall back to the text they started with.
  if (s == nullptr || *s == '\0') return nullptr;
  return std::strrchr(s, c);
}

// Gives the free bytes of the storage mounted at the path. Each way of not finding them returns 0,
// so a caller cannot tell that from a full storage.
int64_t get_stor_size(const char* path) {
  launcher::run({"umount", "/e-stor"});
  // The storage whose mount point is exactly the path, by its device name
  // in the partition table.
  std::string mounts;
  if (!atomicfile::read(box::path("/proc/mounts"), &mounts, kTableLimit)) {
    std::printf("opt is not mounted yet\n");
    return 0;
  }
  std::string device;
  size_t pos = 0;
  while (pos < mounts.size() && device.empty()) {
    size_t end = mounts.find('\n', pos);
    if (end == std::string::npos) end = mounts.size();
    std::string dev, dir;
    // The mount point must equal the path: "/opt/data" does not count for "/opt". The first match
    // ends the search.
    if (MountOf(mounts.substr(pos, end - pos), &dev, &dir) && dir == path) device = dev;
    pos = end + 1;
  }
  if (device.empty()) {
    std::printf("opt is not mounted yet\n");
    return 0;
  }
  std::printf("Get df_mounts\n");
  // "/dev/sda1" becomes "sda1", the form the partition table uses. A device without a slash, such
  // as "tmpfs", has no entry to look for and counts as 0.
  const size_t slash = device.rfind('/');
  if (slash == std::string::npos) return 0;
  const std::string name = device.substr(slash + 1);
  std::printf("Get df_parts:%s\n", name.c_str());
  if (name.empty() || !ListedInPartitions(name)) return 0;
  struct statvfs vfs;
  if (statvfs(box::path(path).c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening before the
  // product matters where these fields are 32 bits: 2000000 blocks of 4096 bytes are 8192000000
  // bytes. The print shows KiB, the result is in bytes.
  const int64_t bytes = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  std::printf("Size is %lld\n", static_cast<long long>(bytes / 1024));
  return bytes;
}

// ---------------------------------------------------------- queue senders --
void Call_IR_Package(uint32_t KeyVal, uint32_t cmdtype, const char* text) {
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  // System V message queues accept only positive message types.
  m.msgtype = 1;
  m.KeyVal = KeyVal;
  m.cmdtype = cmdtype;
  // Without a text, vp3 stays zeroed.
  if (text != nullptr) boxtext::copy_text(m.vp3, text);
  // One attempt only: a full queue loses the command, whereas Call_Adv_Package keeps trying.
  if (boxq::send(qid_ir_send, m, /*nowait=*/true) != 0 && errno == EAGAIN)
    std::printf("FAIL to tell IR commands on Netwisp Call_IR_Package...\n");
}

void Call_Adv_Package(MsgContentBuf& msg) {
  for (;;) {
    if (boxq::send(qid_adv_send, msg, /*nowait=*/true) == 0) return;
    if (errno == EAGAIN) {
      // Checked on each retry, so a reader that no longer empties the queue cannot hold up the
      // exit. Until then the caller stays in this loop.
      if (bExit.load()) {
        MLOG("Content queue full while exiting: command %u dropped", msg.cmdtype);
        return;
      }
      boxclock::sleep_ms(kQueueRetryMs);
      continue;
    }
    std::printf("FAIL to tell ADV commands on mgmt_bridge...\n");
    // _exit does not flush stdio, so without this the message above could be lost.
    std::fflush(stdout);
    // A failure must not report success.
    _exit(1);
  }
}

void Call_Adv_Text(uint32_t cmdtype, const char* page_name) {
  MsgContentBuf m;
  // Clears the fields this message does not use, so no stack contents go into the queue.
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = cmdtype;
  boxtext::copy_text(m.page_name, page_name);
  Call_Adv_Package(m);
}

// ------------------------------------------------------------- exchanges --
bool Exchange(CMS_MSG_BLOCK_CMD& req, CMS_MSG_BLOCK_REP& rep, const char* after_send) {
  // One lock spans the serial, the send and the receive; otherwise two threads could pick up each
  // other's replies.
  KorOS::KorAutoLock guard(&g_socketLock);
  // The first request carries 1. The counter is unsigned and wraps to 0 after 4294967295.
  req.cmd_serial = cmdSerial++;
  SendCmdMsg(req);
  if (after_send != nullptr) std::printf("%s", after_send);
  return RecvRepMsg(rep, req.cmd_serial);
}

// --------------------------------------------------------------- reports --
void ReportStatus() {
  // Also covers BuildStatus, which reads fileName and the package data.
  KorOS::KorAutoLock guard(&g_socketLock);
  CMS_MSG_BLOCK_REP rep;
  uint32_t serial = 0;
  const bool got = SendReport(Report::LinkUp, 0, nullptr, nullptr, rep, &serial, "Waiting Report Status Rep...\n");
  if (!got) {
    MgmtSyslog(LOG_ERR, "%s: recv rep fail", __func__);
    return;
  }
  // A reply with another serial is dropped here without reading its success flag, unlike in
  // ReportWithLinkText.
  if (rep.cmd_serial != serial) {
    std::printf("Invalid report rep. cmd serial %ld, rep serial %ld\n", static_cast<long>(serial),
                static_cast<long>(rep.cmd_serial));
    MgmtSyslog(LOG_ERR, "%s: Invalid report rep. cmd serial %ld, rep serial %ld", __func__,
               static_cast<long>(serial), static_cast<long>(rep.cmd_serial));
    return;
  }
  std::printf(rep.u.report_status_rep.success ? "report status success\n" : "report status failed\n");
}

// Null times are fine, since a periodic report takes the current clock.
void ReportStatus2(uint32_t kind) { ReportWithLinkText(Report::Periodic, kind, nullptr, nullptr); }

// The references make sure that BuildStatus gets both times, which it reads without a null check.
void ReportStatus3(uint32_t kind, const timeb32& t_start, const timeb32& t_end) {
  ReportWithLinkText(Report::EndOfFile, kind, &t_start, &t_end);
}

// ------------------------------------------------------- play-report loop --
void PlayReportLoop() {
  // Kept across rounds, so that an idle bridge goes on reporting the last state it was told.
  uint32_t last_kind = 0;
  // Starting at 0 makes the first report due at once on a clock showing present-day time.
  time_t last_report = 0;
  // Strictly more than the limit: with whole seconds, 15 is not yet due and 16 is.
  auto due = [&](time_t now) { return static_cast<double>(now - last_report) > kReportEvery; };
  while (!bExit.load()) {
    MsgPlayback m;
    // Does not wait for a message, so that the exit flag and the periodic report get their turn
    // while the queue is empty.
    const boxq::RecvResult r = boxq::recv(qid_adv_recv, &m, /*nowait=*/true, "play report");
    if (r == boxq::RecvResult::NoMessage) {
      const time_t now = boxclock::now();
      if (due(now)) {
        ReportStatus2(last_kind);
        std::printf("Using Remaining Last Command Type:%d\n", static_cast<int>(last_kind));
        // Uses the time read before the report, so a slow exchange does not stretch the interval.
        last_report = now;
      }
      // Nothing waits: a short sleep instead of polling without pause.
      boxclock::sleep_ms(kIdlePollMs);
      continue;
    }
    if (r == boxq::RecvResult::Error) {
      std::perror("msgrcv error from stagehand to MGMT_Bridge!\n");
      // Leaves the loop, and main then shuts down as it does after the signal.
      break;
    }
    // Recorded for each kind, the end of a file included, so the next idle report repeats it.
    last_kind = m.cmdtype;
    const time_t now = boxclock::now();
    // Shares last_report with the idle branch. Several messages within 15 seconds cause at most
    // one report through here, and a skipped state goes out with the next one due.
    auto periodic = [&](uint32_t kind) {
      if (due(now)) {
        ReportStatus2(kind);
        last_report = now;
      }
    };
    // Reports read fileName under the same lock, so they cannot see a half-written name.
    auto set_file = [](const char* name) {
      KorOS::KorAutoLock guard(&g_socketLock);
      boxtext::copy_text(fileName, name);
    };
    switch (m.cmdtype) {
      case PLAY_MODE:
      case PLAY_FILE:
        // Set before the report, which takes the file name from fileName.
        set_file(m.filename);
        periodic(m.cmdtype);
        break;
      case MENU_MODE:
      case POWER_OFF:
        set_file("File");
        periodic(m.cmdtype);
        break;
      case CONTENT_SWITCH: {
        set_file("File");
        periodic(m.cmdtype);
        // Taken only after the report, whose link text may have to wait for room in the queue. The
        // braces of this case give the guard its scope and release it at the break.
        KorOS::KorAutoLock guard(&g_socketLock);
        // Any value but 0 stops the end-of-file reports in the case below.
        pending_report = 2;
        break;
      }
      case PLAY_FILE_END: {
        // Needed even when no report follows at once, as a later periodic one names this file.
        set_file(m.filename);
        g_socketLock.Lock();
        // The flag is copied and the lock released first, so that it is not held here while
        // ReportStatus3 sends its link text.
        const bool report = pending_report == 0;
        g_socketLock.Unlock();
        // Not subject to the 15-second limit, as each finished file has its own times. last_report
        // stays as it is, so the periodic rhythm does not shift.
        if (report) ReportStatus3(PLAY_FILE_END, m.t_start, m.t_end);
        break;
      }
      default:
        // An unknown kind is reported at once as standby, without the time limit and without
        // changing fileName or last_report.
        ReportStatus2(m.cmdtype);
        break;
    }
  }
}
