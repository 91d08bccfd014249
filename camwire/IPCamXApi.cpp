// The exported C entry points: connect calls build the object graph, record
// it under a handle and start a connect thread; the login result arrives on
// that thread through the caller's CIPCamConnectCallback.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "IPCamXHandles.h"
#include "KorXCMSConnection.h"
#include "KorXConnection.h"
#include "KorXFacades.h"
#include "KorXObject.h"
#include "os_comm/debug_linux.h"

#include "boxtext.h"

// Because __func__ expands where the macro is used, each line is logged under the function that
// calls KLOG. ReportLogin and PortInRange call _PrintString directly instead, with the name handed
// in by the connect thread, so their lines appear under the thread's name.
#define KLOG(...) _PrintString("MGMT_AGENT", __func__, __VA_ARGS__)

// Holds the record of every live handle, from Register until IPCamXDisconnect takes it out and
// deletes it. Read and change it only under g_handleLock.
std::map<int, HANDLE_DATA*> g_handleMap;
KorOS::KorSyncLock g_handleLock;

namespace {

// Handles are small positive numbers, unique while their record lives (an
// address does not fit an int on every platform). Under g_handleLock.
int g_lastHandle = 0;

// Counts upward and wraps from INT_MAX to 1, so a handle is never zero or negative. A number still
// in the map is skipped: with g_lastHandle at 7 and handle 8 still live, the result is 9.
int NextHandleLocked() {
  for (;;) {
    g_lastHandle = (g_lastHandle == INT_MAX) ? 1 : g_lastHandle + 1;
    if (g_handleMap.find(g_lastHandle) == g_handleMap.end()) return g_lastHandle;
  }
}

// Both connect calls run this before they allocate anything, so a throw leaves nothing to undo.
// The limits catch mixed-up units: a receive time-out of 15, meant as seconds, is refused. The
// connect time-out is in seconds and is multiplied by 1000 later, so its largest value, 100,
// becomes 100000 ms.
void CheckTimeouts(const CONNECT_INFO& info) {
  if (info.ulRecvTimeOut < 1000 || info.ulSendTimeOut < 1000) {
    std::printf("IPCamXConnect: Recv & Send Timeout value Must BE 'MSEC'");
    std::fflush(stdout);
    throw std::runtime_error("Recv & Send Timeout value Must BE 'MSEC'");
  }
  if (info.ulConnectTimeOut > 100) {
    std::printf("IPCamXConnect: ConnectTimeout MUST BE 'SECOND'");
    std::fflush(stdout);
    throw std::runtime_error("IPCamXConnect: ConnectTimeout MUST BE 'SECOND'");
  }
}

// Deletes the controllers and the object of a graph.
void DeleteGraph(KorXObject* obj) {
  // The order matters: the video and audio controllers were built on the connection and the others
  // on the object, so the connection goes after the controllers and the object last. Null
  // controllers are normal here, since a management-server graph has only m_pConnCtrl and the
  // connect thread may have removed the PTZ controller.
  if (obj == nullptr) return;
  delete obj->m_pPtzCtrl;
  obj->m_pPtzCtrl = nullptr;
  delete obj->m_pVideoCtrl;
  obj->m_pVideoCtrl = nullptr;
  delete obj->m_pAudioCtrl;
  obj->m_pAudioCtrl = nullptr;
  delete obj->m_pConnCtrl;
  obj->m_pConnCtrl = nullptr;
  delete obj;
}

// Takes over the record, gives it a handle and starts its thread. The object pointer is written
// before the thread runs, because LoginResult may arrive before the connect call has returned the
// handle. Holding g_handleLock across Run keeps a disconnect from taking the record before its
// thread is started.
int Register(std::unique_ptr<HANDLE_DATA> hd, KorOS::KorThread::StartRoutine proc, IIPCamXObject** ObjInfo) {
  HANDLE_DATA* rec = hd.get();
  if (ObjInfo != nullptr) *ObjInfo = rec->pObject;
  KorOS::KorAutoLock guard(&g_handleLock);
  const int handle = NextHandleLocked();
  g_handleMap[handle] = rec;
  try {
    rec->pThread->Run(proc, rec);
  } catch (...) {
    // No handle reaches the caller: nothing of it may stay behind.
    g_handleMap.erase(handle);
    // The graph is about to be deleted, so the pointer given out above is taken back. The record
    // itself is freed by hd when the exception leaves this function.
    if (ObjInfo != nullptr) *ObjInfo = nullptr;
    delete rec->pThread;
    rec->pThread = nullptr;
    DeleteGraph(rec->pObject);
    rec->pObject = nullptr;
    throw;
  }
  // From here the map entry owns the record, and IPCamXDisconnect deletes it.
  hd.release();
  return handle;
}

// Hands the login result to the caller's callback, when there is one,
// between the lines "Begin <kind> Login Result....<address>" and "End ...".
void ReportLogin(const char* func, const char* kind, HANDLE_DATA* hd, int result, IIPCAM_INFO& info,
                 const char* address) {
  if (hd->pConnectCallback == nullptr) return;
  _PrintString("MGMT_AGENT", func, "Begin %s Login Result....%s", kind, address);
  // Runs the user's code on the connect thread, which IPCamXDisconnect joins, so a disconnect from
  // another thread waits until this call returns.
  hd->pConnectCallback->LoginResult(result, 0, hd->pObject, &info);
  _PrintString("MGMT_AGENT", func, "End %s Login Result....%s", kind, address);
}

// A command port outside 1 to 65535 ends a connect thread before it
// connects, reported to the caller as a failed login.
bool PortInRange(const char* func, const char* kind, HANDLE_DATA* hd, const CONNECT_INFO& info, IIPCAM_INFO& obj) {
  // The port is a 32-bit field that the threads narrow to 16 bits. Without this check 65616 would
  // silently become port 80.
  if (info.wCmdPort >= 1 && info.wCmdPort <= 65535) return true;
  _PrintString("MGMT_AGENT", func, "Invalid Command Port Range : %d", static_cast<int>(info.wCmdPort));
  ReportLogin(func, kind, hd, IPCAMX_CONNECT_FAIL, obj, info.szIpAddress);
  return false;
}

}  // namespace

