/*
 * Builds the fixed-size command datagrams and sends them over loopback UDP. A zeroed record gets
 * type 1 and a code, status adds its two values, and encode turns the record into bytes; code_of
 * reads the code back from bytes 4 to 7. No state is kept between calls, and send_local closes a
 * socket only when it opened it itself.
 */
#include "streamctl.h"

#include "boxmsg.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamctl {
namespace {

static_assert(kDatagramSize == MSG_CONTENT_LEN, "the datagrams are content command records");

Datagram encode(const MsgContentBuf& rec) {
  Datagram d{};
  uint32_t type = uint32_t(rec.msgtype);
  for (int i = 0; i < 4; ++i) d[size_t(i)] = uint8_t(type >> (8 * i));
  // The body is copied as one run from cmdtype on, so it lands right behind the 4-byte type word
  // whatever width msgtype has in memory.
  std::memcpy(d.data() + 4, &rec.cmdtype, MSG_CONTENT_BODY);
  return d;
}

MsgContentBuf record(uint32_t code) {
  MsgContentBuf rec;
  std::memset(&rec, 0, sizeof rec);
  rec.msgtype = 1;
  rec.cmdtype = code;
  return rec;
}

}  // namespace

Datagram control(uint32_t code) { return encode(record(code)); }

Datagram status(int32_t control_port, int32_t connection_status) {
  MsgContentBuf rec = record(stream_status);
  rec.x = control_port;
  rec.y = connection_status;
  return encode(rec);
}

bool code_of(const uint8_t* d, size_t n, uint32_t* code) {
  if (d == nullptr || n < 8) return false;
  *code = uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24;
  return true;
}

bool send_local(int sock, int port, const Datagram& d) {
  if (port < 1 || port > 65535) return false;
  int s = sock >= 0 ? sock : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ssize_t n = sendto(s, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sock < 0) close(s);
  return n == ssize_t(d.size());
}

}  // namespace streamctl
