// mgmt_agent's connection keeping: the connection thread connects, watches
// and reconnects; the login callback hands it the result.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "agent.h"
#include "boxtext.h"
#include "mgmt_log.h"

std::atomic<bool> bExit{false};
KorOS::KorSyncLock g_bigLock;
KorOS::KorEvent disconnectedEvent(true, true);
int handle = 0;
IIPCamXObject* pObject = nullptr;
uint32_t g_conn_timeout = 10;

pfnIPCamXConnectCMS mod_pfn_IPCamXConnectCMS = nullptr;
pfnIPCamXDisconnect mod_pfn_IPCamXDisconnect = nullptr;
pfnIPCamXConnect mod_pfn_IPCamXConnect = nullptr;

namespace {

// Keeps the object of a live connection alive for ShutServerLink: the
// connection thread holds it while it gives a connection up, main while it
// shuts the link's sockets. Never taken while g_bigLock is held: the shut
// waits for camwire's status thread, which may wait for g_bigLock.
KorOS::KorSyncLock g_linkLock;
IIPCamXObject* g_linkObject = nullptr;

constexpr long kStepMs = 100;
constexpr long kBackOffMs = 5000;
constexpr unsigned long kLoginWaitStepMs = 200;
constexpr uint32_t kRecvTimeOutMs = 60000;

long MonotonicMs() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sleeps 5 s in steps of at most 100 ms, stopping early when bExit is set;
// the end is taken from the monotonic clock, so the steps' delays do not
// add up.
void BackOff() {
  const long end = MonotonicMs() + kBackOffMs;
  for (long left = kBackOffMs; left > 0 && !bExit.load(); left = end - MonotonicMs())
    usleep(static_cast<useconds_t>((left < kStepMs ? left : kStepMs) * 1000));
}

// The first IPv4 address of a host name as dotted text.
bool Resolve(const std::string& name, char* out, size_t out_size) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* res = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
  bool found = false;
  for (addrinfo* a = res; a != nullptr && !found; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    found = inet_ntop(AF_INET, &in->sin_addr, out, static_cast<socklen_t>(out_size)) != nullptr;
  }
  freeaddrinfo(res);
  return found;
}

// Gives up the current connection, if there is one: handle and pObject are
// cleared under g_bigLock, the handle is disconnected after it is released.
// True when there was one.
bool DropConnection() {
  g_bigLock.Lock();
  const int old = handle;
  handle = 0;
  pObject = nullptr;
  if (old == 0) {
    g_bigLock.Unlock();
    return false;
  }
  MLOG("\t Force closing connection");
  g_bigLock.Unlock();
  KorOS::KorAutoLock guard(&g_linkLock);
  g_linkObject = nullptr;
  mod_pfn_IPCamXDisconnect(old);
  return true;
}

}  // namespace

bool MyConnCallback::LoginResult(int nResult, int, IIPCamXObject*, IIPCAM_INFO*) {
  m_nResult.store(nResult);
  m_pEvent->SetEvent();
  return true;
}

IIPCamXCmsConnection* ConnectedCms() {
  if (pObject == nullptr || pObject->m_pConnCtrl == nullptr) return nullptr;
  return IIPCamXCmsConnection::GetIIPCamXCmsConnection(pObject->m_pConnCtrl);
}

void SendSimpleSta(CMS_IPC_STA code) {
  CMS_MSG_BLOCK_STA sta;
  sta.sta_type = code;
  SendStaMsg(sta);
}

void ShutServerLink() {
  KorOS::KorAutoLock guard(&g_linkLock);
  if (g_linkObject != nullptr && g_linkObject->m_pConnCtrl != nullptr) {
    MLOG("Shutting the server connection");
    g_linkObject->m_pConnCtrl->Disconnect(nullptr);
  }
}

