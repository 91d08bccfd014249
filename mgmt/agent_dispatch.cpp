// mgmt_agent's request dispatcher: one request of the bridge at a time,
// each answered with exactly one reply (but the agent's own exit request),
// each served under g_bigLock by the matching server call.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "boxroot.h"
#include "download_task.h"
#include "mgmt_log.h"

namespace {

// A snapshot is read to this size at most.
constexpr uint32_t kMaxSnapshot = 16u << 20;

CMS_MSG_BLOCK_REP ReplyTo(const CMS_MSG_BLOCK_CMD& req, CMS_IPC_RESULT_TYPE result = CMS_IPC_RESULT_OK) {
  CMS_MSG_BLOCK_REP rep;
  rep.cmd_serial = req.cmd_serial;
  rep.cmd = req.cmd;
  rep.cmd_result = result;
  return rep;
}

// The snapshot file of a gender/age report, read into the report after its
// fixed part. The name must end within its field and be a box path; what is
// sent is what the file holds, up to the size asked and at most 16 MiB.
std::vector<uint8_t> GenderAgeReport(const CMS_IPC_REPORT_GENDER_AGE_PARAM& param) {
  const uint32_t asked = param.data.data.SNAPSHOT_SIZE;
  std::string snapshot;
  if (asked != 0) {
    const char* name = param.data.data.FILE_NAME;
    const size_t len = strnlen(name, sizeof param.data.data.FILE_NAME);
    bool read = false;
    if (len == sizeof param.data.data.FILE_NAME || len == 0 || name[0] != '/') {
      MLOG("Open Snapshot(%.*s) fail: not a path of the box", static_cast<int>(len), name);
    } else if (FILE* f = std::fopen(box::path(std::string(name, len)).c_str(), "rb")) {
      const uint32_t limit = asked < kMaxSnapshot ? asked : kMaxSnapshot;
      snapshot.resize(limit);
      snapshot.resize(std::fread(&snapshot[0], 1, limit, f));
      std::fclose(f);
      read = true;
    } else {
      MLOG("Open Snapshot(%s) fail", std::string(name, len).c_str());
    }
    if (!read) snapshot.clear();
  }
  std::vector<uint8_t> buf(kCmsGenderAgeFixedSize + (snapshot.empty() ? 1 : snapshot.size()), 0);
  std::memcpy(buf.data(), &param, sizeof param);
  auto* rec = reinterpret_cast<CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(buf.data());
  const uint32_t size = static_cast<uint32_t>(snapshot.size());
  std::memcpy(&rec->data.SNAPSHOT_SIZE, &size, sizeof size);
  if (!snapshot.empty()) std::memcpy(buf.data() + kCmsGenderAgeFixedSize, snapshot.data(), snapshot.size());
  return buf;
}

// Serves one request of codes 3 to 11 on a live connection; true when the
// server call found the link lost.
bool Serve(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req) {
  CMS_MSG_BLOCK_REP rep = ReplyTo(req);
  uint32_t result = CMS_VS_OK;
  switch (req.cmd) {
    case CMS_IPC_CMD_GET_PKG_INFO: {
      CMS_IPC_GET_PKG_REP& r = rep.u.get_pkg_rep;
      ULONG type = 0, ver = 0, count = 0, id = 0;
      int64_t size = 0;
      result = cms->GetPkgInfo(r.package_name, type, ver, size, count, id);
      r.package_type = type;
      r.package_ver = ver;
      r.package_size = size;
      r.package_file_count = count;
      r.package_id = id;
      r.success = result == CMS_VS_OK;
      r.vs_error = result;
      break;
    }
    case CMS_IPC_CMD_REPORT_STATUS: {
      // The library writes its command header into the record it sends.
      CMD_CMS_REPORT_STATUS_STRU status = req.u.report_status_param.status;
      result = cms->ReportStatus(status);
      rep.u.report_status_rep.success = result == CMS_VS_OK;
      rep.u.report_status_rep.vs_error = result;
      break;
    }
    case CMS_IPC_CMD_GET_FIRMWARE_INFO: {
      REP_CMS_GET_FIRMWARE_INFO_STRU info;
      std::memset(&info, 0, sizeof info);
      result = cms->GetFirmwareInfo(info);
      CMS_IPC_GET_FIRMWARE_INFO_REP& r = rep.u.get_firmware_info_rep;
      r.success = result == CMS_VS_OK;
      if (r.success) {
        std::memcpy(r.file_path_in_server, info.file_path, strnlen(info.file_path, sizeof info.file_path));
        r.len = info.len;
        r.crc = info.crc;
        r.firm_ver = info.firm_ver;
      }
      r.vs_error = result;
      break;
    }
    case CMS_IPC_CMD_REPORT_GENDER_AGE: {
      std::vector<uint8_t> report = GenderAgeReport(req.u.report_gender_age_param);
      result = cms->ReportGenderAgeData(reinterpret_cast<CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(report.data()));
      rep.u.report_age_gender_rep.success = result == CMS_VS_OK;
      rep.u.report_age_gender_rep.vs_error = result;
      break;
    }
    case CMD_IPC_CMD_GET_SERVER_TIME: {
      kor_timeb t;
      std::memset(&t, 0, sizeof t);
      result = cms->GetServerTime(t, nullptr);
      rep.u.get_server_time_rep.svr_time = t;
      rep.u.get_server_time_rep.success = result == CMS_VS_OK;
      rep.u.get_server_time_rep.vs_error = result;
      break;
    }
    case CMS_IPC_CMD_START_DOWNLOAD_PACKAGE: return ServeStartDownloadPackage(cms, req);
    case CMS_IPC_CMD_STOP_DOWNLOAD_PACKAGE: return ServeStopDownloadPackage(cms, req);
    case CMS_IPC_CMD_START_DOWNLOAD_FIRMWARE: return ServeStartDownloadFirmware(cms, req);
    default:
      rep.cmd_result = CMS_IPC_RESULT_UNSUPPORT_CMD;
      break;
  }
  SendRepMsg(rep);
  return result == CMS_VS_NOT_CONNECTED;
}

void HandleRequest(const CMS_MSG_BLOCK_CMD& req) {
  if (req.cmd == CMS_IPC_CMD_EXIT) return;  // the loop then finds bExit set
  if (req.cmd < CMS_IPC_CMD_GET_PKG_INFO || req.cmd > CMD_IPC_CMD_GET_SERVER_TIME) {
    CMS_MSG_BLOCK_REP rep = ReplyTo(req, CMS_IPC_RESULT_UNSUPPORT_CMD);
    SendRepMsg(rep);
    return;
  }
  IIPCamXCmsConnection* cms = ConnectedCms();
  if (cms == nullptr) {
    SendNotConnectedRepMsg(req.cmd, req.cmd_serial);
    return;
  }
  if (Serve(cms, req)) {
    MLOG("Server link lost during %s", MSG_CMD_STRING[req.cmd - 1]);
    disconnectedEvent.SetEvent();
  }
}

}  // namespace

void* MessageQueueThreadProc(void*) {
  for (;;) {
    CMS_MSG_BLOCK_CMD req;
    if (bExit.load()) break;
    MLOG("Waiting Recv Message Queue Cmd...");
    if (!RecvCmdMsg(req)) {
      MLOG("msgrcv return error");
      break;
    }
    g_bigLock.Lock();
    HandleRequest(req);
    g_bigLock.Unlock();
  }
  return nullptr;
}
