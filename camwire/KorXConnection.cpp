/*
 * Opens and logs in a link's TCP connections, then runs requests and replies on the command
 * connection. Connect claims the link through _BeginConnect, opens both sockets before logging in
 * on either, and finishes under m_syncLock: _EndConnectLocked closes everything on failure,
 * _StoreLinkLocked records a success. After that, a query describes its request and reply in a
 * korx::Exchange and passes it to _Command, which sends it only while the link is up. The
 * handshake calls korx::RunExchange directly, because _Command refuses a link that is not yet
 * connected. Where both locks are needed, m_ioLock comes first.
 */
#include "KorXConnection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "KorXObject.h"
#include "blowfish.h"
#include "korx_socket.h"
#include "os_comm/debug_linux.h"

#include "boxtext.h"

using korx::kSyncCommand;
using korx::kSyncReply;
using korx::MakeHeader;

// Logs under the enclosing function's own name. Helpers that take a `func` argument call
// _PrintString directly, so that the line carries their caller's name instead.
#define KLOG(...) _PrintString("MGMT_AGENT", __func__, __VA_ARGS__)

// The record is cleared bytewise, so _DeviceInfo must stay a plain struct without constructors or
// owning members. The index is then set to -1 because 0 is a usable camera index.
void KorXResetDeviceInfo(_DeviceInfo& info) {
  std::memset(&info, 0, sizeof(info));
  info.camIndexZero = -1;
}

// Returns only with all `n` bytes filled; otherwise it throws, so a caller never goes on with a
// partly random key.
void KorXRandomBytes(U8* key, size_t n) {
  size_t got = 0;
  int failures = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than asked for. If 100 of 256 arrive, the next call asks
    // for the remaining 156 at key + 100.
    ssize_t r = getrandom(key + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    // Interruptions are counted over the whole call, not in a row: the first 99 are retried and
    // the 100th falls through to the throw. Another error, or a return of 0, throws at once.
    if (r < 0 && (errno == EINTR || errno == EAGAIN) && ++failures < 100) continue;
    _PrintString("MGMT_AGENT", "KorXRandomBytes", "Can't read the system's random source");
    throw std::runtime_error("Can't read the system's random source");
  }
}

// ------------------------------------------------------------ construction --
KorXConnection::KorXConnection(KorXObject* pObject)
    : m_pStaThread(nullptr), m_pDataThread(nullptr), m_cmdSocket(-1), m_staSocket(-1), m_dataSocket(-1),
      m_dataSocketOpening(-1), m_connExitSocket(-1), m_connExitSocketAddr(), m_curState(STATE_DISCONNECTED), m_pObject(pObject),
      m_bRecvingVideoData(false), m_bRecvingAudioData(false), m_streamingVideoCamIndexZero(-1),
      m_streamingAudioCamIndexZero(-1), m_clientKey(), m_bAbortConnect(false), m_bRefuseConnect(false),
      m_bOutOfStep(false), m_disconnectsRunning(0) {
  // The sockets start at -1, which the close and shutdown helpers read as "not open"; the device
  // record gets its unset state here.
  KorXResetDeviceInfo(m_devInfo);
  // A datagram socket bound to loopback serves as the wake-up for a waiting connect: one byte sent
  // to it makes the poll in _OpenTcp return.
  m_connExitSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_connExitSocket < 0) {
    KLOG("Can't create internal exit socket");
    throw std::runtime_error("Can't create internal exit socket");
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, so several links can exist in one process.
  // getsockname then reads the chosen address back into m_connExitSocketAddr, which a sender
  // needs.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (bind(m_connExitSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(m_connExitSocket, reinterpret_cast<sockaddr*>(&m_connExitSocketAddr), &len) != 0) {
    // Closed by hand, because the destructor does not run for an object whose constructor throws.
    close(m_connExitSocket);
    m_connExitSocket = -1;
    KLOG("Can't bind internal exit socket");
    throw std::runtime_error("Can't bind internal exit socket");
  }
  // `true` has to mean non-blocking here: _DrainExitSocket reads until recv finds nothing, and on
  // a blocking socket it would hang on the empty queue.
  _SetSocketBlockingMode(m_connExitSocket, true);
  _RefreshClientKey();
}

// Replaces only the local copy, all 256 bytes. The device learns the new key when
// _VsUpdateClientKey sends it, so on a live link the two sides differ until then.
void KorXConnection::_RefreshClientKey() { KorXRandomBytes(m_clientKey, sizeof(m_clientKey)); }

// Only sets the flag that _BeginConnect tests; a connect already past that test is not stopped by
// it. _BeginConnect resets the abort and out-of-step flags but leaves this one set.
void KorXConnection::RefuseConnect() {
  KorOS::KorAutoLock guard(&m_syncLock);
  m_bRefuseConnect = true;
}

STATE KorXConnection::GetState() {
  KorOS::KorAutoLock guard(&m_syncLock);
  return m_curState;
}

// Returns a copy taken under the lock, so the fields belong together, but it does not follow later
// changes. The copy includes the user name and password in clear.
_DeviceInfo KorXConnection::GetDeviceInfo() {
  KorOS::KorAutoLock guard(&m_syncLock);
  return m_devInfo;
}

