// mgmt_agent: the process that holds the box's connection to the management
// server through camwire, and speaks the loopback protocol with mgmt_bridge.
// The program's state and threads, shared by its parts: start-up and
// connection keeping, the request dispatcher, the server-event handlers and
// the download tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "IPCamX.h"
#include "cms_ipc.h"
#include "os_comm/os_linux.h"

// ---------------------------------------------------------------- state --
// Set by SIGUSR1; every loop of the process tests it.
extern std::atomic<bool> bExit;
// Guards handle, pObject and the handling of each request. Whoever takes it
// and g_downloadTaskLock takes it first.
extern KorOS::KorSyncLock g_bigLock;
// Signalled: the connection must be made or made again (starts signalled).
extern KorOS::KorEvent disconnectedEvent;
// The camwire handle and object of the server connection; 0 and null when
// there is none. Under g_bigLock.
extern int handle;
extern IIPCamXObject* pObject;
// Connect time-out in seconds.
extern uint32_t g_conn_timeout;

// camwire's exported functions; the agent calls camwire only through them.
extern pfnIPCamXConnectCMS mod_pfn_IPCamXConnectCMS;
extern pfnIPCamXDisconnect mod_pfn_IPCamXDisconnect;
extern pfnIPCamXConnect mod_pfn_IPCamXConnect;

// What the connection thread connects to; made by main, deleted by the
// thread when it ends.
struct RECONNECT_ARG {
  std::string ip;      // server host name or dotted address
  uint16_t port = 10000;
  uint32_t fw_ver = 0;
  uint32_t dev_type = 2002;
};

// The login result of one connect call.
class MyConnCallback : public CIPCamConnectCallback {
 public:
  explicit MyConnCallback(KorOS::KorEvent* pEvent) : m_pEvent(pEvent) {}
  bool LoginResult(int nResult, int nType, IIPCamXObject* pIPCamObject, IIPCAM_INFO* pObjInfo) override;

  std::atomic<int> m_nResult{1};  // 1 until a result came
  KorOS::KorEvent* m_pEvent;
};

// Server events and the library's link-lost notice.
class MyIPCamXObjectCallback : public CIPCamXObjectCallback {
 public:
  void EventCallback(PVR_STA_CALLBACK_INFO pEventData, void* pData) override;
};

// The server connection, when the link is up (under g_bigLock): null when
// pObject is not set or is not a management-server connection.
IIPCamXCmsConnection* ConnectedCms();

// Sends a status block with no data.
void SendSimpleSta(CMS_IPC_STA code);

// --------------------------------------------------------------- threads --
void* MessageQueueThreadProc(void* arg);
void* ReconnectThreadProc(void* arg);

// Shuts the sockets of the current server connection (not freeing it), so
// that a server call in progress on another thread ends at once. For the
// exit sequence.
void ShutServerLink();

// ----------------------------------------------------------- downloads --
struct DownloadTaskArg;
typedef std::map<uint32_t, DownloadTaskArg*> DOWNLOAD_TASK_MAP;
extern DOWNLOAD_TASK_MAP g_downloadTasks;
extern KorOS::KorSyncLock g_downloadTaskLock;

// Ends every download task as failed (caller holds g_downloadTaskLock).
void CleanupDownloadTask();

// The status thread's handlers of the server's events.
void StaWillDisconnectProc(PVR_STA_CALLBACK_INFO pEventData, void* pData);
