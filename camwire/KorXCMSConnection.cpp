/*
 * Registers a device with a management server over two TCP links and then runs request and reply
 * commands on them. The command link registers first and receives a client ID, which the status
 * link presents to join the same session. After that the public methods fill a zeroed or
 * caller-owned record and pass it to _Command, mostly through _CmsCommand. Package information is
 * the one reply of variable size: it arrives in an allocated buffer whose ownership passes to the
 * caller, to be released with FreeMemory.
 */
#include "KorXCMSConnection.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "blowfish.h"
#include "korx_socket.h"
#include "os_comm/debug_linux.h"

#include "boxtext.h"

// __func__ expands in the method that logs, so the line carries that method's name.
#define KLOG(...) _PrintString("MGMT_AGENT", __func__, __VA_ARGS__)

using boxtext::copy_field;

// A null p also ends in the failure branch, since dynamic_cast turns null into null. The result is
// the same object seen through another interface, so it brings no ownership.
IIPCamXCmsConnection* IIPCamXCmsConnection::GetIIPCamXCmsConnection(IIPCamXConnection* p) {
  KorXCMSConnection* cms = dynamic_cast<KorXCMSConnection*>(p);
  if (cms == nullptr) {
    _PrintString("MGMT_AGENT", "GetIIPCamXCmsConnection",
                 "Convert IIPCamXConnection pointer to KorXCMSConnection pointer failed");
    return nullptr;
  }
  return cms;
}

KorXCMSConnection::KorXCMSConnection(KorXObject* pObject) : KorXConnection(pObject) {}

KorXCMSConnection::~KorXCMSConnection() = default;

bool KorXCMSConnection::Disconnect(void* pData) { return KorXConnection::Disconnect(pData); }

// ------------------------------------------------------------ registration --
U32 KorXCMSConnection::_CmsRegister(int s, const U8 serverKey[16], U32 loginType, U32 deviceType,
                                    U32 firmware_ver, const U8* pMAC, U32& clientID) {
  _CMD_CMS_REGISTER_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  // Without a pMAC the device registers with eight zero bytes. A given pMAC must have 8 readable
  // bytes, not 6.
  U8 mac[8] = {};
  if (pMAC != nullptr) std::memcpy(mac, pMAC, 8);
  // Blowfish works on 8-byte blocks, so the padded address is exactly one block. The key is the
  // one this socket's handshake returned.
  CBlowFish bf;
  bf.Initialize(serverKey, 16);
  bf.Encode(mac, cmd.mac_addr, 8);
  cmd.login_type = loginType;
  cmd.device_type = deviceType;
  cmd.firmware_ver = firmware_ver;
  rep_result_stru rep;
  korx::Exchange ex = korx::Command(__func__, cmd, CMD_CMS_REGISTER, rep);
  // Goes out as given: 0 for the command link, the assigned ID for the status link.
  ex.clientId = clientID;
  ex.checks = korx::CHECK_SYNC | korx::CHECK_REP_ID | korx::RESULT_WORD;
  ex.repId = CMD_CMS_REGISTER;
  const U32 rc = korx::RunExchange(s, ex);
  // Only login types that end in 0 take the ID from the reply: 10 would, 11 would keep the one
  // passed in. On failure clientID stays as it was.
  if (rc == ERR_OK && loginType % 10 == 0) clientID = rep.h.c_id;
  return rc;
}

// The handshake must come first because it yields the key that enciphers the address in the
// registration. outInfo is cleared at the start and filled only after both steps succeed, so a
// failure leaves zeros.
U32 KorXCMSConnection::_CreateCmsConnection(int s, U32 deviceType, U32 firmware_ver, const U8* pMAC,
                                            U32 loginType, U32& clientID, _DeviceInfo& outInfo) {
  std::memset(&outInfo, 0, sizeof(outInfo));
  U32 devType = 0;
  U32 version = 0;
  U8 key[16] = {};
  U32 rc = _VsGetInitIdentifyAndVersion(s, devType, version, key);
  if (rc != ERR_OK) return rc;
  rc = _CmsRegister(s, key, loginType, deviceType, firmware_ver, pMAC, clientID);
  if (rc != ERR_OK) {
    KLOG("Login failed.Err: 0x%x", rc);
    return rc;
  }
  outInfo.vs_version = version;
  std::memcpy(outInfo.encryKey, key, sizeof(key));
  outInfo.clientID = clientID;
  KLOG("5");
  return ERR_OK;
}