void KorXConnection::_DrainExitSocket() {
  char byte;
  while (recv(m_connExitSocket, &byte, 1, 0) > 0) {
  }
}

// The caller holds m_syncLock. The shutdown comes before the close so that a peer or a thread
// blocked on the socket sees the end of the connection; the -1 makes a second call do nothing and
// keeps a reused descriptor number from being closed by mistake.
void KorXConnection::_CloseSocketLocked(int& s) {
  if (s == -1) return;
  shutdown(s, SHUT_RDWR);
  close(s);
  s = -1;
}

// ---------------------------------------------------------- opening a link --
U32 KorXConnection::_OpenTcp(const char* func, const char* pIP, U16 port, U32 conn_timeout, U32 recv_timeout,
                             U32 send_timeout, int& outSocket) {
  // Stays -1 on every failure path, where the socket has been closed here; on success the caller
  // owns the descriptor.
  outSocket = -1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    _PrintString("MGMT_AGENT", func, "Create socket failed");
    return IPCAMX_ERR_CONNECTION;
  }
  // Non-blocking for the connect only, so that the wait can be bounded by conn_timeout and cut
  // short through the exit socket.
  _SetSocketBlockingMode(s, true);

  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // The address is a dotted IPv4 text: no name look-up here.
  if (pIP == nullptr || inet_pton(AF_INET, pIP, &addr.sin_addr) != 1) {
    close(s);
    _PrintString("MGMT_AGENT", func, "connect error");
    return IPCAMX_ERR_CONNECTION;
  }
  _PrintString("MGMT_AGENT", func, "Begin Connect...socket %d", s);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect that needs time. A connect that
    // succeeds at once skips the wait below.
    if (errno != EINPROGRESS) {
      shutdown(s, SHUT_RDWR);
      close(s);
      _PrintString("MGMT_AGENT", func, "connect error");
      return IPCAMX_ERR_CONNECTION;
    }
    // Wait for the connect, or for a disconnect's byte on the exit socket.
    const DWORD start = GetTickCount();
    for (;;) {
      // The time left is worked out afresh on each round from the one start tick, so interruptions
      // do not lengthen the wait. With a conn_timeout of 5000 and a signal after 1200 ms, the next
      // poll waits 3800 ms; once the time is used up it waits 0 and the poll's 0 result ends in
      // failure.
      const DWORD spent = GetTickCount() - start;
      const int left = spent >= conn_timeout ? 0 : static_cast<int>(conn_timeout - spent);
      pollfd fds[2] = {};
      fds[0].fd = s;
      fds[0].events = POLLOUT;
      fds[1].fd = m_connExitSocket;
      fds[1].events = POLLIN;
      const int rc = poll(fds, 2, left);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) {
        shutdown(s, SHUT_RDWR);
        close(s);
        _PrintString("MGMT_AGENT", func, "connect error");
        return IPCAMX_ERR_CONNECTION;
      }
      // Tested before the connect's own result, so a stop request wins even when the connection
      // completes in the same round. The byte is consumed so that it does not cancel a later
      // connect.
      if (fds[1].revents & POLLIN) {
        char byte;
        recv(m_connExitSocket, &byte, 1, 0);
        shutdown(s, SHUT_RDWR);
        close(s);
        _PrintString("MGMT_AGENT", func, "connect exit signal");
        return IPCAMX_ERR_CONNECTION;
      }
      // A failed non-blocking connect also makes the socket writable, so POLLOUT alone proves
      // nothing. SO_ERROR holds the real outcome, and 0 means connected.
      int err = 0;
      socklen_t elen = sizeof(err);
      if ((fds[0].revents & (POLLERR | POLLHUP)) ||
          getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &elen) != 0 || err != 0) {
        shutdown(s, SHUT_RDWR);
        close(s);
        _PrintString("MGMT_AGENT", func, "connect error");
        return IPCAMX_ERR_CONNECTION;
      }
      if (fds[0].revents & POLLOUT) break;
    }
  }
  // Back to blocking mode: from here on the exchanges rely on blocking reads and writes, bounded
  // by the two timeouts set below.
  _SetSocketBlockingMode(s, false);
  _PrintString("MGMT_AGENT", func, "End Connect...");
  _SetSocketRecvTimeout(s, recv_timeout);
  _SetSocketSendTimeout(s, send_timeout);
  outSocket = s;
  return ERR_OK;
}

// Only the address, port and timeouts matter at this stage; credentials and login type are used
// later by _CreateVsConnection1. The whole of `outInfo` is zeroed, camera index included, which
// does no harm because _StoreLinkLocked takes the index from its own parameter.
U32 KorXConnection::_CreateVsConnection0(const char* pIP, U16 port, const char* /*pUser*/, const char* /*pPW*/,
                                         bool /*bSuperUser*/, U32 /*loginType*/, U32 conn_timeout,
                                         U32 recv_timeout, U32 send_timeout, U32 /*clientID*/, int& outSocket,
                                         _DeviceInfo& outInfo) {
  std::memset(&outInfo, 0, sizeof(outInfo));
  return _OpenTcp(__func__, pIP, port, conn_timeout, recv_timeout, send_timeout, outSocket);
}