// ---------------------------------------------------------- connect threads --
void* _KorConnectThreadProc(void* pParam) {
  // The record and its graph stay valid for the whole run, because IPCamXDisconnect joins this
  // thread before it deletes them.
  HANDLE_DATA* hd = static_cast<HANDLE_DATA*>(pParam);
  const CONNECT_INFO info = hd->conn_info;
  KorXConnection* conn = dynamic_cast<KorXConnection*>(hd->pObject->m_pConnCtrl);
  KorXPTZ* ptz = dynamic_cast<KorXPTZ*>(hd->pObject->m_pPtzCtrl);
  if (conn == nullptr) {
    KLOG("Invalid NULL Conn Object");
    return nullptr;
  }
  IIPCAM_INFO obj;
  // Zeroed first, so a failed login hands the callback empty records and a null pExtra.
  std::memset(&obj, 0, sizeof(obj));
  if (!PortInRange(__func__, "KorXConnect", hd, info, obj)) return nullptr;
  KLOG("Begin KorXConnect....%s", info.szIpAddress);
  // The remainder keeps the camera index within 16 bits, and the connect time-out goes from
  // seconds to milliseconds, 15 becoming 15000. The receive time-out comes before the send
  // time-out.
  int result =
      conn->Connect(info.szIpAddress, static_cast<U16>(info.wCmdPort), info.szUsrName, info.szPasswd,
                    static_cast<U16>(info.ulCam % 65535), info.ulSuperUSR != 0, info.ulRecvTimeOut,
                    info.ulSendTimeOut, info.ulConnectTimeOut * 1000);
  KLOG("End KorXConnect....%s", info.szIpAddress);

  if (result == IPCAMX_LOGIN_OK) {
    KLOG("Begin KorXConnect GetIPCamInfo & PTZ....%s", info.szIpAddress);
    // The results of these two queries are not checked; what decides the login afterwards is the
    // state of the link.
    conn->GetIPCamInfo(obj.DeviceCapability, nullptr);
    conn->GetAccessPermission(obj.AccessPermission, nullptr);
    DOME_INFO dome;
    std::memset(&dome, 0, sizeof(dome));
    // The tests stop at the first that holds, so a null controller is never called. This runs
    // before ReportLogin, so the callback already sees the final m_pPtzCtrl.
    if (ptz == nullptr || !ptz->GetPTZInfo(dome, static_cast<int>(info.ulCam), nullptr) || dome.enable == 0) {
      // A user sees a PTZ controller only for a camera with an enabled dome.
      hd->pObject->m_pPtzCtrl = nullptr;
      delete ptz;
    }
    KLOG("End KorXConnect GetIPCamInfo & PTZ....%s", info.szIpAddress);
    // A disconnect during the queries breaks them off; the login then did
    // not give the caller a link.
    if (conn->GetState() != STATE_CONNECTED) {
      KLOG("Link closed during the queries after login....%s", info.szIpAddress);
      result = IPCAMX_CONNECT_FAIL;
    }
  }
  ReportLogin(__func__, "KorXConnect", hd, result, obj, info.szIpAddress);
  return nullptr;
}

