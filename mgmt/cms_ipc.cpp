/*
 * Carries commands, replies and status blocks between a bridge and an agent as whole UDP datagrams
 * on loopback. The bridge sends a command from g_rep_socket and waits there for the reply with the
 * same serial, while status blocks reach it separately on g_sta_socket. The agent does all its
 * receiving and sending through g_cmd_socket, so its source port is the one the bridge's receivers
 * check. Every receive goes through RecvBlock, which filters by size, type and sender. The three
 * sockets must be opened and stored before the message calls are used.
 */
#include "cms_ipc.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mgmt_log.h"

// Read afresh on each send and receive, and not atomic: change it before other threads use these
// calls.
CmsIpcPorts g_cms_ports;

// At -1 a send or receive fails with EBADF and is logged.
int g_rep_socket = -1;
int g_sta_socket = -1;
int g_cmd_socket = -1;

const char* const MSG_CMD_STRING[11] = {
    "CMS_IPC_CMD_CONNECT",
    "CMS_IPC_CMD_DISCONNECT",
    "CMS_IPC_CMD_GET_PKG_INFO",
    "CMS_IPC_CMD_REPORT_STATUS",
    "CMS_IPC_CMD_START_DOWNLOAD_PACKAGE",
    "CMS_IPC_CMD_STOP_DOWNLOAD_PACKAGE",
    "CMS_IPC_CMD_GET_FIRMWARE_INFO",
    "CMS_IPC_CMD_START_DOWNLOAD_FIRMWARE",
    "CMS_IPC_CMD_STOP_DOWNLOAD_FIRMWARE",
    "CMS_IPC_CMD_REPORT_GENDER_AGE",
    "CMD_IPC_CMD_GET_SERVER_TIME",
};

const char* const MSG_STA_STRING[15] = {
    "CMS_IPC_STA_SHOULD_REBOOT",
    "CMS_IPC_STA_SHOULD_UPDATE_PKG",
    "CMS_IPC_STA_SHOULD_UPDATE_FIRMWARE",
    "CMS_IPC_STA_SET_OVERLAY",
    "CMS_IPC_STA_DOWNLOAD_PKG_FINISH",
    "CMS_IPC_STA_DOWNLOAD_PKG_FAIL",
    "CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH",
    "CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL",
    "CMS_IPC_STA_CMS_DISCONNECTED",
    "CMS_IPC_STA_CMS_CONNECTED",
    "CMS_IPC_STA_SET_DEVICE_NAME",
    "CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY",
    "CMS_IPC_STA_CONNECT_CMS_FAIL",
    "CMS_IPC_STA_REMOVE_ALL_CONTENT",
    "CMS_IPC_STA_SHOULD_TIME_SYNC",
};

// Code 1 sits at index 0, so 11 gives MSG_CMD_STRING[10]. 0 and 12 to 254 have no name.
const char* CmsIpcCmdName(uint32_t cmd) {
  if (cmd >= CMS_IPC_CMD_CONNECT && cmd <= CMD_IPC_CMD_GET_SERVER_TIME) return MSG_CMD_STRING[cmd - 1];
  if (cmd == CMS_IPC_CMD_EXIT) return "CMS_IPC_CMD_EXIT";
  return nullptr;
}

// Code 100 sits at index 0, so 114 gives MSG_STA_STRING[14].
const char* CmsIpcStaName(uint32_t sta) {
  if (sta >= CMS_IPC_STA_SHOULD_REBOOT && sta <= CMS_IPC_STA_SHOULD_TIME_SYNC) return MSG_STA_STRING[sta - 100];
  return nullptr;
}

namespace {

// Holds a pointer to the caller's flag, not a copy, so the flag must outlive every reply wait.
std::atomic<const std::atomic<bool>*> g_abortFlag{nullptr};
std::atomic<int> g_replyWaitMs{CMS_IPC_REPLY_WAIT_MS};

// Must stay below 1000: it becomes tv_usec (100 * 1000 = 100000), which has to be under one
// second.
constexpr int kAbortPollMs = 100;

// Port and address go in network byte order: port 45340 (0xB11C) is stored as the bytes B1 1C.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool Aborted() {
  const std::atomic<bool>* f = g_abortFlag.load();
  return f != nullptr && f->load();
}

// Monotonic, so setting the system clock during a wait does not move its deadline. 12 s and
// 345678901 ns give 12345.
long MonotonicMs() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// What one receive gave.
enum class Got { Block, Dropped, Failed };