// pUser and pPW take no part in the registration; they are only stored with the link.
int KorXCMSConnection::ConnectCMS(const char* pIP, U16 port, const char* pUser, const char* pPW, U32 deviceType,
                                  U32 firmware_ver, const U8* pMAC, U32 recv_timeout, U32 send_timeout,
                                  U32 conn_timeout) {
  // A refusal returns before a socket is opened, so there is nothing to undo.
  if (!_BeginConnect(__func__)) return IPCAMX_CONNECT_FAIL;

  const char* failure = nullptr;
  _DeviceInfo cmdInfo;
  _DeviceInfo staInfo;
  U32 clientID = 0;
  int cmd = -1;
  int sta = -1;
  // The order within the condition matters: each step runs only if the one before succeeded, so
  // registration starts on an open and published socket. The status link below needs the clientID
  // set here.
  if (_OpenTcp("_CreateCmsConnection", pIP, port, conn_timeout, recv_timeout, send_timeout, cmd) != ERR_OK ||
      !_PublishSocket(cmd, m_cmdSocket) ||
      _CreateCmsConnection(cmd, deviceType, firmware_ver, pMAC, korx::LOGIN_TYPE_COMMAND, clientID, cmdInfo) !=
          ERR_OK) {
    failure = "Create command connection failed";
  } else if (_OpenTcp("_CreateCmsConnection", pIP, port, conn_timeout, recv_timeout, send_timeout, sta) !=
                 ERR_OK ||
             !_PublishSocket(sta, m_staSocket) ||
             _CreateCmsConnection(sta, deviceType, firmware_ver, pMAC, korx::LOGIN_TYPE_STATUS, clientID,
                                  staInfo) != ERR_OK) {
    failure = "Create STA socket failed";
  }

  // Taken only after the slow network steps, then held while the attempt is closed and the link
  // stored, so other holders of this lock see both changes as one.
  KorOS::KorAutoLock guard(&m_syncLock);
  // Runs on success too, with failure still null, and can turn the attempt down even then.
  if (!_EndConnectLocked(__func__, failure)) return IPCAMX_CONNECT_FAIL;
  // The registration gives no device type; the server link has no
  // super-user login and one camera index, 0.
  _StoreLinkLocked(cmdInfo, pIP, port, pUser, pPW, false, 0, recv_timeout, send_timeout, conn_timeout);
  return IPCAMX_LOGIN_OK;
}

// ---------------------------------------------------------------- commands --
U32 KorXCMSConnection::_CmsCommand(void* cmd, U32 size, U32 cmd_id) {
  rep_result_stru rep;
  korx::Exchange ex("_CmsCommand", cmd, size, cmd_id, &rep, sizeof(rep));
  ex.checks = korx::RESULT_WORD;
  return _Command(ex);
}

// Package and firmware transfers share this record; cmd_id alone tells them apart.
U32 KorXCMSConnection::_CmsAckTrans(U32 cmd_id, U32 serial, U32 trans_id) {
  _CMD_CMS_ACK_TRANS_PACKAGE_FILE_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.serial = serial;
  cmd.trans_id = trans_id;
  return _CmsCommand(&cmd, sizeof(cmd), cmd_id);
}

U32 KorXCMSConnection::_CmsStopTrans(U32 cmd_id, U32 trans_id) {
  _CMD_CMS_STOP_TRANS_PACKAGE_FILE_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.trans_id = trans_id;
  return _CmsCommand(&cmd, sizeof(cmd), cmd_id);
}