// Must be the first read on a new connection: the greeting arrives unasked and would otherwise be
// taken for the reply to the first request. `devType` and `version` are written only on success.
U32 KorXConnection::_VsGetInitIdentify(int s, U32& devType, U32& version, const char* func) {
  korx::initially_identify_stru greet;
  // The device speaks first: nothing is sent.
  korx::Exchange ex(func, nullptr, 0, 0, &greet, sizeof(greet));
  ex.checks = korx::CHECK_SYNC;
  ex.recvFailed = "Recv SVR INIT_IDENTIFY failed";
  ex.badSync = "Invalid INIT_IDENTIFY: sync error";
  const U32 rc = korx::RunExchange(s, ex);
  if (rc != ERR_OK) return rc;
  devType = greet.dev_id;
  version = greet.version;
  return ERR_OK;
}

// Fetches the 16-byte server key. _VsLogin enciphers the credentials with it, and for the command
// connection it is kept as the link's key for the encrypted wrapper, so this has to run before the
// login.
U32 KorXConnection::_VsGetVersion(int s, U8 key[16], const char* func) {
  command_header_stru req;
  korx::rep_version_stru rep;
  korx::Exchange ex = korx::Command(func, req, korx::CMD_GET_VERSION, rep);
  ex.checks = korx::CHECK_SYNC | korx::CHECK_REP_ID;
  ex.repId = korx::CMD_GET_VERSION;
  ex.sendFailed = "Send CMD_GET_VERSION failed";
  ex.recvFailed = "Recv REP_GET_VERSION Failed";
  ex.badSync = ex.badRepId = "REP_GET_VERSION content invalid";
  const U32 rc = korx::RunExchange(s, ex);
  if (rc != ERR_OK) return rc;
  std::memcpy(key, rep.encry_key, 16);
  return ERR_OK;
}

U32 KorXConnection::_VsGetInitIdentifyAndVersion(int s, U32& devType, U32& version, U8 key[16]) {
  U32 rc = _VsGetInitIdentify(s, devType, version, __func__);
  if (rc != ERR_OK) return rc;
  return _VsGetVersion(s, key, __func__);
}

// `clientID` goes both ways. The command login sends the caller's 0 and receives the ID the device
// assigned; the status login sends that ID, which ties the second connection to the first, and
// leaves the variable as it is.
U32 KorXConnection::_VsLogin(int s, const U8 serverKey[16], const char* pUser, const char* pPW, U32 loginType,
                             bool bSuperUser, U32& clientID) {
  korx::cmd_login_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.req_super_user = bSuperUser ? 1 : 0;
  cmd.login_type = loginType;

  CBlowFish bf;
  bf.Initialize(serverKey, 16);
  char field[32];
  boxtext::copy_text(field, pUser);
  // Enciphers the full 32-byte field, four Blowfish blocks of 8 bytes, whatever the length of the
  // name. The same scratch field then takes the password and is wiped afterwards.
  bf.Encode(reinterpret_cast<const unsigned char*>(field), reinterpret_cast<unsigned char*>(cmd.u.username), 32);
  boxtext::copy_text(field, pPW);
  bf.Encode(reinterpret_cast<const unsigned char*>(field), reinterpret_cast<unsigned char*>(cmd.u.password), 32);
  std::memset(field, 0, sizeof(field));

  rep_result_stru rep;
  korx::Exchange ex = korx::Command(__func__, cmd, korx::CMD_LOGIN, rep);
  ex.clientId = clientID;
  ex.checks = korx::CHECK_SYNC | korx::CHECK_REP_ID | korx::RESULT_WORD;
  ex.repId = korx::CMD_LOGIN;
  ex.sendFailed = "Send CMD_LOGIN failed.";
  ex.recvFailed = "RECV LOGIN Result failed";
  ex.badSync = ex.badRepId = "Login Result Invalid Content";
  const U32 rc = korx::RunExchange(s, ex);
  // The request still carries the enciphered credentials, so it is wiped before the outcome is
  // looked at, on success and failure alike.
  std::memset(&cmd, 0, sizeof(cmd));
  // Separates the two kinds of failure: without an answer the exchange itself failed, while an
  // answer with an error means that the device refused the login.
  if (!ex.answered) return rc;
  if (rc != ERR_OK) {
    KLOG("Login Failed Error: %d", static_cast<int>(rc));
    return rc;
  }
  if (loginType == korx::LOGIN_TYPE_COMMAND) {
    KLOG("Login Success");
    clientID = rep.h.c_id;
  }
  return ERR_OK;
}