// Receives one datagram into `buf`. It is taken only when it is exactly
// `size` bytes, begins with msg_type `type` and comes from 127.0.0.1 at
// `peer_port`, or at `own_port` with the own exit code `own_code` in the
// 32-bit word at `code_offset`. Anything else is dropped with a line. On
// Failed errno holds the receive's error.
Got RecvBlock(int s, void* buf, size_t size, int32_t type, uint16_t peer_port, uint16_t own_port,
              uint32_t own_code, size_t code_offset, const char* what) {
  sockaddr_in from = {};
  socklen_t flen = sizeof from;
  // MSG_TRUNC makes recvfrom return the datagram's real length even when it exceeds the buffer:
  // 1000 bytes sent to a 952-byte block give n = 1000 and fail the size check instead of passing
  // as a cut block. The buffer is overwritten even when the datagram is then dropped.
  ssize_t n = recvfrom(s, buf, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &flen);
  if (n < 0) return Got::Failed;
  char addr[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
  const uint16_t port = ntohs(from.sin_port);
  const bool loopback = from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  if (static_cast<size_t>(n) != size) {
    _PrintString(MGMT_TAG, what, "Dropped a datagram of %zd bytes from %s:%u: a block is %zu bytes", n, addr, port,
                 size);
    return Got::Dropped;
  }
  int32_t got_type;
  std::memcpy(&got_type, buf, sizeof got_type);
  if (got_type != type) {
    _PrintString(MGMT_TAG, what, "Dropped a block of msg_type %d from %s:%u: expected %d", got_type, addr, port,
                 type);
    return Got::Dropped;
  }
  uint32_t code;
  std::memcpy(&code, static_cast<const uint8_t*>(buf) + code_offset, sizeof code);
  // The exit code is accepted from the receiver's own port only, so a process can wake its blocked
  // receive by sending to itself; any other code from that port is dropped.
  if (!loopback || (port != peer_port && !(port == own_port && code == own_code))) {
    _PrintString(MGMT_TAG, what, "Dropped a block from %s:%u: not the peer's port %u", addr, port, peer_port);
    return Got::Dropped;
  }
  return Got::Block;
}

// A failure is logged but not returned, so callers cannot tell that the block was lost.
void SendBlock(int s, const void* buf, size_t size, uint16_t port, const char* func, const char* what) {
  const sockaddr_in to = Loopback(port);
  for (;;) {
    if (sendto(s, buf, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) return;
    if (errno == EINTR) continue;
    _PrintString(MGMT_TAG, func, "Send %s failed. errno(%d).", what, errno);
    return;
  }
}

}  // namespace

void CmsIpcSetAbortFlag(const std::atomic<bool>* flag) { g_abortFlag.store(flag); }

// A wait already running keeps the deadline it computed at its start.
void CmsIpcSetReplyWait(int ms) { g_replyWaitMs.store(ms); }

int CmsIpcOpenSocket(uint16_t bind_port, uint16_t connect_port, int rcvbuf_bytes) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Sized before bind, so no datagram can arrive while the buffer still has its default size.
  if (rcvbuf_bytes > 0) {
    // The kernel doubles the value for its bookkeeping; FORCE passes the
    // system's cap (it needs the right to do so), plain RCVBUF does not.
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf_bytes, sizeof rcvbuf_bytes) != 0)
      setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf_bytes, sizeof rcvbuf_bytes);
    // Logs what the kernel granted, in its doubled form: 64 status blocks ask for 2106112 bytes
    // and, uncapped, show as 4212224.
    int got = 0;
    socklen_t len = sizeof got;
    getsockopt(s, SOL_SOCKET, SO_RCVBUF, &got, &len);
    _PrintString(MGMT_TAG, "CmsIpcOpenSocket", "Receive buffer of port %u: %d bytes (asked %d)", bind_port, got,
                 rcvbuf_bytes);
  }
  const sockaddr_in local = Loopback(bind_port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // Saved because close may overwrite the errno the caller is to read.
    int e = errno;
    close(s);
    errno = e;
    return -2;
  }
  if (connect_port != 0) {
    const sockaddr_in peer = Loopback(connect_port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
      int e = errno;
      close(s);
      errno = e;
      return -2;
    }
    // The bridge's reply socket: each receive waits at most 100 ms, so that
    // the reply wait sees the exit flag and its time limit.
    timeval step = {0, kAbortPollMs * 1000};
    // An expired step shows up as EAGAIN in RecvRepMsg. Sockets opened without connect_port get no
    // timeout and block until a datagram comes, hence the exit blocks.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  }
  return s;
}