U32 KorXCMSConnection::_CmsGetPackageInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU** out, ULONG* outSize) {
  *out = nullptr;
  *outSize = 0;
  command_header_stru req;
  rep_result_stru head;
  korx::ReplyTail tail;
  // The reply has no fixed length. With headInFront the buffer holds it from its first byte, which
  // is why tail.data is read below as the whole record and tail.size is compared with whole-record
  // sizes.
  tail.minSize = sizeof(head);
  tail.maxSize = korx::kMaxPkgInfoReplySize;
  tail.allocate = true;
  tail.headInFront = true;
  // Never smaller than the record, so that a caller reading the fixed fields
  // of a short (error) reply reads zeros.
  tail.allocAtLeast = sizeof(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU);
  tail.tooSmall = tail.tooLarge = "Package information size %u out of range";
  korx::Exchange ex = korx::Command(__func__, req, CMD_CMS_GET_CURRENT_PACKAGE_INFO, head);
  ex.tail = &tail;
  ex.checks = korx::RESULT_WORD;
  const U32 rc = _Command(ex);
  // Without an answer there is no record to examine, and the outputs stay null and 0.
  if (!ex.answered) return rc;
  const U32 size = tail.size;
  auto* rec = reinterpret_cast<REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(tail.data);
  // The file list must fit the reply; a success must carry the whole fixed
  // part.
  bool malformed = false;
  if (size >= kCmsPkgInfoFixedSize) {
    // Computed in 64 bits because a large file count times the entry size could wrap in 32 and
    // pass. With a count of 3, the reply must hold the fixed part and three whole entries.
    const uint64_t need =
        kCmsPkgInfoFixedSize + static_cast<uint64_t>(rec->package_file_count) * sizeof(CMS_PACKAGE_FILE_INFO);
    malformed = need > size;
  } else {
    // A short reply is accepted only when it reports an error.
    malformed = head.error == ERR_OK;
  }
  if (malformed) {
    KLOG("Package information of %u bytes does not hold its %u files", size,
         size >= kCmsPkgInfoFixedSize ? rec->package_file_count : 0u);
    std::free(tail.data);
    return IPCAMX_ERR_CONNECTION;
  }
  *out = rec;
  *outSize = size;
  // rc can be an error while *out is set, so a caller must release the record whatever the result.
  return rc;
}

// A caller that passes no pRetInfo can still learn the size; the record is then freed here.
U32 KorXCMSConnection::GetPkgInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU** pRetInfo, ULONG* pRetPkgBufSize) {
  REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU* rec = nullptr;
  ULONG size = 0;
  const U32 rc = _CmsGetPackageInfo(&rec, &size);
  if (pRetInfo != nullptr) {
    *pRetInfo = rec;
  } else {
    std::free(rec);
  }
  if (pRetPkgBufSize != nullptr) *pRetPkgBufSize = size;
  return rc;
}

// package_name_buf needs one byte more than the name field. If no full record arrives, it is left
// empty and the other outputs keep the caller's values.
U32 KorXCMSConnection::GetPkgInfo(char* package_name_buf, ULONG& package_type, ULONG& package_ver,
                                  int64_t& package_size, ULONG& file_count, ULONG& pkg_id) {
  if (package_name_buf != nullptr) package_name_buf[0] = '\0';
  REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU* rec = nullptr;
  ULONG size = 0;
  const U32 rc = GetPkgInfo(&rec, &size);
  // Tests the size and not rc, so an error reply that carries the whole fixed part also fills the
  // outputs.
  if (rec != nullptr && size >= kCmsPkgInfoFixedSize) {
    if (package_name_buf != nullptr) {
      std::memcpy(package_name_buf, rec->package_name, sizeof(rec->package_name));
      // The name may fill its field with no zero at the end, hence the added one.
      package_name_buf[sizeof(rec->package_name)] = '\0';
    }
    package_type = rec->package_type;
    package_ver = rec->package_ver;
    package_size = rec->package_size;
    file_count = rec->package_file_count;
    pkg_id = rec->package_unique_id;
  }
  FreeMemory(rec);
  return rc;
}

// The reply buffers are released with free, so delete would be the wrong match. Null is allowed.
void KorXCMSConnection::FreeMemory(void* p) { std::free(p); }

U32 KorXCMSConnection::GetFirmwareInfo(REP_CMS_GET_FIRMWARE_INFO_STRU& info) {
  // Tested before info is cleared, so a link that is down leaves the caller's record untouched.
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  command_header_stru req;
  std::memset(&info, 0, sizeof(info));
  korx::Exchange ex = korx::Command(__func__, req, CMD_CMS_GET_FIRMWARE_INFO, info);
  ex.checks = korx::RESULT_WORD;
  return _Command(ex);
}