void* _KorCmsConnectThreadProc(void* pParam) {
  HANDLE_DATA* hd = static_cast<HANDLE_DATA*>(pParam);
  const CONNECT_INFO info = hd->conn_info;
  // Looks for the management-server class, so a plain camera connection also gives null here and
  // the thread ends without a LoginResult.
  KorXCMSConnection* conn = dynamic_cast<KorXCMSConnection*>(hd->pObject->m_pConnCtrl);
  if (conn == nullptr) {
    KLOG("Invalid NULL Conn Object");
    return nullptr;
  }
  // A management-server login hands over no device information.
  IIPCAM_INFO obj;
  std::memset(&obj, 0, sizeof(obj));
  if (!PortInRange(__func__, "KorCmsConnect", hd, info, obj)) return nullptr;
  KLOG("Begin KorXCMSConnect....%s", info.szIpAddress);
  const int result = conn->ConnectCMS(info.szIpAddress, static_cast<U16>(info.wCmdPort), info.szUsrName,
                                      info.szPasswd, hd->deviceType, hd->firmware_ver, hd->mac, info.ulRecvTimeOut,
                                      info.ulSendTimeOut, info.ulConnectTimeOut * 1000);
  KLOG("End KorXCMSConnect....%s", info.szIpAddress);
  ReportLogin(__func__, "KorCmsConnect", hd, result, obj, info.szIpAddress);
  return nullptr;
}

// ------------------------------------------------------------ exported API --
extern "C" int IPCamXConnect(const CONNECT_INFO& conn_info, CIPCamConnectCallback* pConnCtrl,
                             IIPCamXObject** ObjInfo) {
  CheckTimeouts(conn_info);

  std::unique_ptr<HANDLE_DATA> hd(new HANDLE_DATA);
  {
    // Each part sits in its own unique_ptr until all five exist, so a constructor that throws
    // frees the earlier ones. The releases that follow cannot throw.
    std::unique_ptr<KorXObject> obj(new KorXObject);
    std::unique_ptr<KorXConnection> conn(new KorXConnection(obj.get()));
    std::unique_ptr<KorXPTZ> ptz(new KorXPTZ(obj.get()));
    std::unique_ptr<KorXVideo> video(new KorXVideo(conn.get()));
    std::unique_ptr<KorXAudio> audio(new KorXAudio(conn.get()));
    obj->m_pConnCtrl = conn.release();
    obj->m_pPtzCtrl = ptz.release();
    obj->m_pVideoCtrl = video.release();
    obj->m_pAudioCtrl = audio.release();
    hd->pObject = obj.release();
  }
  try {
    KorOS::KorAutoLock guard(&hd->syncLock);
    hd->conn_info = conn_info;
    hd->pConnectCallback = pConnCtrl;
    hd->pThread = new KorOS::KorThread();
  } catch (...) {
    // The record holds the graph by plain pointer, so it is deleted here by hand, while hd frees
    // the record.
    DeleteGraph(hd->pObject);
    throw;
  }
  return Register(std::move(hd), &_KorConnectThreadProc, ObjInfo);
}