// Runs greeting, key and login in the order the protocol needs. `outInfo` is filled in only after
// the login succeeded, so a failed handshake leaves no key or ID in it.
U32 KorXConnection::_CreateVsConnection1(int s, const char* pUser, const char* pPW, bool bSuperUser,
                                         U32 loginType, U32& clientID, _DeviceInfo& outInfo) {
  U32 devType = 0;
  U32 version = 0;
  U8 key[16] = {};
  U32 rc = _VsGetInitIdentifyAndVersion(s, devType, version, key);
  if (rc != ERR_OK) return rc;
  rc = _VsLogin(s, key, pUser, pPW, loginType, bSuperUser, clientID);
  if (rc != ERR_OK) {
    KLOG("Login failed.Err: 0x%x", rc);
    return rc;
  }
  outInfo.device_type = devType;
  outInfo.vs_version = version;
  std::memcpy(outInfo.encryKey, key, sizeof(key));
  outInfo.clientID = clientID;
  return ERR_OK;
}

// The state test and the change to STATE_CONNECTING happen under one lock, so of two threads
// calling at once only one gets to connect.
bool KorXConnection::_BeginConnect(const char* func) {
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    if (m_curState != STATE_DISCONNECTED) {
      _PrintString("MGMT_AGENT", func, "Cur State is not disconnected");
      return false;
    }
    if (m_bRefuseConnect) {
      _PrintString("MGMT_AGENT", func, "Connection is being closed");
      return false;
    }
    m_curState = STATE_CONNECTING;
    m_bAbortConnect = false;
    m_bOutOfStep = false;
  }
  // An old exit request must not cancel this connect.
  _DrainExitSocket();
  return true;
}

// Stores the socket even when the answer is false, so that ownership passes to the member in both
// cases and _EndConnectLocked closes it. The connect itself must not close the descriptor after
// this call.
bool KorXConnection::_PublishSocket(int s, int& member) {
  KorOS::KorAutoLock guard(&m_syncLock);
  member = s;
  return !m_bAbortConnect;
}

// A disconnect that came after the last login step is caught here, turning an otherwise successful
// connect into a failure. An earlier failure text is kept, since it names the first step that went
// wrong.
bool KorXConnection::_EndConnectLocked(const char* func, const char* failure) {
  if (failure == nullptr && m_bAbortConnect) failure = "Connect stopped by a disconnect";
  if (failure == nullptr) return true;
  _PrintString("MGMT_AGENT", func, "%s", failure);
  _CloseSocketLocked(m_cmdSocket);
  _CloseSocketLocked(m_staSocket);
  m_curState = STATE_DISCONNECTED;
  return false;
}

// Copies field by field instead of assigning the whole record, because `cmdInfo` has no
// capabilities or codec list; those in m_devInfo are left alone and refreshed by the queries that
// follow. The state is set before the status thread starts, so the thread finds a connected link.
void KorXConnection::_StoreLinkLocked(const _DeviceInfo& cmdInfo, const char* pIP, U16 port, const char* pUser,
                                      const char* pPW, bool bSuperUser, int camIndexZero, U32 recv_timeout,
                                      U32 send_timeout, U32 conn_timeout) {
  m_devInfo.device_type = cmdInfo.device_type;
  m_devInfo.vs_version = cmdInfo.vs_version;
  std::memcpy(m_devInfo.encryKey, cmdInfo.encryKey, sizeof(m_devInfo.encryKey));
  m_devInfo.clientID = cmdInfo.clientID;
  boxtext::copy_text(m_devInfo.svrIP, pIP);
  m_devInfo.port = port;
  boxtext::copy_text(m_devInfo.user, pUser);
  boxtext::copy_text(m_devInfo.pw, pPW);
  m_devInfo.isSuperUser = bSuperUser;
  m_devInfo.camIndexZero = camIndexZero;
  m_devInfo.conn_timeout = conn_timeout;
  m_devInfo.recv_timeout = recv_timeout;
  m_devInfo.send_timeout = send_timeout;
  m_curState = STATE_CONNECTED;
  _StartStatusThreadLocked();
}

