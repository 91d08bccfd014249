/*
 * Moves exact byte counts over a socket by repeating send or recv until the whole length is done,
 * and sets the options that decide how long such a call may block. The transfer loops keep no
 * state between calls, so after a 0 the caller knows that the transfer is incomplete but not how
 * far it got.
 */
#include "korx_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "os_comm/debug_linux.h"

namespace {
const char kTag[] = "MGMT_AGENT";
}

int _Rsend(int s, const void* data, int length, int flags) {
  const char* p = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    // send may accept part of the buffer, so p and left advance by what was taken. MSG_NOSIGNAL is
    // added to the caller's flags.
    ssize_t n = send(s, p, static_cast<size_t>(left), flags | MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      left -= static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      _PrintString(kTag, "_Rsend", "EINTR");
      continue;
    }
    return 0;
  }
  return 1;
}

int _Rrecv(int s, void* buffer, int length, int flags, int /*unused*/) {
  char* p = static_cast<char*>(buffer);
  int left = length;
  while (left > 0) {
    ssize_t n = recv(s, p, static_cast<size_t>(left), flags);
    if (n > 0) {
      p += n;
      left -= static_cast<int>(n);
      continue;
    }
    // A closed connection (n == 0) ends at once, whatever errno holds from
    // an earlier call.
    if (n < 0 && errno == EINTR) {
      _PrintString(kTag, "_Rrecv", "EINTR");
      continue;
    }
    return 0;
  }
  return 1;
}

namespace {
void SetTimeout(int s, int opt, unsigned long ms) {
  struct timeval tv = {};
  // 1500 ms becomes 1 s and 500000 us. A value of 0 gives a zero timeval, which turns the time-out
  // off.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(s, SOL_SOCKET, opt, &tv, sizeof(tv));
}
}  // namespace

void _SetSocketRecvTimeout(int s, unsigned long ms) { SetTimeout(s, SO_RCVTIMEO, ms); }

void _SetSocketSendTimeout(int s, unsigned long ms) { SetTimeout(s, SO_SNDTIMEO, ms); }

void _SetSocketTcpNoDelay(int s, bool on) {
  int v = on ? 1 : 0;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v));
}

void _SetSocketBlockingMode(int s, bool nonblocking) {
  int v = nonblocking ? 1 : 0;
  if (ioctl(s, FIONBIO, &v) != 0) {
    _PrintString(kTag, "_SetSocketBlockingMode", " set socket(%d) blocking mode fail", s);
  }
}

int stricmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return -1;
  const size_t la = std::strlen(a);
  if (la != std::strlen(b)) return -1;
  for (size_t i = 0; i < la; ++i) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    // Only the two cases of one ASCII letter count as equal.
    const unsigned char la_ = static_cast<unsigned char>(ca | 0x20);
    // Setting bit 0x20 maps 'K' (0x4B) to 'k' (0x6B). The range test is needed because '[' and '{'
    // also meet at 0x7B, just past 'z'.
    if (la_ != (cb | 0x20) || la_ < 'a' || la_ > 'z') return -1;
  }
  return 0;
}
