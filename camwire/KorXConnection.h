// KorXConnection: one link to a camera, recorder or the management server.
// A link uses up to three TCP connections to the same address and port, each
// opened, greeted and logged in on its own: the command connection (requests
// and replies), the status connection (messages the device pushes) and the
// data connection (the stream, opened on demand).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "IPCamX.h"
#include "korx_exchange.h"
#include "korx_wire.h"
#include "os_comm/os_linux.h"

class KorXObject;

enum STATE {
  STATE_DISCONNECTED = 1,
  STATE_CONNECTING = 2,
  STATE_LOGINING = 3,
  STATE_CONNECTED = 4,
  STATE_DISCONNECTING = 5,
};

struct _DeviceInfo {
  U32 device_type;       // from the greeting
  U32 vs_version;
  U8 encryKey[16];       // the server key of the command connection
  U32 clientID;
  DEVICE_CAPABILITIES2 cap2;
  IPCAMX_STREAM_CODEC_INFO steamCodecSetting;
  char svrIP[16];
  U16 port;
  char user[32];
  char pw[32];
  bool isSuperUser;
  int camIndexZero;      // -1 before the first connect
  U32 conn_timeout;      // milliseconds
  U32 recv_timeout;
  U32 send_timeout;
};

class KorXConnection : public IIPCamXConnection {
 public:
  // Throws std::runtime_error when the internal exit socket cannot be made.
  explicit KorXConnection(KorXObject* pObject);
  ~KorXConnection() override;
  KorXConnection(const KorXConnection&) = delete;
  KorXConnection& operator=(const KorXConnection&) = delete;

  // IIPCamXConnection
  bool Extend(int nExtendType, void* pExtendData, void* pData) override;
  bool Disconnect(void* pData) override;
  bool GetIPCamInfo(void* pData) override;
  bool GetIPCamInfo(DEVICE_CAPABILITIES2& cap, void* pData) override;
  bool GetAccessPermission(void* pData) override;
  bool GetAccessPermission(ACCESS_PERMISSION2& perm, void* pData) override;
  bool KeepALive(void* pData) override;
  bool GetSupportFunction(DEVICE_SUPPORT& support, void* pData) override;
  bool GetIPCamAttrAdj(U32& value, int nIndex, void* pData) override;

  // Opens and logs in the command and status connections and starts the
  // status thread. IPCAMX_LOGIN_OK or IPCAMX_CONNECT_FAIL, never another.
  int Connect(const char* pIP, U16 port, const char* pUser, const char* pPW, U16 camIndexZero, bool bSuperUser,
              U32 recv_timeout, U32 send_timeout, U32 conn_timeout);

  U32 GetDomeInfo(DOME_INFO& dome);
  U32 SendRS485Cmd(const U8* data, int n);
  _DeviceInfo GetDeviceInfo();
  void _RefreshClientKey();

  // Streaming on the link.
  U32 StartStreaming(U32 codecType, U32 camIndexZero);
  U32 StopStreaming();
  U32 ChangeVideoStream(U16 streamIndexZero);
  U32 EnableAudioStreaming(U32 camIndexZero);
  U32 DisableAudioStreaming();

  STATE GetState();

  // From now on every Connect fails at once: the owner is tearing the link
  // down, and a connect thread that has not started yet must not open it.
  void RefuseConnect();

  // How many Disconnect calls are running now (on any thread).
  int DisconnectsInProgress();

  // Thread functions, each given the KorXConnection.
  static void* _StaThreadProc(void* param);
  static void* _DataThreadProc(void* param);