// A failing step only sets `failure` and skips the rest; all closing is left to _EndConnectLocked,
// which gives a single exit for errors and aborts.
int KorXConnection::Connect(const char* pIP, U16 port, const char* pUser, const char* pPW, U16 camIndexZero,
                            bool bSuperUser, U32 recv_timeout, U32 send_timeout, U32 conn_timeout) {
  if (!_BeginConnect(__func__)) return IPCAMX_CONNECT_FAIL;

  const char* failure = nullptr;
  _DeviceInfo cmdInfo;
  _DeviceInfo staInfo;
  KorXResetDeviceInfo(cmdInfo);
  KorXResetDeviceInfo(staInfo);
  int cmd = -1;
  int sta = -1;
  U32 clientID = 0;

  if (_CreateVsConnection0(pIP, port, pUser, pPW, bSuperUser, korx::LOGIN_TYPE_COMMAND, conn_timeout,
                           recv_timeout, send_timeout, 0, cmd, cmdInfo) != ERR_OK ||
      !_PublishSocket(cmd, m_cmdSocket)) {
    failure = "Create command connection failed";
  } else if (_CreateVsConnection0(pIP, port, pUser, pPW, bSuperUser, korx::LOGIN_TYPE_STATUS, conn_timeout,
                                  recv_timeout, send_timeout, 0, sta, staInfo) != ERR_OK ||
             !_PublishSocket(sta, m_staSocket)) {
    failure = "Create STA socket failed";
  } else {
    // Both connections carry short messages, which should go out at once and not wait to be
    // gathered into larger segments.
    _SetSocketTcpNoDelay(cmd, true);
    _SetSocketTcpNoDelay(sta, true);
    bool aborted;
    {
      // The abort test and the move to STATE_LOGINING share one lock, so a disconnect cannot slip
      // in between and have its own state change overwritten.
      KorOS::KorAutoLock guard(&m_syncLock);
      aborted = m_bAbortConnect;
      if (!aborted) m_curState = STATE_LOGINING;
    }
    if (aborted) {
      failure = "Connect stopped by a disconnect";
    } else if (_CreateVsConnection1(cmd, pUser, pPW, bSuperUser, korx::LOGIN_TYPE_COMMAND, clientID, cmdInfo) !=
               ERR_OK) {
      failure = "Command Login failed";
    } else if (_CreateVsConnection1(sta, pUser, pPW, bSuperUser, korx::LOGIN_TYPE_STATUS, clientID, staInfo) !=
               ERR_OK) {
      failure = "STA Login failed";
    }
  }

  // The queries after the login hold the command connection; a user sees
  // the link only once LoginResult has run.
  KorOS::KorAutoLock io(&m_ioLock);
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    if (!_EndConnectLocked(__func__, failure)) return IPCAMX_CONNECT_FAIL;
    _StoreLinkLocked(cmdInfo, pIP, port, pUser, pPW, bSuperUser, camIndexZero, recv_timeout, send_timeout,
                     conn_timeout);
  }
  DEVICE_CAPABILITIES2 cap;
  std::memset(&cap, 0, sizeof(cap));
  // A failed query does not fail the connect: the link stays up without fresh capabilities and no
  // client key is sent. The key goes only to devices that report support for encrypted commands.
  if (_VsQueryCapa2(cap) == ERR_OK) {
    {
      KorOS::KorAutoLock guard(&m_syncLock);
      m_devInfo.cap2 = cap;
    }
    if (cap.support_encrypt_command) _VsUpdateClientKey();
  }
  return IPCAMX_LOGIN_OK;
}

// The caller holds m_syncLock, which together with the null test keeps a link from getting two
// status threads. If Run throws, the pointer is reset so that it never names a thread that did not
// start.
void KorXConnection::_StartStatusThreadLocked() {
  if (m_pStaThread != nullptr) return;
  m_pStaThread = new KorOS::KorThread();
  try {
    m_pStaThread->Run(&KorXConnection::_StaThreadProc, this);
  } catch (...) {
    delete m_pStaThread;
    m_pStaThread = nullptr;
    throw;
  }
}


// ------------------------------------------------------- the exchange step --
bool KorXConnection::_LinkUpLocked() {
  return m_curState == STATE_CONNECTED && !m_bOutOfStep && m_cmdSocket != -1;
}

// The answer is out of date as soon as the lock is released. Callers hold m_ioLock around it,
// which keeps the command socket from being closed before their exchange.
bool KorXConnection::_LinkUp() {
  KorOS::KorAutoLock guard(&m_syncLock);
  return _LinkUpLocked();
}

// Once a reply was not read whole, the next bytes on the stream could be taken for the answer to
// another request, so the link cannot be used again. The sockets are shut down but not closed:
// blocked threads wake up, while the descriptor numbers stay reserved until the owner closes them.
void KorXConnection::_MarkOutOfStep(const char* func) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (m_bOutOfStep) return;
  m_bOutOfStep = true;
  _PrintString("MGMT_AGENT", func, "Command connection out of step: the link's sockets are shut down");
  for (int s : {m_cmdSocket, m_staSocket, m_dataSocket, m_dataSocketOpening}) {
    if (s != -1) shutdown(s, SHUT_RDWR);
  }
}

// Entry point for commands on a connected link. It fills in the client ID itself, so callers need
// not set it in the exchange.
U32 KorXConnection::_Command(korx::Exchange& ex) {
  KorOS::KorAutoLock io(&m_ioLock);
  int s;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    if (!_LinkUpLocked()) return IPCAMX_ERR_CONNECTION;
    // The socket is closed only under m_ioLock, which this thread holds.
    s = m_cmdSocket;
    ex.clientId = m_devInfo.clientID;
  }
  const U32 rc = korx::RunExchange(s, ex);
  // Tested apart from `rc`: a refusal that was read completely is an error too, but it leaves the
  // connection usable.
  if (ex.outOfStep) _MarkOutOfStep(ex.func);
  return rc;
}

