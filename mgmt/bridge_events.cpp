// mgmt_bridge's status thread: the status blocks the agent sends become the
// box's reactions (a reboot, a download through further requests, a notice
// to stagehand, a command to showdeck, a device name, a ticker text, the
// clock from the server's time).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "atomicfile.h"
#include "boxroot.h"
#include "boxsys.h"
#include "boxtext.h"
#include "fileops.h"
#include "bridge.h"
#include "launcher.h"
#include "mgmt_log.h"

namespace {

// ------------------------------------------------------------- tables --
struct Zone {
  const char* label;
  int offset;  // seconds added to the server's time
};
// CMS_TZ indexes this table, so the order must stay as it is: index 0 is -12:00, 14 is +00:00, and
// 25, the default of load_timezone_config, is +08:00. TimeSync's range check relies on the 32
// entries.
const Zone kZones[32] = {
    {"-12:00", -43200}, {"-11:00", -39600}, {"-10:00", -36000}, {"-09:00", -32400}, {"-08:00", -28800},
    {"-07:00", -25200}, {"-06:00", -21600}, {"-05:00", -18000}, {"-04:30", -16200}, {"-04:00", -14400},
    {"-03:30", -12600}, {"-03:00", -10800}, {"-02:00", -7200},  {"-01:00", -3600},  {"+00:00", 0},
    {"+01:00", 3600},   {"+02:00", 7200},   {"+03:00", 10800},  {"+03:30", 12600},  {"+04:00", 14400},
    {"+04:30", 16200},  {"+05:00", 18000},  {"+05:30", 19800},  {"+06:00", 21600},  {"+07:00", 25200},
    {"+08:00", 28800},  {"+09:00", 32400},  {"+09:30", 34200},  {"+10:00", 36000},  {"+11:00", 39600},
    {"+12:00", 43200},  {"+13:00", 46800}};

struct Geometry {
  int width;
  // Top edge of the ticker strip, in pixels.
  int y;
};
// The strip is 80 pixels high and sits at the bottom of the picture, so y is the picture height
// less 80: 1080 gives 1000, 768 gives 688. Outputs not listed, CMS_NO_OUTPUT among them, are
// treated as 640x480.
Geometry TickerGeometry(CMS_OUTPUT_TYPE out) {
  switch (out) {
    case CMS_HDMI_480p: return {720, 400};
    case CMS_HDMI_720p: return {1280, 640};
    case CMS_HDMI_1080i:
    case CMS_HDMI_1080p: return {1920, 1000};
    case CMS_VGA_1024x768: return {1024, 688};
    case CMS_VGA_1280x768: return {1280, 688};
    case CMS_VGA_1366x768: return {1366, 688};
    case CMS_PANEL_800x480: return {800, 400};
    case CMS_PANEL_1280x800: return {1280, 720};
    default: return {640, 400};
  }
}

// ------------------------------------------------- the download in hand --
// The download the bridge started, once the agent said it began: its task
// number, the kind to announce, and what the package record will say. Only
// the status thread touches it.
struct PendingDownload {
  // While this is set, new offers are refused; the other fields mean something only then.
  bool active = false;
  // Tells the two kinds of download apart, so that a package status can't match a firmware task
  // with the same number.
  bool firmware = false;
  uint32_t task_id = 0;
  int kind = -1;  // the download_change_state sub-command of a package
  std::string name;
  int id = -1;
  // Length and checksum from the server's announcement, kept until the agent reports what it
  // received.
  uint32_t fw_len = 0;
  uint32_t fw_crc = 0;
};
// There is one slot, so one download at a time. It is filled after the agent accepts a start
// request and emptied by a matching finish or failure, or when the link is made again.
PendingDownload g_pending;

constexpr size_t kTickerBytes = 200;
constexpr size_t kPackageNameChars = sizeof(CMS_Download_Package_Name) - 1;
constexpr int kSyncsAroundDownloadFolder = 4;

void Syncs(int n) {
  for (int i = 0; i < n; ++i) launcher::run({"sync"});
}

// Empties the download folder and makes it again, as a new download needs.
void FreshDownloadFolder() {
  // The removal is synced before the folder is made again, and the new folder before the agent is
  // told to write into it.
  Remove_Tree("/opt/download");
  Syncs(kSyncsAroundDownloadFolder);
  fileops::make_dirs(box::path("/opt/download"));
  Syncs(kSyncsAroundDownloadFolder);
}

// True when a download of ours is running: a new offer would empty the
// folder under it.
bool RefuseWhileDownloading(const char* what) {
  // Called before FreshDownloadFolder in both update handlers; the other way round, the running
  // download would lose its files before the refusal.
  if (!g_pending.active) return false;
  std::printf("%s refused: download task %u is still running\n", what, g_pending.task_id);
  return true;
}

// The pending task, when a status block's task number is its own.
bool IsPending(bool firmware, uint32_t task_id, const char* what) {
  // Kind and number must both match. A late status from a task that was already cleared, for
  // example by a reconnect, is printed and changes nothing.
  if (g_pending.active && g_pending.firmware == firmware && g_pending.task_id == task_id) return true;
  std::printf("%s of task %u ignored: not the download in progress\n", what, task_id);
  return false;
}

// ---------------------------------------------------------- the handlers --
void PackageUpdate() {
  std::printf("CMS_IPC_STA_SHOULD_UPDATE_PKG \n");
  // Two exchanges follow: the first fetches the package's details, the second starts the download.
  // Everything that can refuse the package lies between them, so a refusal leaves the download
  // folder as it was.
  CMS_MSG_BLOCK_CMD req;
  req.cmd = CMS_IPC_CMD_GET_PKG_INFO;
  CMS_MSG_BLOCK_REP rep;
  if (!Exchange(req, rep, "Waiting Get PKG Info Rep...\n")) {
    std::printf(">>>>>>>>>>>>>>>>!!!!!!!REP: recv CMS_IPC_CMD_GET_PKG_INFO rep error\n");
    MgmtSyslog(LOG_ERR, "%s: recv CMS_IPC_CMD_GET_PKG_INFO rep error", __func__);
    return;
  }
  // Exchange wrote the serial into `req`; a reply with another serial belongs to a different
  // request, and its contents are not used.
  if (rep.cmd_serial != req.cmd_serial) {
    std::printf("Invalid message rep: serial invalid \n");
    MgmtSyslog(LOG_ERR, "%s: Invalid message rep: serial invalid", __func__);
    return;
  }
  const CMS_IPC_GET_PKG_REP& pkg = rep.u.get_pkg_rep;
  if (!pkg.success) {
    std::printf("Get PKG Failed. vs_err: %ld. Enter Any key exit\n", static_cast<long>(pkg.vs_error));
    return;
  }
  const std::string name = boxtext::field_text(pkg.package_name);
  std::printf("PKG %s, file count: %ld, total size: %lld\n", name.c_str(), static_cast<long>(pkg.package_file_count),
              static_cast<long long>(pkg.package_size));
  // The kind is chosen now and kept in g_pending, because the finish status is matched by task
  // number and the package type is not looked up again. Both loop types share one kind.
  int kind;
  switch (pkg.package_type) {
    case CMS_PACKAGE_TYPE_SCENARIO:
      std::printf("\n---------------->SCENARIO_0x%x\n", pkg.package_id);
      kind = SCENARIO_VIDEOs;
      break;
    case CMS_PACKAGE_TYPE_SCHEDULE:
      std::printf("\n---------------->SCHEDULE_0x%x\n", pkg.package_id);
      kind = SCHEDULE_FILES;
      break;
    case CMS_PACKAGE_TYPE_CUSTEMIZED_LOOP:
    case CMS_PACKAGE_TYPE_LOOP:
      std::printf("\n---------------->Loop_Video_0x%x\n", pkg.package_id);
      kind = LOOP_VIDEOs;
      break;
    default:
      std::printf("Package type %u refused\n", pkg.package_type);
      return;
  }
  if (RefuseWhileDownloading("The package")) return;
  // Free space is measured before the folder is emptied, so files left from an earlier download
  // count as used. Zero means the size could not be found and refuses the package. With 500 bytes
  // free, a package of 500 passes and one of 501 does not.
  const int64_t free_bytes = get_stor_size("/opt");
  if (free_bytes == 0 || free_bytes < pkg.package_size || pkg.package_size == 0) {
    std::printf("Package of %lld bytes refused: %lld bytes free on /opt\n", static_cast<long long>(pkg.package_size),
                static_cast<long long>(free_bytes));
    return;
  }

  FreshDownloadFolder();
  CMS_MSG_BLOCK_CMD start;
  start.cmd = CMS_IPC_CMD_START_DOWNLOAD_PACKAGE;
  CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM& p = start.u.start_download_package_param;
  // The whole field goes back as it came, not the shortened text kept for the record, so the agent
  // gets the name exactly as it was reported.
  std::memcpy(p.package_name, pkg.package_name, sizeof p.package_name);
  p.package_id = pkg.package_id;
  // Must name the folder that FreshDownloadFolder has just made.
  std::snprintf(p.download_folder, sizeof p.download_folder, "%s/download", "/opt");
  CMS_MSG_BLOCK_REP started;
  if (!Exchange(start, started)) {
    std::printf(">>><<<<<<>>>><<<REP: recv CMS_IPC_CMD_START_DOWNLOAD_PACKAGE REP error\n");
    MgmtSyslog(LOG_ERR, "%s: recv CMS_IPC_CMD_START_DOWNLOAD_PACKAGE REP error", __func__);
    // A lost reply is turned into a failed one, so both cases leave through the same check below
    // and nothing becomes pending.
    started.u.start_download_package_rep.success = false;
    started.u.start_download_package_rep.vs_error = CMS_VS_NOT_CONNECTED;
  }
  const CMS_IPC_START_DOWNLOAD_PACKAGE_REP& r = started.u.start_download_package_rep;
  if (!r.success) {
    std::printf("Start Download PKG fail. vs_err: %ld\n", static_cast<long>(r.vs_error));
    MgmtSyslog(LOG_ERR, "%s: Start Download PKG fail. vs_err: %ld", __func__, static_cast<long>(r.vs_error));
    return;
  }
  std::printf("Downloading PKG now.....\n");
  MgmtSyslog(LOG_INFO, "%s: Downloading PKG now.....", __func__);
  // Starting from a fresh record clears what an earlier download left. The finish status can't
  // overtake this, because the thread that runs this function is also the one that handles it.
  g_pending = PendingDownload();
  g_pending.active = true;
  g_pending.task_id = r.download_task_id;
  g_pending.kind = kind;
  // The name keeps its end within the record's 63 characters.
  g_pending.name = name.substr(0, kPackageNameChars);
  g_pending.id = static_cast<int>(pkg.package_id);
  // Main reads this number for its reports, so it is set under the lock, which is taken only after
  // both exchanges are over.
  KorOS::KorAutoLock guard(&g_socketLock);
  new_download_package_id = g_pending.id;
}

void FirmwareUpdate() {
  std::printf("CMS_IPC_STA_SHOULD_UPDATE_FIRMWARE \n");
  // Same course as PackageUpdate: ask, check, empty the folder, start, remember. `fw` refers into
  // `rep`, which must therefore live until the length and checksum are stored at the end.
  CMS_MSG_BLOCK_CMD req;
  req.cmd = CMS_IPC_CMD_GET_FIRMWARE_INFO;
  CMS_MSG_BLOCK_REP rep;
  if (!Exchange(req, rep)) {
    std::printf("REP: recv REP error\n");
    MgmtSyslog(LOG_ERR, "%s: recv REP error", __func__);
    return;
  }
  const CMS_IPC_GET_FIRMWARE_INFO_REP& fw = rep.u.get_firmware_info_rep;
  if (!fw.success) {
    std::printf("Get Firmware Info fail. vs_err: %ld\n", static_cast<long>(fw.vs_error));
    return;
  }
  const std::string path = boxtext::field_text(fw.file_path_in_server);
  std::printf("New Firmware: %s, size: %ld\n", path.c_str(), static_cast<long>(fw.len));
  const int64_t free_bytes = get_stor_size("/opt");
  if (free_bytes == 0 || free_bytes < static_cast<int64_t>(fw.len)) {
    std::printf("Firmware of %u bytes refused: %lld bytes free on /opt\n", fw.len, static_cast<long long>(free_bytes));
    return;
  }
  // A length of zero passes the space check above, so it needs a refusal of its own.
  if (fw.len == 0) {
    std::printf("\n\n\n---------------->Selected FIRMWARE SIZE = 0\n\n");
    return;
  }
  if (RefuseWhileDownloading("The firmware")) return;
  std::printf("\n---------------->Selected Firmware download\n");

  FreshDownloadFolder();
  CMS_MSG_BLOCK_CMD start;
  start.cmd = CMS_IPC_CMD_START_DOWNLOAD_FIRMWARE;
  CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM& p = start.u.start_download_firmware_param;
  std::memcpy(p.file_path_in_server, fw.file_path_in_server, sizeof p.file_path_in_server);
  p.len = fw.len;
  // The download starts at the beginning of the file, as the folder has just been emptied.
  p.offset = 0;
  std::snprintf(p.download_folder, sizeof p.download_folder, "%s/download", "/opt");
  CMS_MSG_BLOCK_REP started;
  if (!Exchange(start, started)) {
    std::printf("REP: recv rep error\n");
    MgmtSyslog(LOG_ERR, "%s: recv REP error", __func__);
    // As for a package, a missing reply is handled as a refused start.
    started.u.start_download_firmware_rep.success = false;
  }
  const CMS_IPC_START_DOWNLOAD_FIRMWARE_REP& r = started.u.start_download_firmware_rep;
  if (!r.success) {
    std::printf("Start Download Firmware failed. vs_err %ld\n", static_cast<long>(r.vs_error));
    return;
  }
  std::printf("Downloading Firmware Now....\n");
  g_pending = PendingDownload();
  g_pending.active = true;
  g_pending.firmware = true;
  g_pending.task_id = r.download_task_id;
  // FirmwareFinished compares the received image with these two values; the name, id and kind keep
  // their defaults, since firmware has no package record.
  g_pending.fw_len = fw.len;
  g_pending.fw_crc = fw.crc;
}

void PackageFinished(const CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA& d) {
  std::printf("CMS_IPC_STA_DOWNLOAD_PKG_FINISH\n");
  if (!IsPending(false, d.download_task_id, "CMS_IPC_STA_DOWNLOAD_PKG_FINISH")) return;
  PendingDownload done;
  {
    KorOS::KorAutoLock guard(&g_socketLock);
    // End-of-file reports stop from here until the agent next reports a connection, where
    // sta_thread_proc sets this back to 0.
    pending_report = 1;
    // The record is copied out before the slot is emptied, because the notice and the package
    // record below still need its values.
    done = g_pending;
    g_pending = PendingDownload();
  }
  // A kind outside this range sends no notice to stagehand, but the package record is still
  // written.
  if (done.kind >= int{LOOP_VIDEOs} && done.kind <= int{SCHEDULE_FILES})
    Call_IR_Package(download_change_state, static_cast<uint32_t>(done.kind));
  // The type is written as 0; load_cms_config prints that entry and stores nothing from it.
  save_cms_config(kCmsConfigPath, done.name.c_str(), 0, done.id);
}

void PackageFailed(const CMS_IPC_STA_DOWNLOAD_PACKAGE_FAIL_DATA& d) {
  std::printf("CMS_IPC_STA_DOWNLOAD_PKG_FAIL\n");
  if (!IsPending(false, d.download_task_id, "CMS_IPC_STA_DOWNLOAD_PKG_FAIL")) return;
  // Emptying the slot lets the next offer through. The partial files go at once.
  g_pending = PendingDownload();
  Remove_Tree("/opt/download");
}

void FirmwareFinished(const CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA& d) {
  std::printf("CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH\n");
  if (!IsPending(true, d.download_task_id, "CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH")) return;
  // Copied first, since the announced length and checksum are needed after the slot is emptied.
  // The slot is emptied whether or not the image passes.
  const PendingDownload done = g_pending;
  g_pending = PendingDownload();
  // Only an image whole and unaltered, as the server announced it, goes on
  // to be installed.
  if (d.file_size != done.fw_len || d.crc != done.fw_crc) {
    std::printf("Firmware refused: %u bytes with checksum 0x%08x, the server announced %u bytes with 0x%08x\n",
                d.file_size, d.crc, done.fw_len, done.fw_crc);
    MgmtSyslog(LOG_ERR, "%s: firmware image fails its integrity check", __func__);
    // The refused image is deleted and stagehand gets no notice, so the download ends as a failed
    // one.
    Remove_Tree("/opt/download");
    std::printf("CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL\n");
    return;
  }
  Call_IR_Package(download_change_state, FIRMWARE_FILEs);
}

void FirmwareFailed(const CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL_DATA& d) {
  std::printf("CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL\n");
  if (!IsPending(true, d.download_task_id, "CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL")) return;
  // The folder stays as it is here; FreshDownloadFolder empties it before the next download.
  g_pending = PendingDownload();
}

void TimeSync() {
  kor_timeb t;
  // GetServerTime leaves the record alone when no usable reply comes, so a zero time afterwards
  // means there is nothing to set.
  std::memset(&t, 0, sizeof t);
  GetServerTime(t);
  if (t.time == 0) return;
  std::printf("\n============== Server Time zone [%d] ==============\n", t.timezone);
  int tz;
  {
    KorOS::KorAutoLock guard(&g_socketLock);
    tz = CMS_TZ;
  }
  // An index outside 0 to 31 falls back to entry 0, which is -12:00, so the table is never read
  // out of bounds.
  const Zone& zone = kZones[tz >= 0 && tz < 32 ? tz : 0];
  std::printf("\n============== Device  Time zone [%s] ==============\n", zone.label);
  // The server's seconds are unsigned; the sum is made in 64 bits and broken
  // down as UTC, which is the box's wall clock in the zone (it has no
  // time-zone setting of its own).
  const time_t local = static_cast<time_t>(static_cast<int64_t>(t.time) + zone.offset + 1);
  struct tm tm = {};
  gmtime_r(&local, &tm);
  char arg[32];
  // Year, month, day, hour and minute run together, with the seconds after a dot; 09:00:01 ends
  // the text with "0900.01". tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(arg, sizeof arg, "%04d%02d%02d%02d%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  launcher::run({"clockset", arg});
  std::printf("===== clockset %s =====\n", arg);
}

void DeviceName(const CMS_IPC_STA_SET_DEVICE_NAME_DATA& d) {
  // At most 32 bytes are read, since a name of full length has no terminator.
  std::string name(d.device_name, strnlen(d.device_name, 32));
  std::printf("CMS_IPC_STA_SET_DEVICE_NAME: new name: %s\n", name.c_str());
  // The send below works on this copy, made under the lock. Call_Adv_Text can wait on a full
  // queue, and waiting with g_socketLock held would stop main's exchanges.
  char tag[sizeof LocationTag];
  {
    KorOS::KorAutoLock guard(&g_socketLock);
    std::memset(LocationTag, 0, sizeof LocationTag);
    std::memcpy(LocationTag, name.data(), name.size());
    // Spaces become byte 0x80 in the stored tag and so also in the text sent: "Hall 2" goes out as
    // "Hall", 0x80, "2". The loop ends at the zero left by the clearing above.
    for (char* c = LocationTag; *c != '\0'; ++c)
      if (*c == ' ') *c = static_cast<char>(0x80);
    std::memcpy(tag, LocationTag, sizeof tag);
  }
  Call_Adv_Text(CMD_BOX_LOCATION_CHANGE, tag);
}

void TickerText(const CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA& d) {
  const std::string text = boxtext::field_text(d.text);
  std::printf("CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY %s\n", text.c_str());
  // An empty text takes the ticker down; the text file is not touched.
  if (text.empty()) {
    Call_Adv_Text(CMD_CLR_MSG_MEDIA, "CLEAN TICKER");
    return;
  }
  // Exactly the first 200 bytes of the field, the file replaced whole:
  // showdeck may be reading it.
  if (atomicfile::write(box::path("/opt/Message_0.txt"), std::string(d.text, kTickerBytes)) != 0) {
    std::printf("open file for overtxt fail....\n");
    return;
  }
  // Copied under the lock and used after it is released, so the queue send at the end doesn't hold
  // it.
  CMS_OUTPUT_TYPE out;
  {
    KorOS::KorAutoLock guard(&g_socketLock);
    out = Output_Manner;
  }
  const Geometry g = TickerGeometry(out);
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = CMD_Msg_Media;
  m.x = 0;
  m.y = g.y;
  m.width = g.width;
  // TickerGeometry's y values assume this height; changing one without the other moves the strip
  // off the bottom edge.
  m.height = 80;
  m.speed = 4;
  m.direction = 0;
  m.rss_txt_bgColor = 0xFF010101u;
  m.rss_txt_fgColor = 0xFFFF0101u;
  // The command names the folder, "/opt/", and not the text file itself.
  std::snprintf(m.filename, sizeof m.filename, "%s/", "/opt");
  Call_Adv_Package(m);
}

void ConnectFailed(const CMS_IPC_STA_CONNECT_CMS_FAIL_DATA& d) {
  std::printf("CMS_IPC_STA_CONNECT_CMS_FAIL\n");
  // Any failure other than a DNS error is shown as "Offline".
  const char* link = "Offline";
  if (d.type == CONN_FAIL_DNS_ERROR) {
    std::printf("\t DNS Error\n");
    link = "DNS ERR";
  } else {
    std::printf("\t Unknown type: %d\n", static_cast<int>(d.type));
  }
  Call_Adv_Text(CMD_CMS_TXTINFO, link);
}

}  // namespace