U32 KorXCMSConnection::ReportStatus(CMD_CMS_REPORT_STATUS_STRU& status) {
  return _CmsCommand(&status, sizeof(status), CMD_CMS_REPORT_STATUS);
}

U32 KorXCMSConnection::ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& status) {
  return _CmsCommand(&status, sizeof(status), CMD_CMS_REPORT_TRANS_STATUS);
}

// The caller chooses trans_id and passes the same number to AckTransPackageFile and
// StopTransPackageFile. A nonzero offset starts the transfer partway through the file.
U32 KorXCMSConnection::StartTransPackageFile(const char* package_name, U32 package_id, const char* file_path,
                                             U32 offset, U32 trans_id) {
  _CMD_CMS_START_TRANS_PACKAGE_FILE_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  copy_field(cmd.package_name, sizeof(cmd.package_name), package_name);
  cmd.package_unique_id = package_id;
  copy_field(cmd.file_relative_path, sizeof(cmd.file_relative_path), file_path);
  cmd.trans_start_offset = offset;
  cmd.trans_id = trans_id;
  return _CmsCommand(&cmd, sizeof(cmd), CMD_CMS_START_TRANS_PACKAGE_FILE);
}

U32 KorXCMSConnection::AckTransPackageFile(U32 serial, U32 trans_id) {
  return _CmsAckTrans(CMD_CMS_ACK_TRANS_PACKAGE_FILE, serial, trans_id);
}

U32 KorXCMSConnection::StopTransPackageFile(U32 trans_id) {
  return _CmsStopTrans(CMD_CMS_STOP_TRANS_PACKAGE_FILE, trans_id);
}

U32 KorXCMSConnection::StartTransFirmwareFile(const char* file_path, U32 offset, U32 trans_id) {
  _CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  copy_field(cmd.file_path, sizeof(cmd.file_path), file_path);
  cmd.trans_start_offset = offset;
  cmd.trans_id = trans_id;
  return _CmsCommand(&cmd, sizeof(cmd), CMD_CMS_START_TRANS_FIRMWARE_FILE);
}

U32 KorXCMSConnection::AckTransFirmwareFile(U32 serial, U32 trans_id) {
  return _CmsAckTrans(CMD_CMS_ACK_TRANS_FIRMWARE_FILE, serial, trans_id);
}

U32 KorXCMSConnection::StopTransFirmwareFile(U32 trans_id) {
  return _CmsStopTrans(CMD_CMS_STOP_TRANS_FIRMWARE_FILE, trans_id);
}

U32 KorXCMSConnection::ReportGenderAgeData(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU* pData) {
  if (pData == nullptr) return IPCAMX_ERR_OUT_OF_RANGE;
  // The snapshot must follow the fixed part in the same block, as both go out in one piece. In 32
  // bits a SNAPSHOT_SIZE of 0xFFFFFFFF would wrap to one less than the fixed size; in 64 it stays
  // large and fails the limit below.
  const uint64_t size = static_cast<uint64_t>(kCmsGenderAgeFixedSize) + pData->data.SNAPSHOT_SIZE;
  if (size > 0x7FFFFFFFu) {
    KLOG("Snapshot of %u bytes too large", pData->data.SNAPSHOT_SIZE);
    return IPCAMX_ERR_OUT_OF_RANGE;
  }
  return _CmsCommand(pData, static_cast<U32>(size), CMD_CMS_REPORT_GENDAER_AGE_DATA);
}

U32 KorXCMSConnection::GetServerTime(kor_timeb& svr_time, void*) {
  _CMD_CMS_GET_SERVER_TIME_STRU cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  _REP_CMS_GET_SERVER_TIME_STRU rep;
  korx::Exchange ex = korx::Command(__func__, cmd, CMD_CMS_GET_SERVER_TIME, rep);
  ex.checks = korx::RESULT_WORD;
  const U32 rc = _Command(ex);
  // Copied after any answer, even one with an error result; without an answer svr_time keeps its
  // old value.
  if (ex.answered) svr_time = rep.svr_time;
  return rc;
}