// Returns 0 on failure, and also for a socket not yet bound.
uint16_t CmsIpcBoundPort(int s) {
  sockaddr_in a = {};
  socklen_t len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// ------------------------------------------------------------ the bridge --
void SendCmdMsg(CMS_MSG_BLOCK_CMD& msg) {
  // send has no address argument, so g_rep_socket must have been opened with a connect_port.
  for (;;) {
    if (send(g_rep_socket, &msg, sizeof msg, 0) >= 0) return;
    if (errno == EINTR) continue;
    const int e = errno;
    MLOG("Send CMD failed. errno(%d).", e);
    MgmtSyslog(LOG_ERR, "%s: Send CMD failed. errno(%d)", __func__, e);
    return;
  }
}

bool RecvRepMsg(CMS_MSG_BLOCK_REP& msg, uint32_t expected_serial) {
  MLOG("Wait Rep...");
  MgmtSyslog(LOG_INFO, "%s: Waiting for Rep", __func__);
  const long deadline = MonotonicMs() + g_replyWaitMs.load();
  for (;;) {
    if (Aborted()) {
      MLOG("Stop waiting for Rep: exiting");
      return false;
    }
    // Peer and own port are both the agent's, so the exit-code exception admits nothing extra
    // here.
    Got got = RecvBlock(g_rep_socket, &msg, sizeof msg, 2, g_cms_ports.agent, g_cms_ports.agent, 0, 8, __func__);
    if (got == Got::Dropped) continue;
    if (got == Got::Failed && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The deadline is tested after a receive step expires, so the wait can overrun by about one
      // step: with 250 ms, steps end near 100, 200 and 300, and the last gives up.
      if (MonotonicMs() < deadline) continue;
      MLOG("No Rep within %d ms", g_replyWaitMs.load());
      MgmtSyslog(LOG_ERR, "%s: No Rep within %d ms", __func__, g_replyWaitMs.load());
      return false;
    }
    if (got == Got::Failed) {
      if (errno == EINTR) {
        MLOG("Recv Msg REP return EINTR. once again");
        MLOG("Wait Rep...");
        MgmtSyslog(LOG_INFO, "%s: Waiting for Rep", __func__);
        continue;
      }
      // Ends the wait at once. On a connected UDP socket this can be ECONNREFUSED, when no process
      // is bound to the agent's port.
      const int e = errno;
      MLOG("Recv Msg REP failed. errno(%d).", e);
      MgmtSyslog(LOG_ERR, "%s: Recv Msg REP failed. errno(%d)", __func__, e);
      return false;
    }
    if (msg.cmd_serial != expected_serial) {
      MLOG("Skipped a Rep of serial %u: waiting for serial %u", msg.cmd_serial, expected_serial);
      continue;
    }
    MLOG("Rep Type(%ld)", static_cast<long>(msg.cmd));
    MgmtSyslog(LOG_INFO, "%s: Rep Type(%ld)", __func__, static_cast<long>(msg.cmd));
    return true;
  }
}

bool RecvStaMsg(CMS_MSG_BLOCK_STA& msg) {
  MLOG("Wait STA...");
  for (;;) {
    MgmtSyslog(LOG_INFO, "%s: Waiting for STA", __func__);
    // Offset 4 is sta_type. The exit block is returned as true like any other, so the caller must
    // test for CMS_IPC_STA_EXIT.
    Got got = RecvBlock(g_sta_socket, &msg, sizeof msg, 3, g_cms_ports.agent, g_cms_ports.status, CMS_IPC_STA_EXIT,
                        4, __func__);
    if (got == Got::Dropped) continue;
    if (got == Got::Failed) {
      if (errno == EINTR) {
        MLOG("Recv Msg STA return EINTR. once again");
        continue;
      }
      const int e = errno;
      MLOG("Recv Msg STA failed. errno(%d).", e);
      MgmtSyslog(LOG_ERR, "%s: Recv Msg STA failed. errno(%d)", __func__, e);
      return false;
    }
    MLOG("STA Type(%ld)", static_cast<long>(msg.sta_type));
    MgmtSyslog(LOG_INFO, "%s: STA Type(%ld)", __func__, static_cast<long>(msg.sta_type));
    return true;
  }
}

// ------------------------------------------------------------- the agent --
bool RecvCmdMsg(CMS_MSG_BLOCK_CMD& msg) {
  MLOG("Wait Msg...");
  for (;;) {
    // Offset 8 is cmd. CMS_IPC_CMD_EXIT also comes back as true.
    Got got = RecvBlock(g_cmd_socket, &msg, sizeof msg, 1, g_cms_ports.reply, g_cms_ports.agent, CMS_IPC_CMD_EXIT, 8,
                        __func__);
    if (got == Got::Dropped) continue;
    if (got == Got::Failed) {
      if (errno == EINTR) {
        MLOG("Recv Msg Cmd return EINTR. once again");
        continue;
      }
      MLOG("Recv Msg Cmd failed. errno(%d).", errno);
      return false;
    }
    // The name serves the log alone: an unknown code is still handed to the caller, who must deal
    // with it.
    if (const char* name = CmsIpcCmdName(msg.cmd)) {
      MLOG("%s <== MessageQueue", name);
    } else {
      MLOG("Unknow Msg Cmd Type(%ld)", static_cast<long>(msg.cmd));
    }
    return true;
  }
}

void SendRepMsg(CMS_MSG_BLOCK_REP& msg) {
  // Tests the range itself rather than calling CmsIpcCmdName, which also names 255; a reply to
  // CMS_IPC_CMD_EXIT is therefore refused.
  const char* name = msg.cmd >= CMS_IPC_CMD_CONNECT && msg.cmd <= CMD_IPC_CMD_GET_SERVER_TIME
                         ? MSG_CMD_STRING[msg.cmd - 1]
                         : nullptr;
  if (name == nullptr) {
    MLOG("Unknow REP Type(%ld)", static_cast<long>(msg.cmd));
    return;
  }
  MLOG("%s ==> MessageQueue", name);
  std::printf("REP Serial: %ld\n", static_cast<long>(msg.cmd_serial));
  SendBlock(g_cmd_socket, &msg, sizeof msg, g_cms_ports.reply, __func__, "REP");
}

void SendNotConnectedRepMsg(CMS_IPC_CMD cmd, uint32_t serial) {
  // Codes 1 and 2 are turned away; the connect reply holds a login result where the others hold
  // success.
  if (cmd < CMS_IPC_CMD_GET_PKG_INFO || cmd > CMD_IPC_CMD_GET_SERVER_TIME) {
    MLOG("Unknown command type...");
    return;
  }
  CMS_MSG_BLOCK_REP rep;
  rep.cmd_serial = serial;
  rep.cmd = cmd;
  // Stays OK because the command itself is supported; the missing connection is told in vs_error.
  rep.cmd_result = CMS_IPC_RESULT_OK;
  // Every reply record begins with success and vs_error; the download
  // replies' task number and the server time stay zero.
  rep.u.report_status_rep.success = false;
  rep.u.report_status_rep.vs_error = CMS_VS_NOT_CONNECTED;
  SendRepMsg(rep);
}

// Codes without a name are not sent, and that includes CMS_IPC_STA_EXIT.
void SendStaMsg(CMS_MSG_BLOCK_STA& msg) {
  const char* name = CmsIpcStaName(msg.sta_type);
  if (name == nullptr) {
    MLOG("Unknow STA Type(%ld)", static_cast<long>(msg.sta_type));
    return;
  }
  MLOG("%s ==> MessageQueue", name);
  SendBlock(g_cmd_socket, &msg, sizeof msg, g_cms_ports.status, __func__, "STA");
}

// ------------------------------------------------------------ the box --
bool CmsIpcReadMac(const char* ifname, uint8_t* mac, size_t mac_size) {
  // Cleared first, so each failure path leaves zeros and bytes past the sixth stay zero.
  std::memset(mac, 0, mac_size);
  // Only a handle for the ioctl; nothing is sent on it.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    MLOG("MAC address of %s not readable: no socket (errno %d)", ifname, errno);
    return false;
  }
  ifreq ifr = {};
  // Cuts a name longer than the field and keeps the terminating null.
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  const bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
  const int e = errno;
  close(s);
  if (!ok) {
    MLOG("MAC address of %s not readable (errno %d): zeros", ifname, e);
    return false;
  }
  // A buffer under six bytes gets just its first mac_size bytes; one of 8 gets six.
  std::memcpy(mac, ifr.ifr_hwaddr.sa_data, mac_size < 6 ? mac_size : 6);
  return true;
}