// ----------------------------------------------------------------- queries --
U32 KorXConnection::_VsQueryCapa2(DEVICE_CAPABILITIES2& cap) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  command_header_stru req;
  std::unique_ptr<korx::rep_query_capabilities2_stru> rep(new korx::rep_query_capabilities2_stru);
  korx::Exchange ex = korx::Command(__func__, req, korx::CMD_QUERY_CAPABILITIES2, *rep);
  U32 rc = _Command(ex);
  if (rc != ERR_OK) return rc;
  cap = rep->cap;
  // Without codec support the capabilities are the whole answer, and the stored codec list is not
  // touched.
  if (cap.support_change_codec == 0 || !cap.support_codec_detail3) return ERR_OK;

  // The stream list and each stream's codecs, kept for the link.
  IPCAMX_STREAM_CODEC_INFO info;
  std::memset(&info, 0, sizeof(info));
  const U32 cam = static_cast<U32>(m_devInfo.camIndexZero);
  korx::cmd_get_stream_codec_info_stru sreq;
  std::memset(&sreq, 0, sizeof(sreq));
  sreq.camera_no = cam;
  korx::rep_get_stream_codec_info_stru srep;
  korx::Exchange sex = korx::Command(__func__, sreq, korx::CMD_GET_STREAM_CODEC_INFO, srep);
  rc = _Command(sex);
  if (rc == ERR_OK) {
    // The counts come from the device: at most 8 streams of at most 6
    // codecs fit the record, and the record keeps the counts it holds.
    const int streams = std::min<int>(srep.stream.stream_total, 8);
    info.streamCount = static_cast<U8>(streams);
    for (int i = 0; i < streams && rc == ERR_OK; ++i) {
      korx::cmd_get_codec_details_2_stru dreq;
      std::memset(&dreq, 0, sizeof(dreq));
      dreq.camera_no = cam;
      dreq.stream_no = static_cast<U32>(i);
      korx::rep_get_codec_details_2_stru drep;
      korx::Exchange dex = korx::Command(__func__, dreq, korx::CMD_GET_CODEC_DETAILS_2, drep);
      rc = _Command(dex);
      if (rc != ERR_OK) break;
      const int codecs = static_cast<int>(std::min<U32>(drep.codec_total, 6));
      info.codecCount[i] = static_cast<U8>(codecs);
      std::memcpy(info.codecInfo[i], drep.codec_data, sizeof(codec_type_resolution_stru) * codecs);
    }
  }
  // Also reached after a failure: the record then holds the streams read so far and zeros for the
  // rest, replacing the previous list.
  KorOS::KorAutoLock guard(&m_syncLock);
  m_devInfo.steamCodecSetting = info;
  return rc;
}

// `perm` is written only on success, so the caller's record survives a failed query unchanged.
U32 KorXConnection::_VsGetPermission(ACCESS_PERMISSION2& perm) {
  command_header_stru req;
  korx::rep_get_access_permission2_stru rep;
  korx::Exchange ex = korx::Command(__func__, req, korx::CMD_GET_ACCESS_PERMISSION2, rep);
  ex.checks = korx::CHECK_SYNC | korx::CHECK_REP_ID;
  ex.repId = korx::CMD_GET_ACCESS_PERMISSION2;
  ex.recvFailed = "Recv repPermission failed";
  const U32 rc = _Command(ex);
  if (rc == ERR_OK) perm = rep.permission;
  return rc;
}

bool KorXConnection::GetIPCamInfo(void*) { return false; }

bool KorXConnection::GetIPCamInfo(DEVICE_CAPABILITIES2& cap, void*) { return _VsQueryCapa2(cap) == ERR_OK; }

bool KorXConnection::GetAccessPermission(void*) { return false; }

bool KorXConnection::GetAccessPermission(ACCESS_PERMISSION2& perm, void*) {
  return _VsGetPermission(perm) == ERR_OK;
}

// Sends nothing and succeeds on a dead link as well, so its result says nothing about the
// connection.
bool KorXConnection::KeepALive(void*) { return true; }

// The answers are fixed in the code and do not depend on the device or the link's state; what a
// device reports about itself comes from _VsQueryCapa2.
bool KorXConnection::GetSupportFunction(DEVICE_SUPPORT& support, void*) {
  support.bVideoStream = true;
  support.bVideoRaw = false;
  support.bAudioStream = true;
  support.bIOCtrl = false;
  support.bPTZCtrl = true;
  support.bNetworkCtrl = false;
  support.bUserAcountMgr = false;
  support.bMotionCtrl = false;
  return true;
}

bool KorXConnection::GetIPCamAttrAdj(U32& value, int, void*) {
  value = 0;
  return true;
}

// m_ioLock is taken before the camera index is read, so the index and the exchange belong to the
// same connection. `dome` changes only on success.
U32 KorXConnection::GetDomeInfo(DOME_INFO& dome) {
  KLOG("Start...");
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  korx::cmd_get_dome_data_stru req;
  req.dome_no = static_cast<U32>(m_devInfo.camIndexZero);
  korx::rep_get_dome_data_stru rep;
  korx::Exchange ex = korx::Command(__func__, req, korx::CMD_GET_DOME_DATA, rep);
  ex.sendFailed = "Sending CMD_GET_DOME failed";
  ex.recvFailed = "Recving REP_GET_DOME failed";
  const U32 rc = _Command(ex);
  if (rc != ERR_OK) return rc;
  dome = rep.dome;
  KLOG("End...");
  return ERR_OK;
}

