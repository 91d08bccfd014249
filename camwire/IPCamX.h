// IPCamX: what camwire and its users share. The users never see an
// implementation class; they call virtual operations through the interfaces
// below, so the order of the virtual operations (the slot order) is part of
// the contract between separately built programs and must not change.
// Default bodies live here, so an implementation overrides only what it
// supports.
#pragma once

#include <cstdint>

#include "IPCamXCms.h"
#include "IPCamXTypes.h"
#include "os_comm/os_linux.h"

// ------------------------------------------------------------ result words --
// camwire's protocol operations return these 32-bit words; any other value is
// a device error passed through unchanged.
enum : uint32_t {
  ERR_OK = 0xF0000000u,
  IPCAMX_ERR_CONNECTION = 0xF0020000u,       // lost, not connected, send/receive failed, malformed reply
  IPCAMX_ERR_DATA_ALREADY_OPEN = 0xF0020003u,
  IPCAMX_ERR_DATA_ACCEPTED = 0xF002000Au,    // an answer to the data request taken as success
  IPCAMX_ERR_OUT_OF_RANGE = 0xF0000016u,
  IPCAMX_ERR_NOT_SUPPORT = 0xF0000017u,
};

// Status types delivered to EventCallback besides the server's own.
enum : uint32_t {
  IPCAMX_STA_VIDEO_LOST = 0x8008,
  IPCAMX_STA_LINK_LOST = 0x80B1,
  IPCAMX_STA_KEEP_ALIVE = 0x80B2,
  IPCAMX_STA_CODEC_CHANGED = 0x80F7,
};

// Login result codes.
enum {
  IPCAMX_LOGIN_OK = 0,
  IPCAMX_CONNECT_FAIL = 1,
  IPCAMX_INVALID_USER = 2,
  IPCAMX_INVALID_PASSWD = 3,
  IPCAMX_NOT_SUPPORT = 4,
  IPCAMX_INVALID_FIRMWARE = 5,
  IPCAMX_ACCESS_PERMISSION_FAIL = 6,
  IPCAMX_DEVICE_CAPABILITIES_FAIL = 7,
  IPCAMX_TOO_MANY_USERS = 8,
  IPCAMX_H264_NOT_SUPPORT = 9,
};

// ------------------------------------------------------- connection record --
typedef enum {
  CY_SYNC = 0,
  CY_RPB_CLIENT = 1,
  CY_DVR_TO_NVR = 2,
  CY_NVR_AP = 3,
} CONNECT_TYPE;
static_assert(sizeof(CONNECT_TYPE) == 4, "CONNECT_TYPE is 32-bit");

typedef struct tagIPCamXLogin {
  tagIPCamXLogin();
  U32 ulBrandIndex;
  U32 ulModelIndex;
  U8 uFW_Ver[32];
  U32 ulReserve[32];
} IPCAMXLOGIN;
static_assert(sizeof(tagIPCamXLogin) == 168, "IPCAMXLOGIN");

// The caller fills it and passes it by reference; camwire copies it whole.
typedef struct tagCONNECT_INFO {
  // Defaults: 127.0.0.1:4321, the default login (a setting, factory value
  // "7272") as user and password, 15 s connect time-out, 15000 ms send and
  // receive time-outs.
  tagCONNECT_INFO();
  char szIpAddress[256];     // dotted IPv4 text
  U32 wCmdPort;              // 1 to 65535
  U32 wDataPort;             // not read
  U32 ulCam;                 // camera index on the device, 0-based
  char szUsrName[64];
  char szPasswd[64];
  CONNECT_TYPE ulType;       // not read
  U32 ulVersion;             // not read
  U32 ulCamList;             // not read
  U32 ulSuperUSR;            // non-zero: ask for a super-user login
  U32 ulRecvBuff;            // not read
  U32 ulTimeOut;             // not read
  U32 ulConnectTimeOut;      // seconds, at most 100
  U32 ulSendTimeOut;         // milliseconds, at least 1000
  U32 ulRecvTimeOut;         // milliseconds, at least 1000
  IPCAMXLOGIN extInfo;       // not read
} CONNECT_INFO;
static_assert(sizeof(CONNECT_INFO) == 600, "CONNECT_INFO is 600 bytes");

