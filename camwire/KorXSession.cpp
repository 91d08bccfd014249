// The session side of a link: tear-down, the status and data threads and
// the streaming commands.
//
// Not built yet (they log and fail or do nothing): the status thread's
// message loop with its keep-alive answers and link-lost event, the data
// connection with its thread, the streaming commands and Extend. Disconnect
// and the destructor are complete: a connect in progress is cancelled and
// every socket is released.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "os_comm/debug_linux.h"

#define KLOG(...) _PrintString("MGMT_AGENT", __func__, __VA_ARGS__)

namespace {
constexpr useconds_t kDisconnectRoundUs = 100 * 1000;
constexpr int kDisconnectRounds = 100;

void ShutdownIfOpen(int s) {
  if (s != -1) shutdown(s, SHUT_RDWR);
}
}  // namespace

KorXConnection::~KorXConnection() {
  Disconnect(nullptr);
  // Thread objects left by a link that ended without a disconnect.
  for (KorOS::KorThread** t : {&m_pStaThread, &m_pDataThread}) {
    if (*t != nullptr) {
      (*t)->Join();
      delete *t;
      *t = nullptr;
    }
  }
  if (m_connExitSocket != -1) {
    shutdown(m_connExitSocket, SHUT_RDWR);
    close(m_connExitSocket);
    m_connExitSocket = -1;
  }
}

bool KorXConnection::Disconnect(void*) {
  KLOG("Start...");
  for (int round = 1;; ++round) {
    m_syncLock.Lock();
    const STATE state = m_curState;
    if (state == STATE_DISCONNECTED) {
      KLOG("Already disconnected.");
      m_syncLock.Unlock();
      return true;
    }
    if (state == STATE_CONNECTED) break;  // leave the loop holding the lock
    if (state == STATE_DISCONNECTING) {
      KLOG("Another thread disconnecting now...");
    } else {
      // A connect is in progress on another thread, which owns its sockets:
      // wake its connect wait through the exit socket and make its pending
      // receive fail; it then closes its sockets and reports failure.
      KLOG("current connecting now. Send 'Exit' to Internal Socket");
      m_bAbortConnect = true;
      const char zero = 0;
      sendto(m_connExitSocket, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&m_connExitSocketAddr),
             sizeof(m_connExitSocketAddr));
      ShutdownIfOpen(m_cmdSocket);
      ShutdownIfOpen(m_staSocket);
    }
    m_syncLock.Unlock();
    usleep(kDisconnectRoundUs);
    if (round >= kDisconnectRounds) {
      KLOG("retry count over 10 sec");
      return false;
    }
  }

  KLOG("\t 1.Set state to DISCONNECTING");
  m_curState = STATE_DISCONNECTING;
  KLOG("\t 2.Shutdown all sockets");
  ShutdownIfOpen(m_staSocket);
  ShutdownIfOpen(m_cmdSocket);
  ShutdownIfOpen(m_dataSocket);

  KLOG("\t 3.Waiting STA thread exit");
  for (KorOS::KorThread** slot : {&m_pStaThread, &m_pDataThread}) {
    if (slot == &m_pDataThread) KLOG("\t 4.Waiting DATA thread exit");
    KorOS::KorThread* t = *slot;
    if (t == nullptr) continue;
    m_syncLock.Unlock();
    t->Join();
    m_syncLock.Lock();
    if (*slot == t) *slot = nullptr;
    delete t;
  }
  m_syncLock.Unlock();

  // A command still running on another thread holds the command connection;
  // its receive fails on the shut-down socket, and only then may the
  // sockets be closed (their numbers would otherwise be reused under it).
  KorOS::KorAutoLock io(&m_ioLock);
  KorOS::KorAutoLock guard(&m_syncLock);
  KLOG("\t 5.Closing all sockets");
  _CloseSocketLocked(m_staSocket);
  _CloseSocketLocked(m_cmdSocket);
  _CloseSocketLocked(m_dataSocket);
  KorXResetDeviceInfo(m_devInfo);
  m_bOutOfStep = false;
  m_curState = STATE_DISCONNECTED;
  KLOG("\t 6.Successfully disconnect.");
  return true;
}

// The status thread does not read the status connection yet: no message,
// keep-alive or link-lost event is delivered. It ends at once; Disconnect
// joins it as it will join the full thread.
void* KorXConnection::_StaThreadProc(void* param) {
  (void)param;
  _PrintString("MGMT_AGENT", "_StaThreadProc", "status messages are not read in this build");
  return nullptr;
}

void* KorXConnection::_DataThreadProc(void* param) {
  (void)param;
  _PrintString("MGMT_AGENT", "_DataThreadProc", "stream data is not read in this build");
  return nullptr;
}

U32 KorXConnection::StartStreaming(U32, U32 camIndexZero) {
  KLOG("video of camera %u not available in this build", camIndexZero + 1);
  return IPCAMX_ERR_NOT_SUPPORT;
}

U32 KorXConnection::StopStreaming() {
  KLOG("video not available in this build");
  return IPCAMX_ERR_NOT_SUPPORT;
}

U32 KorXConnection::ChangeVideoStream(U16 streamIndexZero) {
  KLOG("stream %u not available in this build", streamIndexZero);
  return IPCAMX_ERR_NOT_SUPPORT;
}

U32 KorXConnection::EnableAudioStreaming(U32 camIndexZero) {
  KLOG("audio of camera %u not available in this build", camIndexZero + 1);
  return IPCAMX_ERR_NOT_SUPPORT;
}

U32 KorXConnection::DisableAudioStreaming() {
  KLOG("audio not available in this build");
  return IPCAMX_ERR_NOT_SUPPORT;
}

bool KorXConnection::Extend(int nExtendType, void*, void*) {
  KLOG("extend command(%d) not available in this build", nExtendType);
  return false;
}