// The link is tested before the arguments, so a bad length on a dead link gives the connection
// error. A length of 0 is accepted and sends the fixed part alone.
U32 KorXConnection::SendRS485Cmd(const U8* data, int n) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  // The command is built in a 256-byte buffer: at most 236 data bytes.
  if (n < 0 || n > korx::kMaxRS485Data || (n > 0 && data == nullptr)) return IPCAMX_ERR_OUT_OF_RANGE;
  korx::cmd_output_rs485_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.rs485_no = static_cast<U32>(m_devInfo.camIndexZero);
  if (n > 0) std::memcpy(cmd.data, data, static_cast<size_t>(n));
  rep_result_stru rep;
  // Only the used part of the record is sent: the 20 fixed bytes plus the data, so 5 data bytes
  // make a message of 25.
  korx::Exchange ex(__func__, &cmd, 20 + static_cast<U32>(n), korx::CMD_OUTPUT_RS485, &rep, sizeof(rep));
  // The reply's error word is not the pass-through's result.
  return _Command(ex);
}

// ---------------------------------------------------------- variable replies --
void KorXConnection::_VsRepSpec(korx::Exchange& ex, korx::ReplyTail& tail, void* buffer, U32 bufferSize) {
  ex.reply = buffer;
  ex.replySize = sizeof(reply_header_stru);
  ex.tail = &tail;
  tail.minSize = sizeof(reply_header_stru);
  tail.maxSize = bufferSize;
  tail.room = static_cast<U8*>(buffer) + sizeof(reply_header_stru);
  tail.roomSize = bufferSize - static_cast<U32>(sizeof(reply_header_stru));
  tail.tooSmall = "Invalid REP_HEADER Size!";
  tail.tooLarge = "RepSize over buffer";
}

U32 KorXConnection::_VsRepRecv(int s, void* buffer, U32 bufferSize) {
  // Guards the subtraction in _VsRepSpec.
  if (bufferSize < sizeof(reply_header_stru)) return IPCAMX_ERR_CONNECTION;
  korx::Exchange ex;
  korx::ReplyTail tail;
  ex.func = __func__;
  _VsRepSpec(ex, tail, buffer, bufferSize);
  // The header goes to a scratch record first: a refused reply leaves the
  // caller's buffer untouched.
  reply_header_stru h;
  ex.reply = &h;
  const U32 rc = korx::RunExchange(s, ex);
  if (rc != ERR_OK) return rc;
  std::memcpy(buffer, &h, sizeof(h));
  // A reply of a header alone counts as an error for callers that expect data, although its header
  // has been copied to the buffer by then.
  if (tail.size == sizeof(h)) {
    KLOG("Only recved REP_HEADER!");
    return IPCAMX_ERR_CONNECTION;
  }
  return ERR_OK;
}

// The reply's body is allocated during the exchange and handed to the caller, who frees it with
// std::free. Both outputs are cleared first, so a failure leaves null and 0.
U32 KorXConnection::_VsGetHostDetailInfo(U8** outData, U32* outLength) {
  *outData = nullptr;
  *outLength = 0;
  command_header_stru req;
  reply_header_stru h;
  korx::ReplyTail tail;
  tail.minSize = sizeof(h);
  tail.maxSize = korx::kMaxReplySize + static_cast<U32>(sizeof(h));
  tail.allocate = true;
  tail.tooSmall = tail.tooLarge = "Reply size %u out of range";
  korx::Exchange ex = korx::Command(__func__, req, korx::CMD_GET_HOST_DETAIL_INFO, h);
  ex.tail = &tail;
  const U32 rc = _Command(ex);
  if (rc != ERR_OK) return rc;
  *outData = tail.data;
  *outLength = tail.length;
  return ERR_OK;
}

// Answers from the list kept by _VsQueryCapa2 without asking the device, so changes made on the
// device since that query do not show.
U32 KorXConnection::_VsGetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (!m_devInfo.cap2.support_codec_detail3) return IPCAMX_ERR_NOT_SUPPORT;
  info = m_devInfo.steamCodecSetting;
  return ERR_OK;
}

// -------------------------------------------------------- encrypted wrapper --
void KorXConnection::_VsWrapEncryptCommand(std::vector<U8>& wire, const void* payload, U32 length, U32 mask) {
  const U32 n = CBlowFish::GetOutputLength(length);
  const U32 total = static_cast<U32>(sizeof(korx::cmd_send_encrypt_stru)) + n;
  // Zero-filling first gives the padding a fixed content: a 13-byte payload is enciphered as 16
  // bytes, the last three of them zero.
  wire.assign(total, 0);
  korx::cmd_send_encrypt_stru head;
  std::memset(&head, 0, sizeof(head));
  head.h = MakeHeader(korx::CMD_SEND_ENCRYPT, total, m_devInfo.clientID);
  head.dwEncpType = mask;
  std::memcpy(wire.data(), &head, sizeof(head));
  U8* body = wire.data() + sizeof(head);
  if (length > 0) std::memcpy(body, payload, length);
  // The order matters when both bits are set: the client key is applied first and the server key
  // on top of it, so the receiver must remove them in reverse. With neither bit the payload
  // travels in clear.
  if (mask & korx::ENCP_USE_CLIENT_KEY) {
    CBlowFish clientBf;
    clientBf.Initialize(m_clientKey, sizeof(m_clientKey));
    clientBf.Encode(body, body, n);
  }
  if (mask & korx::ENCP_USE_SERVER_KEY) {
    CBlowFish serverBf;
    serverBf.Initialize(m_devInfo.encryKey, 16);
    serverBf.Encode(body, body, n);
  }
}