// ------------------------------------------------------- callback records --
// Filled by camwire, valid only during the call; iIndex carries the address
// of the object the event belongs to (its low 32 bits on a 64-bit host).
typedef struct tagVR_STA_CALLBACK_INFO {
  ULONG iIndex;
  ULONG iCamNum;
  ULONG ulType;
  void* pData;          // the whole status message with its 16-byte header, or null
  ULONG ulDataLength;
  SYSTEMTIME Time;
  ULONG Tick;
  void* pUsr;
  ULONG ulReserve1;
  void* pReserve1;
} VR_STA_CALLBACK_INFO, *PVR_STA_CALLBACK_INFO;

typedef struct tagVR_CODE_CALLBACK_INFO {
  ULONG iIndex;
  ULONG iCamNum;
  void* pData;
  ULONG ulDataLength;
  BITMAPINFOHEADER BmpHeader;
  ULONG IsKeyFrame;
  SYSTEMTIME Time;
  ULONG Tick;
  void* pUsr;
  ULONG SerialNum;
  ULONG Status;
  ULONG Reserve1;
  void* pReserve1;
} VR_CODE_CALLBACK_INFO, *PVR_CODE_CALLBACK_INFO;

enum AudExtraID {
  AUD_EXTRA_NONE = 0,
  AUD_EXTRA_DATA1 = 1,
};

typedef struct tagVR_AUD_EXTRA_INFO1 {
  ULONG ulCodecType;
  ULONG ulFormat;
  ULONG ulReserve;
  ULONG ulReserve1;
} VR_AUD_EXTRA_INFO1;

typedef struct tagVR_AUD_CALLBACK_INFO {
  ULONG iIndex;
  ULONG iAudioNum;
  void* pData;
  ULONG ulDataLength;
  ULONG ulChannels;
  ULONG ulSampleRate;
  int ulBitPerSample;
  SYSTEMTIME Time;
  ULONG Tick;
  void* pUsr;
  ULONG Status;
  ULONG ulReserve1;     // an AudExtraID
  void* pReserve1;
} VR_AUD_CALLBACK_INFO, *PVR_AUD_CALLBACK_INFO;

typedef struct tagVR_CAP_CALLBACK_INFO {
  ULONG iIndex;
  ULONG iCamNum;
  void* pData;
  ULONG ulDataLength;
  BITMAPINFOHEADER BmpHeader;
  SYSTEMTIME Time;
  ULONG Tick;
  void* pUsr;
  ULONG Status;
  ULONG ulReserve1;
  void* pReserve1;
} VR_CAP_CALLBACK_INFO, *PVR_CAP_CALLBACK_INFO;

// Given to LoginResult; only the two records are filled (camera handles).
typedef struct ipcam_obj {
  DEVICE_CAPABILITIES2 DeviceCapability;
  ACCESS_PERMISSION2 AccessPermission;
  U32 nErrorValue;
  U32 Reserve[32];
  char* pExtra;
} IIPCAM_INFO;
static_assert(sizeof(void*) != 4 || sizeof(ipcam_obj) == 2976, "ipcam_obj is 2976 bytes on the box");

// -------------------------------------------------------------- interfaces --
class IIPCamXConnection;
class IIPCamXVideo;
class IIPCamXAudio;
class IIPCamXIOCtrl;
class IIPCamXMotion;
class IIPCamXPTZ;
class IIPCamXNetwork;
class IIPCamXAccount;
class IIPCamXRS485;
class CIPCamXObjectCallback;

// Base of every controller interface. Slots: 0, 1 destructor; 2 Extend.
class IIPCamXExtend {
 public:
  virtual ~IIPCamXExtend() {}
  virtual bool Extend(int /*nExtendType*/, void* /*pExtendData*/, void* /*pData*/) { return true; }
};

class IIPCamXConnection : public IIPCamXExtend {
 public:
  virtual bool Disconnect(void* /*pData*/) { return true; }                                    // 3
  virtual bool GetIPCamInfo(void* /*pData*/) { return true; }                                  // 4
  virtual bool GetIPCamInfo(DEVICE_CAPABILITIES2& /*cap*/, void* /*pData*/) { return true; }   // 5
  virtual bool GetAccessPermission(void* /*pData*/) { return true; }                           // 6
  virtual bool GetAccessPermission(ACCESS_PERMISSION2& /*perm*/, void* /*pData*/) { return true; }  // 7
  virtual bool KeepALive(void* /*pData*/) { return true; }                                     // 8
  virtual bool GetSupportFunction(DEVICE_SUPPORT& /*support*/, void* /*pData*/) { return true; }  // 9
  virtual bool GetIPCamAttrAdj(U32& value, int /*nIndex*/, void* /*pData*/) {                  // 10
    value = 0;
    return false;
  }
};

