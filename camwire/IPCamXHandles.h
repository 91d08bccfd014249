// The handles of the exported connect API: one HANDLE_DATA per connect call,
// kept in g_handleMap until IPCamXDisconnect.
#pragma once

#include <map>

#include "IPCamX.h"
#include "os_comm/os_linux.h"

class KorXObject;

struct HANDLE_DATA {
  KorOS::KorSyncLock syncLock;              // guards the record (pThread against a concurrent disconnect)
  KorOS::KorThread* pThread = nullptr;      // the connect thread
  CONNECT_INFO conn_info;                   // the caller's record, copied
  KorXObject* pObject = nullptr;
  CIPCamConnectCallback* pConnectCallback = nullptr;
  U32 deviceType = 0;                       // management-server handles only
  U32 firmware_ver = 0;
  U8 mac[8] = {};
};

extern std::map<int, HANDLE_DATA*> g_handleMap;
extern KorOS::KorSyncLock g_handleLock;

// The connect threads.
void* _KorConnectThreadProc(void* pParam);
void* _KorCmsConnectThreadProc(void* pParam);