void* ReconnectThreadProc(void* param) {
  RECONNECT_ARG* arg = static_cast<RECONNECT_ARG*>(param);
  MLOG("Reconnect Thread Start. IP=%s port=%d", arg->ip.c_str(), arg->port);
  KorOS::KorEvent loginEvent(true, false);
  MyConnCallback connCallback(&loginEvent);
  MyIPCamXObjectCallback objCallback;
  g_bigLock.Lock();
  pObject = nullptr;
  g_bigLock.Unlock();

  while (!bExit.load()) {
    disconnectedEvent.Wait();
    MLOG("Detect disconnected event. Starting reconnect...");
    if (DropConnection()) SendSimpleSta(CMS_IPC_STA_CMS_DISCONNECTED);
    if (bExit.load()) break;

    g_downloadTaskLock.Lock();
    CleanupDownloadTask();
    g_downloadTaskLock.Unlock();

    char address[INET_ADDRSTRLEN] = {};
    if (!Resolve(arg->ip, address, sizeof address)) {
      MLOG("\tDNS Failed. %s", arg->ip.c_str());
      CMS_MSG_BLOCK_STA sta;
      sta.sta_type = CMS_IPC_STA_CONNECT_CMS_FAIL;
      sta.u.conn_cms_fail_data.type = CONN_FAIL_DNS_ERROR;
      SendStaMsg(sta);
      BackOff();
      continue;
    }
    MLOG("\tDNS Success. %s->%s", arg->ip.c_str(), address);

    MLOG("Start reconnect proc 2...");
    CONNECT_INFO info;
    boxtext::copy_text(info.szIpAddress, address);
    info.wCmdPort = arg->port;
    std::memset(info.szUsrName, 0, sizeof info.szUsrName);
    std::memset(info.szPasswd, 0, sizeof info.szPasswd);
    info.ulConnectTimeOut = g_conn_timeout;
    info.ulRecvTimeOut = kRecvTimeOutMs;
    MLOG("\tConnect time-out %u s", g_conn_timeout);

    uint8_t mac[8];
    CmsIpcReadMac("eth0", mac, sizeof mac);
    std::printf("MacAddress: ");
    for (int i = 0; i < 6; ++i) std::printf("%x", mac[i]);
    std::printf("\n");

    MLOG("\t Try Connect...");
    loginEvent.ResetEvent();
    connCallback.m_nResult.store(1);
    IIPCamXObject* obj = nullptr;
    int h = 0;
    try {
      h = mod_pfn_IPCamXConnectCMS(info, arg->dev_type, arg->fw_ver, mac, &connCallback, &obj);
    } catch (const std::exception& e) {
      MLOG("\tconnect refused by the library: %s", e.what());
      h = 0;
    }
    if (h != 0) {
      while (!loginEvent.Wait(kLoginWaitStepMs)) {
        if (bExit.load()) {
          MLOG("Detect USR1... Force stopping connecting");
          break;
        }
      }
    }

    const int result = connCallback.m_nResult.load();
    if (h == 0 || result != 0) {
      MLOG("\tconnec to CMS Server Failed. Err:%d", result);
      if (h != 0) mod_pfn_IPCamXDisconnect(h);
      if (bExit.load()) break;
      BackOff();
      continue;
    }

    MLOG("\tconnec to CMS Server Success");
    g_linkLock.Lock();
    g_linkObject = obj;
    g_linkLock.Unlock();
    g_bigLock.Lock();
    handle = h;
    pObject = obj;
    obj->RegCallback(&objCallback);
    disconnectedEvent.ResetEvent();
    g_bigLock.Unlock();
    SendSimpleSta(CMS_IPC_STA_CMS_CONNECTED);
  }

  if (DropConnection()) {
    MLOG("Send CMS_IPC_STA_CMS_DISCONNECTED to Device");
    SendSimpleSta(CMS_IPC_STA_CMS_DISCONNECTED);
  }
  MLOG("Closing All Download Task....");
  g_downloadTaskLock.Lock();
  CleanupDownloadTask();
  g_downloadTaskLock.Unlock();
  MLOG("Exit Reconnect Thread");
  delete arg;
  return nullptr;
}