 protected:
  // Opens one TCP connection (no greeting). The wait for the connect ends
  // early when a disconnect writes to the exit socket.
  U32 _CreateVsConnection0(const char* pIP, U16 port, const char* pUser, const char* pPW, bool bSuperUser,
                           U32 loginType, U32 conn_timeout, U32 recv_timeout, U32 send_timeout, U32 clientID,
                           int& outSocket, _DeviceInfo& outInfo);
  // Greets and logs in on an open connection.
  U32 _CreateVsConnection1(int s, const char* pUser, const char* pPW, bool bSuperUser, U32 loginType,
                           U32& clientID, _DeviceInfo& outInfo);
  U32 _VsGetInitIdentifyAndVersion(int s, U32& devType, U32& version, U8 key[16]);
  U32 _VsGetInitIdentify(int s, U32& devType, U32& version, const char* func = "_VsGetInitIdentify");
  U32 _VsGetVersion(int s, U8 key[16], const char* func = "_VsGetVersion");
  U32 _VsLogin(int s, const U8 serverKey[16], const char* pUser, const char* pPW, U32 loginType, bool bSuperUser,
               U32& clientID);
  // The queries and the client key on the command connection.
  U32 _VsQueryCapa2(DEVICE_CAPABILITIES2& cap);
  U32 _VsGetPermission(ACCESS_PERMISSION2& perm);
  U32 _VsUpdateClientKey();
  // The encrypted wrapper around `payload`, ready to send: its header, the
  // cipher mask and the payload enciphered in whole blocks.
  void _VsWrapEncryptCommand(std::vector<U8>& wire, const void* payload, U32 length, U32 mask);
  // Sends `payload` in the encrypted wrapper and reads the encrypted
  // response: its result, and its deciphered payload (free with std::free,
  // wiped first when it may hold a secret) and length.
  // `exchanged`, when given, tells how far the exchange went.
  U32 _VsEncryptCommand(const void* payload, U32 length, U32 mask, U8** outData, U32* outLength,
                        korx::Exchange* exchanged = nullptr);
  // Receives a reply of variable size into `buffer`, its header in front.
  U32 _VsRepRecv(int s, void* buffer, U32 bufferSize);
  // The description of such a reply, for an exchange that sends a request.
  static void _VsRepSpec(korx::Exchange& ex, korx::ReplyTail& tail, void* buffer, U32 bufferSize);
  U32 _VsGetHostDetailInfo(U8** outData, U32* outLength);
  U32 _VsGetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info);

  // The exchange step on the command connection: under m_ioLock, only while
  // the link is connected and in step. A reply that cannot be read whole
  // shuts the link's sockets down (the state stays; Disconnect closes them).
  U32 _Command(korx::Exchange& ex);
  // Under m_syncLock: the link is connected, in step and has its command
  // connection. Operations that read the link's records before their first
  // exchange hold m_ioLock and test this first.
  bool _LinkUpLocked();
  bool _LinkUp();
  // Shuts the link's sockets down after an exchange left it out of step.
  void _MarkOutOfStep(const char* func);

  // The session side: data connection, streaming steps, Extend operations.
  // Each runs holding m_ioLock on a link that was up when it began.
  U32 _InitStreamDataReceiving();
  U32 _VsStartVideo(U32 camIndexZero);
  U32 _VsStopVideo();
  U32 _VsTransmitAudio(bool on, U32 camIndexZero);
  U32 _VsAudioEnable(bool enable, U32 camIndexZero);
  U32 _VsChangeVideoStream(U16 streamIndexZero);
  U32 _VsChooseCameraCodec(U16 streamIndexZero);
  U32 _VsKeepAliveAnswer();
  U32 _GetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info);
  U32 _GetReso2(U16 streamIndex, CAMERA_RESOLUTION_STRU& reso);
  U32 _SetReso2(const CAMERA_RESOLUTION_STRU& reso);
  U32 _SetPortMapping(const open_port_info& in, upnp_port_stru& out);
  U32 _RegisterPortal(const PORTAL_INFO_STRU& portal);
  U32 _UpdateUserPassword(const UPDATE_USER_PWD_STRU& account);
  // The encrypted command 2563 or 2564 under both keys, after the client key.
  U32 _VsSecretCommand(const char* func, void* record, U32 size, U32 cmdId);
  // A video or audio switch command with a 20-byte reply.
  // With `resultWord` its result is the reply's error word; `answered`, when
  // given, tells whether a reply came.
  U32 _VsSwitch(const char* func, void* cmd, U32 size, U32 cmdId, const char* recvFailed, bool resultWord,
                bool* answered = nullptr);
  bool _IsServerClass();
  // The body of Disconnect; the public call counts itself around it.
  bool _Disconnect();
  // The thread bodies.
  void _StaLoop();
  void _DataLoop();
  // Delivers the link-lost event unless a disconnect has begun.
  void _DeliverLinkLost(int camIndexZero);
  void _DeliverStatus(U32 type, void* data, U32 length, int camIndexZero);

  // Helpers shared with the management-server link.
  U32 _OpenTcp(const char* func, const char* pIP, U16 port, U32 conn_timeout, U32 recv_timeout, U32 send_timeout,
               int& outSocket);
  void _DrainExitSocket();
  void _CloseSocketLocked(int& s);
  void _StartStatusThreadLocked();

  // The frame of a connect, the same for both kinds of link (log lines go
  // out under `func`). _BeginConnect marks a disconnected link connecting
  // and drains the exit socket; false when the link is not disconnected or
  // refuses connects.
  bool _BeginConnect(const char* func);
  // Publishes a freshly opened socket so that a disconnect can shut it down;
  // false when a disconnect already asked this connect to stop.
  bool _PublishSocket(int s, int& member);
  // Under m_syncLock, at the end: a failure, or a disconnect that came
  // meanwhile, closes both sockets and leaves the link disconnected (false).
  bool _EndConnectLocked(const char* func, const char* failure);
  // Under m_syncLock, after a successful connect: keeps what the command
  // login gave and the link's parameters, marks the link connected and
  // starts its status thread.
  void _StoreLinkLocked(const _DeviceInfo& cmdInfo, const char* pIP, U16 port, const char* pUser, const char* pPW,
                        bool bSuperUser, int camIndexZero, U32 recv_timeout, U32 send_timeout, U32 conn_timeout);

  // Guards the state, the sockets and the link's records; held only for
  // short steps, never across a receive.
  KorOS::KorSyncLock m_syncLock;
  // Held for every exchange on the command connection, so that a request
  // and its reply are never interleaved with another thread's. Taken before
  // m_syncLock, never while holding it.
  KorOS::KorSyncLock m_ioLock;
  KorOS::KorThread* m_pStaThread;
  KorOS::KorThread* m_pDataThread;
  int m_cmdSocket;
  int m_staSocket;
  int m_dataSocket;
  // A data connection being greeted and logged in: a disconnect shuts it
  // down so that its handshake ends at once; its opener closes it.
  int m_dataSocketOpening;
  int m_connExitSocket;
  sockaddr_in m_connExitSocketAddr;
  _DeviceInfo m_devInfo;
  STATE m_curState;
  KorXObject* m_pObject;
  bool m_bRecvingVideoData;
  bool m_bRecvingAudioData;
  int m_streamingVideoCamIndexZero;
  int m_streamingAudioCamIndexZero;
  U8 m_clientKey[256];
  // Set by a disconnect that found a connect in progress; the connect then
  // fails at its next step and closes its own sockets.
  bool m_bAbortConnect;
  bool m_bRefuseConnect;
  // Set when an exchange left the command connection out of step; every
  // later command fails until the link is disconnected.
  bool m_bOutOfStep;
  // Disconnect calls running now; the destructor waits for them to end.
  int m_disconnectsRunning;
};

// Zeroes a _DeviceInfo and marks its camera index unset.
void KorXResetDeviceInfo(_DeviceInfo& info);

// Fills `key` with bytes from the system's random source.
void KorXRandomBytes(U8* key, size_t n);