void GetServerTime(kor_timeb& t) {
  CMS_MSG_BLOCK_CMD req;
  req.cmd = CMD_IPC_CMD_GET_SERVER_TIME;
  CMS_MSG_BLOCK_REP rep;
  // Exchange takes g_socketLock itself, so the handlers call this without holding it. `t` keeps
  // the caller's values on this path and on the serial mismatch below.
  if (!Exchange(req, rep)) return;
  if (rep.cmd_serial != req.cmd_serial) {
    std::printf("Invalid age rep. cmd serial %ld, rep serial %ld\n", static_cast<long>(req.cmd_serial),
                static_cast<long>(rep.cmd_serial));
    return;
  }
  std::printf(rep.u.get_server_time_rep.success ? "get server time success\n" : "get server time fail\n");
  t = rep.u.get_server_time_rep.svr_time;
}

void* sta_thread_proc(void*) {
  // Blocks are handled one at a time, and a handler may wait for replies from the agent, so later
  // blocks wait behind it. That order is what lets g_pending be read without a lock.
  for (;;) {
    CMS_MSG_BLOCK_STA sta;
    // A failed receive ends the thread, just as the exit block does.
    if (!RecvStaMsg(sta)) break;
    switch (sta.sta_type) {
      case CMS_IPC_STA_SHOULD_REBOOT:
        std::printf("CMS_IPC_STA_SHOULD_REBOOT \n");
        Reboot_Box();
        break;
      case CMS_IPC_STA_SHOULD_UPDATE_PKG: PackageUpdate(); break;
      case CMS_IPC_STA_SHOULD_UPDATE_FIRMWARE: FirmwareUpdate(); break;
      case CMS_IPC_STA_SET_OVERLAY: std::printf("CMS_IPC_STA_SET_OVERLAY \n"); break;
      case CMS_IPC_STA_DOWNLOAD_PKG_FINISH: PackageFinished(sta.u.download_pkg_finish_data); break;
      case CMS_IPC_STA_DOWNLOAD_PKG_FAIL: PackageFailed(sta.u.download_pkg_fail_data); break;
      case CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH: FirmwareFinished(sta.u.download_fw_finish_data); break;
      case CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL: FirmwareFailed(sta.u.download_fw_fail_data); break;
      // Losing the link changes no state here; the cleaning up is done when the connection comes
      // back.
      case CMS_IPC_STA_CMS_DISCONNECTED: std::printf("CMS_IPC_STA_CMS_DISCONNECTED\n"); break;
      case CMS_IPC_STA_CMS_CONNECTED:
        std::printf("CMS_IPC_STA_CMS_CONNECTED\n");
        // The status report goes out before end-of-file reports are allowed again, and the clock
        // is set last, through a further exchange on the new link.
        ReportStatus();
        {
          KorOS::KorAutoLock guard(&g_socketLock);
          pending_report = 0;
        }
        // The agent failed every task before it reconnected.
        if (g_pending.active) std::printf("Download task %u ended with the link\n", g_pending.task_id);
        // Without this, a task that died with the link would block every later offer, as no finish
        // or failure would come to clear it.
        g_pending = PendingDownload();
        TimeSync();
        break;
      case CMS_IPC_STA_SET_DEVICE_NAME: DeviceName(sta.u.set_device_name_data); break;
      case CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY: TickerText(sta.u.simp_text_overlay_data); break;
      case CMS_IPC_STA_CONNECT_CMS_FAIL: ConnectFailed(sta.u.conn_cms_fail_data); break;
      case CMS_IPC_STA_REMOVE_ALL_CONTENT:
        std::printf("CMS_IPC_STA_REMOVE_ALL_CONTENT\n");
        // The bridge deletes nothing itself; the notice leaves that to stagehand. The agent has
        // already checked that the order names this box.
        Call_IR_Package(remove_content_state, 0);
        break;
      case CMS_IPC_STA_SHOULD_TIME_SYNC: {
        std::printf("CMS_IPC_STA_SHOULD_TIME_SYNC \n");
        // The time is fetched and sets nothing: the clock follows the server
        // when the link is made.
        kor_timeb t;
        std::memset(&t, 0, sizeof t);
        GetServerTime(t);
        break;
      }
      case CMS_IPC_STA_EXIT:
        std::printf("STA thread will exit now\n");
        return nullptr;
      // An unknown status is printed and skipped, so it doesn't stop the thread.
      default:
        std::printf("CMS_STA_XXXX(%d)\n", static_cast<int>(sta.sta_type));
        break;
    }
  }
  return nullptr;
}