class IIPCamXVideo : public IIPCamXExtend {
 public:
  virtual bool GetVideoType(U32& /*video_compress_algo*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 3
  virtual bool SetVideoType(U32 /*video_compress_algo*/, int /*nIndex*/, void* /*pData*/) { return true; }   // 4
  virtual bool SetStreamFilePath(char* /*czFilePath*/, int /*nIndex*/, void* /*pData*/) { return true; }     // 5
  virtual bool GetStream(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }                  // 6
  virtual bool GetRawData(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }                 // 7
  virtual bool SetVideoResolution(U32 /*avail_video_fmt*/, int /*nIndex*/, void* /*pData*/) { return true; } // 8
  virtual bool GetVideoResolution(U32& /*avail_video_fmt*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 9
  virtual bool SetCameraAttribute(VIDEO_ATTRIBUTE /*cam_info*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 10
  virtual bool GetCameraAttribute(VIDEO_ATTRIBUTE& /*cam_info*/, bool /*bDefault*/, int /*nIndex*/,
                                  void* /*pData*/) { return true; }                                          // 11
  virtual bool GetVideoStreamSetting(VIDEO_STREAM_SETTINGS& /*video_stream_setting*/, int /*nIndex*/,
                                     void* /*pData*/) { return true; }                                       // 12
  virtual bool SetVideoStreamSetting(VIDEO_STREAM_SETTINGS /*video_stream_setting*/, int /*nIndex*/,
                                     void* /*pData*/) { return true; }                                       // 13
  virtual bool ReGetKeyFrame(int /*nIndex*/, void* /*pData*/) { return true; }                               // 14
  virtual bool SetCodecExtraInfo(int /*nIndex*/, int /*nCmdID*/, ULONG /*ulValue*/, void* /*pData*/) { return true; }  // 15
  virtual bool GetCodecExtraInfo(int /*nIndex*/, int /*nCmdID*/, ULONG& /*ulValue*/, void* /*pData*/) { return true; }  // 16
};

class IIPCamXAudio : public IIPCamXExtend {
 public:
  virtual bool GetAudioType(U32& /*audio_compress_algo*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 3
  virtual bool SetAudioType(U32 /*audio_compress_algo*/, int /*nIndex*/, void* /*pData*/) { return true; }   // 4
  virtual bool SetStreamFilePath(char* /*czFilePath*/, int /*nIndex*/, void* /*pData*/) { return true; }     // 5
  virtual bool GetStream(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }                  // 6
  virtual bool GetRawData(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }                 // 7
  virtual bool GetAudioFormat(U32& /*avail_audio_fmt*/, int /*nIndex*/, void* /*pData*/) { return true; }    // 8
  virtual bool SetAudioFormat(U32 /*avail_audio_fmt*/, int /*nIndex*/, void* /*pData*/) { return true; }     // 9
  virtual bool StartAudioSending(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }          // 10
  virtual bool SendAudioData(PVR_AUD_CALLBACK_INFO /*pAudioInfo*/, void* /*pData*/) { return true; }         // 11
  virtual bool SetAudioSetting(AUDIO_SETTINGS /*audio_setting*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 12
  virtual bool GetAudioSetting(AUDIO_SETTINGS& /*audio_setting*/, int /*nIndex*/, void* /*pData*/) { return true; }  // 13
  virtual bool SetTwoWayVolume(U16 /*nVolume*/, int /*nIndex*/, void* /*pData*/) { return true; }            // 14
  virtual bool SetOneWayVolume(U16 /*nVolume*/, int /*nIndex*/, void* /*pData*/) { return true; }            // 15
  virtual bool GetTwoWayVolume(U16& /*nVolume*/, int /*nIndex*/, void* /*pData*/) { return true; }           // 16
  virtual bool GetOneWayVolume(U16& /*nVolume*/, int /*nIndex*/, void* /*pData*/) { return true; }           // 17
  virtual bool SetCodecExtraInfo(int /*nCmdID*/, ULONG /*ulValue*/, void* /*pData*/) { return true; }        // 18
};