extern "C" int IPCamXConnectCMS(const CONNECT_INFO& conn_info, U32 deviceType, U32 firmware_ver, const U8* pMAC,
                                CIPCamConnectCallback* pConnCtrl, IIPCamXObject** ObjInfo) {
  CheckTimeouts(conn_info);

  std::unique_ptr<HANDLE_DATA> hd(new HANDLE_DATA);
  {
    std::unique_ptr<KorXObject> obj(new KorXObject);
    std::unique_ptr<KorXCMSConnection> conn(new KorXCMSConnection(obj.get()));
    // The cast picks the KorXConnection side of the object for m_pConnCtrl. The connect thread
    // gets back to the full class with dynamic_cast, and IPCamXDisconnect reaches KorXConnection
    // the same way.
    obj->m_pConnCtrl = static_cast<KorXConnection*>(conn.release());
    hd->pObject = obj.release();
  }
  try {
    KorOS::KorAutoLock guard(&hd->syncLock);
    hd->conn_info = conn_info;
    hd->pConnectCallback = pConnCtrl;
    hd->deviceType = deviceType;
    hd->firmware_ver = firmware_ver;
    // Only six bytes are copied, although ConnectCMS takes eight; the last two, or all of them
    // when pMAC is null, keep what the new record held.
    if (pMAC != nullptr) std::memcpy(hd->mac, pMAC, 6);
    hd->pThread = new KorOS::KorThread();
  } catch (...) {
    DeleteGraph(hd->pObject);
    throw;
  }
  return Register(std::move(hd), &_KorCmsConnectThreadProc, ObjInfo);
}

extern "C" void IPCamXDisconnect(int nIndex) {
  HANDLE_DATA* hd = nullptr;
  {
    KorOS::KorAutoLock guard(&g_handleLock);
    auto it = g_handleMap.find(nIndex);
    if (it == g_handleMap.end()) {
      KLOG("Invalid Handle");
      return;
    }
    KLOG("Valid Handle");
    hd = it->second;
    // Once the entry is gone, a second disconnect with this handle ends at "Invalid Handle", so
    // one caller alone tears the record down. The lock is dropped before the slow steps, leaving
    // other handles free to connect and disconnect.
    g_handleMap.erase(it);
  }

  KorXObject* obj = hd->pObject;
  obj->RegCallback(nullptr);
  // The connect thread may be before, inside or past its Connect call at this moment, so later
  // attempts are refused first and then the link is closed.
  if (KorXConnection* conn = dynamic_cast<KorXConnection*>(obj->m_pConnCtrl)) conn->RefuseConnect();
  obj->m_pConnCtrl->Disconnect(nullptr);

  KLOG("3");
  {
    KorOS::KorAutoLock guard(&hd->syncLock);
    if (hd->pThread != nullptr) {
      KLOG("Waiting Connecting Thread Exit...");
      // The join must come before DeleteGraph and the delete of the record, since the thread uses
      // both until it returns.
      hd->pThread->Join();
      delete hd->pThread;
      hd->pThread = nullptr;
    }
  }
  KLOG("4");
  DeleteGraph(obj);
  hd->pObject = nullptr;
  delete hd;
}

extern "C" int IPCamXSetInfo(int /*nIndex*/, void* /*pData*/) { return 0; }