U32 KorXConnection::_VsEncryptCommand(const void* payload, U32 length, U32 mask, U8** outData, U32* outLength,
                                      korx::Exchange* exchanged) {
  *outData = nullptr;
  *outLength = 0;
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  std::vector<U8> wire;
  _VsWrapEncryptCommand(wire, payload, length, mask);

  korx::rep_send_encrypt_stru_stru rep;
  korx::ReplyTail tail;
  tail.maxSize = korx::kMaxReplySize + static_cast<U32>(sizeof(rep));
  tail.allocate = true;
  tail.tooLarge = "Response size %u over limit";
  tail.recvFailed = "Recv payload data fail. errno = %d";
  // The wrapper's header is already in place (it is enciphered with).
  korx::Exchange ex("_VsRecvEncryptResponse", wire.data(), static_cast<U32>(wire.size()), 0, &rep, sizeof(rep));
  ex.tail = &tail;
  ex.checks = korx::CHECK_SYNC_EITHER | korx::CHECK_REP_ID | korx::RESULT_WORD;
  ex.repId = korx::CMD_SEND_ENCRYPT;
  ex.sendFailed = "Send to device fail. errno = %d";
  ex.recvFailed = "Recv response fail. errno = %d";
  ex.badSync = "Header sync is invalid";
  ex.badRepId = "Header rep id is invalid";
  const U32 rc = _Command(ex);
  // The copy still points to this call's local reply and tail, so after the return only its plain
  // values, such as `answered`, may be used.
  if (exchanged != nullptr) *exchanged = ex;
  // The buffer holds the payload, in clear when no cipher was chosen, so it is wiped before its
  // memory is released.
  std::fill(wire.begin(), wire.end(), 0);
  if (rc != ERR_OK) {
    // A refused answer's payload has been read, so the next reply starts
    // where it should.
    if (ex.answered) KLOG("Header error value isn't ERR_OK. error = 0x%X", rc);
    if (tail.data != nullptr) {
      std::memset(tail.data, 0, tail.length);
      std::free(tail.data);
    }
    return rc;
  }
  // Success without a payload: the outputs stay null and 0, so callers must test the pointer
  // before using it.
  if (tail.data == nullptr) return ERR_OK;
  const U32 n = tail.length;
  // Deciphering works on whole blocks, so 13 received bytes are processed as 16 and the allocation
  // must have room for them. The caller still gets the true length of 13.
  const U32 blocks = CBlowFish::GetOutputLength(n);
  // The reply's own mask decides which keys apply, not the mask of the request. The server key
  // comes off first, the reverse of the wrapping order.
  if (rep.dwEncpType & korx::ENCP_USE_SERVER_KEY) {
    CBlowFish serverBf;
    serverBf.Initialize(m_devInfo.encryKey, 16);
    serverBf.Decode(tail.data, tail.data, blocks);
  }
  if (rep.dwEncpType & korx::ENCP_USE_CLIENT_KEY) {
    CBlowFish clientBf;
    clientBf.Initialize(m_clientKey, sizeof(m_clientKey));
    clientBf.Decode(tail.data, tail.data, blocks);
  }
  *outData = tail.data;
  *outLength = n;
  return ERR_OK;
}

// Sends the key under the server key alone, because the device cannot yet decipher anything made
// with the new client key. The command inside the wrapper needs a complete header of its own,
// which is why it is built here.
U32 KorXConnection::_VsUpdateClientKey() {
  korx::cmd_set_encrypt_key_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    cmd.h = MakeHeader(korx::CMD_SET_ENCRYPT_KEY, sizeof(cmd), m_devInfo.clientID);
  }
  cmd.KeyInfo.camIndex = 0;
  cmd.KeyInfo.algorithm = 0;
  cmd.KeyInfo.videoEncrypt = 0;
  cmd.KeyInfo.keylength = 128;
  // keylength and this copy must agree: the first 128 bytes of m_clientKey are sent.
  std::memcpy(cmd.KeyInfo.EncryptKey, m_clientKey, 128);
  U8* data = nullptr;
  U32 len = 0;
  const U32 rc = _VsEncryptCommand(&cmd, sizeof(cmd), korx::ENCP_USE_SERVER_KEY, &data, &len);
  std::memset(&cmd, 0, sizeof(cmd));
  // The answer's content is not used, but it belongs to this call, so it is wiped and freed
  // whatever the result.
  if (data != nullptr) {
    std::memset(data, 0, len);
    std::free(data);
  }
  return rc;
}