class IIPCamXPTZ : public IIPCamXExtend {
 public:
  virtual bool GetPTZInfo(DOME_INFO& /*dome_info*/, int /*nIndex*/, void* /*pData*/) { return true; }        // 3
  virtual bool SetPTZInfo(DOME_INFO /*dome_info*/, int /*nIndex*/, void* /*pData*/) { return true; }         // 4
  virtual bool SetPTZAction(int /*nIndex*/, int /*nActionType*/, int /*nValue*/, void* /*pData*/) { return true; }  // 5
  virtual bool SetPTZAction(int /*nIndex*/, int /*nActionType*/, int /*nSpeed*/, int /*nX*/, int /*nY*/,
                            int /*nValue*/, void* /*pData*/) { return true; }                                // 6
  virtual bool GetPTZTrigger(bool /*bStart*/, int /*nIndex*/, void* /*pData*/) { return true; }              // 7
  virtual bool SetPTZPresetName(int /*nPresetIndex*/, char* /*czPresetName*/, int /*nIndex*/,
                                void* /*pData*/) { return true; }                                            // 8
  virtual bool GetPTZPresetName(int /*nPresetIndex*/, char* /*czPresetName*/, int /*nIndex*/,
                                void* /*pData*/) { return true; }                                            // 9
  virtual bool SetPTZAction(int /*nIndex*/, char* /*pPTZCmd*/, int /*nCmdSize*/, void* /*pData*/) { return true; }  // 10
};

// The object a connect call hands back. The users read m_pConnCtrl and
// m_pVideoCtrl directly; m_pCallbackCtrl is set only through RegCallback.
class IIPCamXObject {
 public:
  virtual ~IIPCamXObject() {}
  virtual bool RegCallback(CIPCamXObjectCallback* pCallback) = 0;  // 2

  IIPCamXConnection* m_pConnCtrl = nullptr;
  IIPCamXVideo* m_pVideoCtrl = nullptr;
  IIPCamXAudio* m_pAudioCtrl = nullptr;
  IIPCamXIOCtrl* m_pIOCtrl = nullptr;          // always null
  IIPCamXMotion* m_pMotionCtrl = nullptr;      // always null
  IIPCamXPTZ* m_pPtzCtrl = nullptr;
  IIPCamXNetwork* m_pNetworkCtrl = nullptr;    // always null
  IIPCamXAccount* m_pAccountCtrl = nullptr;    // always null
  IIPCamXExtend* m_pExtendCtrl = nullptr;      // always null
  IIPCamXRS485* m_pRS485Ctrl = nullptr;        // always null
  CIPCamXObjectCallback* m_pCallbackCtrl = nullptr;
};

// The management-server commands. No virtual destructor: slot 0 is
// ConnectCMS. Every operation but ConnectCMS and FreeMemory returns the
// server's result word, or IPCAMX_ERR_CONNECTION when there is no command
// connection or the exchange failed.
class IIPCamXCmsConnection {
 public:
  // Turns an object's m_pConnCtrl into this interface; null (with a log
  // line) when it is not a management-server connection.
  static IIPCamXCmsConnection* GetIIPCamXCmsConnection(IIPCamXConnection* p);

  // IPCAMX_LOGIN_OK or IPCAMX_CONNECT_FAIL. pMAC points at 8 bytes.
  virtual int ConnectCMS(const char* pIP, U16 port, const char* pUser, const char* pPW, U32 deviceType,
                         U32 firmware_ver, const U8* pMAC, U32 recv_timeout, U32 send_timeout,
                         U32 conn_timeout) = 0;                                                    // 0
  // package_name_buf holds at least 65 bytes.
  virtual U32 GetPkgInfo(char* package_name_buf, ULONG& package_type, ULONG& package_ver,
                         int64_t& package_size, ULONG& file_count, ULONG& pkg_id) = 0;              // 1
  // Hands out the whole reply (free it with FreeMemory) and its size.
  virtual U32 GetPkgInfo(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU** pRetInfo, ULONG* pRetPkgBufSize) = 0;  // 2
  virtual U32 GetFirmwareInfo(REP_CMS_GET_FIRMWARE_INFO_STRU& info) = 0;                           // 3
  virtual U32 ReportStatus(CMD_CMS_REPORT_STATUS_STRU& status) = 0;                                // 4
  virtual U32 ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& status) = 0;                           // 5
  virtual U32 StartTransPackageFile(const char* package_name, U32 package_id, const char* file_path,
                                    U32 offset, U32 trans_id) = 0;                                 // 6
  virtual U32 AckTransPackageFile(U32 serial, U32 trans_id) = 0;                                   // 7
  virtual U32 StopTransPackageFile(U32 trans_id) = 0;                                              // 8
  virtual U32 StartTransFirmwareFile(const char* file_path, U32 offset, U32 trans_id) = 0;         // 9
  virtual U32 AckTransFirmwareFile(U32 serial, U32 trans_id) = 0;                                  // 10
  virtual U32 StopTransFirmwareFile(U32 trans_id) = 0;                                             // 11
  virtual void FreeMemory(void* p) = 0;                                                            // 12
  virtual U32 ReportGenderAgeData(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU* pData) = 0;                // 13
  virtual U32 GetServerTime(kor_timeb& svr_time, void* pData) = 0;                                 // 14
};

