// KorXCMSConnection: the management server's link. The server speaks the
// device protocol with its own login (the box registers with its MAC
// address, device type and firmware version) and its own command set; its
// orders arrive as status messages. Only the command and status connections
// are used.
#pragma once

#include "IPCamX.h"
#include "KorXConnection.h"

class KorXCMSConnection : public IIPCamXCmsConnection, public KorXConnection {
 public:
  explicit KorXCMSConnection(KorXObject* pObject);
  virtual ~KorXCMSConnection();                 // slots 15, 16
  bool Disconnect(void* pData) override;        // slot 17

  int ConnectCMS(const char* pIP, U16 port, const char* pUser, const char* pPW, U32 deviceType, U32 firmware_ver,
                 const U8* pMAC, U32 recv_timeout, U32 send_timeout, U32 conn_timeout) override;
  U32 GetPkgInfo(char* package_name_buf, ULONG& package_type, ULONG& package_ver, int64_t& package_size,
                 ULONG& file_count, ULONG& pkg_id) override;
  U32 GetPkgInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU** pRetInfo, ULONG* pRetPkgBufSize) override;
  U32 GetFirmwareInfo(REP_CMS_GET_FIRMWARE_INFO_STRU& info) override;
  U32 ReportStatus(CMD_CMS_REPORT_STATUS_STRU& status) override;
  U32 ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& status) override;
  U32 StartTransPackageFile(const char* package_name, U32 package_id, const char* file_path, U32 offset,
                            U32 trans_id) override;
  U32 AckTransPackageFile(U32 serial, U32 trans_id) override;
  U32 StopTransPackageFile(U32 trans_id) override;
  U32 StartTransFirmwareFile(const char* file_path, U32 offset, U32 trans_id) override;
  U32 AckTransFirmwareFile(U32 serial, U32 trans_id) override;
  U32 StopTransFirmwareFile(U32 trans_id) override;
  void FreeMemory(void* p) override;
  U32 ReportGenderAgeData(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU* pData) override;
  U32 GetServerTime(kor_timeb& svr_time, void* pData) override;

 private:
  // Greets and registers on an open connection.
  U32 _CreateCmsConnection(int s, U32 deviceType, U32 firmware_ver, const U8* pMAC, U32 loginType, U32& clientID,
                           _DeviceInfo& outInfo);
  U32 _CmsRegister(int s, const U8 serverKey[16], U32 loginType, U32 deviceType, U32 firmware_ver, const U8* pMAC,
                   U32& clientID);
  U32 _CmsGetPackageInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU** out, ULONG* outSize);
  // Sends `size` bytes of `cmd` (whose header is filled in here) on the
  // command connection and reads the 20-byte result.
  U32 _CmsCommand(void* cmd, U32 size, U32 cmd_id);
  // A package or firmware transfer's acknowledgement (1796, 1801) and stop
  // (1797, 1800): the two kinds share their layouts.
  U32 _CmsAckTrans(U32 cmd_id, U32 serial, U32 trans_id);
  U32 _CmsStopTrans(U32 cmd_id, U32 trans_id);
};