// ---------------------------------------------------------- user callbacks --
// Called once per connect call, on camwire's connect thread.
class CIPCamConnectCallback {
 public:
  virtual bool LoginResult(int nResult, int nType, IIPCamXObject* pIPCamObject, IIPCAM_INFO* pObjInfo) = 0;
};

// camwire calls slot 2 and 5 from the data thread and slot 8 from the status
// thread (and the data thread for a lost video signal), always with a null
// second argument, while the object's lock is held: a callback must not
// call RegCallback or IPCamXDisconnect on its own object.
class CIPCamXObjectCallback {
 public:
  virtual void CameraInfoCallback(DEVICE_CAPABILITIES2* /*pDevice_cap*/, void* /*pData*/) {}       // 0
  virtual void AccessPermissionCallback(ACCESS_PERMISSION2* /*pAccessPermission*/, void* /*pData*/) {}  // 1
  virtual void VideoRawCallback(PVR_CODE_CALLBACK_INFO /*pRawInfo*/, void* /*pData*/) {}           // 2
  virtual void VideoBmpCallback(PVR_CAP_CALLBACK_INFO /*pCodInfo*/, void* /*pData*/) {}            // 3
  virtual void GetVideoInfoCallback(PCAMERA_INFO /*pVideoInfo*/, void* /*pData*/) {}               // 4
  virtual void AudioRawCallback(PVR_AUD_CALLBACK_INFO /*pAudioData*/, void* /*pData*/) {}          // 5
  virtual void AudioStreamCallback(PVR_AUD_CALLBACK_INFO /*pAudioData*/, void* /*pData*/) {}       // 6
  virtual void GetAudioInfoCallback(PAUDIO_SETTINGS /*pAudioInfo*/, void* /*pData*/) {}            // 7
  virtual void EventCallback(PVR_STA_CALLBACK_INFO /*pEventData*/, void* /*pData*/) {}             // 8
  virtual void Extend(int /*nExtendType*/, void* /*pExtendData*/, void* /*pData*/) {}              // 9
};

// ---------------------------------------------------------- exported C API --
extern "C" {
// Builds the object graph, starts the connect thread and returns the handle
// at once; the login result arrives through pConnCtrl->LoginResult. Throws
// std::runtime_error for bad time-outs (nothing is created then).
int IPCamXConnect(const CONNECT_INFO& conn_info, CIPCamConnectCallback* pConnCtrl, IIPCamXObject** ObjInfo);
// The same for the management server; pMAC points at the box's six MAC bytes.
int IPCamXConnectCMS(const CONNECT_INFO& conn_info, U32 deviceType, U32 firmware_ver, const U8* pMAC,
                     CIPCamConnectCallback* pConnCtrl, IIPCamXObject** ObjInfo);
// Ends the connection and frees everything of the handle.
void IPCamXDisconnect(int nIndex);
// Does nothing; returns 0.
int IPCamXSetInfo(int nIndex, void* pData);
}

typedef int (*pfnIPCamXConnect)(const CONNECT_INFO& conn_info, CIPCamConnectCallback* pConnCtrl,
                                IIPCamXObject** ObjInfo);
typedef int (*pfnIPCamXConnectCMS)(const CONNECT_INFO& conn_info, U32 deviceType, U32 firmware_ver,
                                   const U8* pMAC, CIPCamConnectCallback* pConnCtrl, IIPCamXObject** ObjInfo);
typedef void (*pfnIPCamXDisconnect)(int nIndex);
typedef int (*pfnIPCamXSetInfo)(int nIndex, void* pData);
