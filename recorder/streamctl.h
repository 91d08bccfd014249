// The stream recorder's two loopback datagrams. Both have the layout of the
// content command record (560 bytes, little-endian, the 4-byte type word
// first), of which they use only a few fields:
// - stream control, to a recorder's control port (14000 + camera), from the
//   media player and camcue: msgtype 1, cmdtype start_send_frame (0) or
//   stop_send_frame (1), everything else zero;
// - stream status, from the recorder to 127.0.0.1 port 13000 every 10
//   seconds: msgtype 1, cmdtype stream_status (2), x the control port, y the
//   connection status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace streamctl {

enum : uint32_t {
  start_send_frame = 0,
  stop_send_frame = 1,
  stream_status = 2,
};

constexpr size_t kDatagramSize = 560;
constexpr int kControlPortBase = 14000;
constexpr int kStatusPort = 13000;

using Datagram = std::array<uint8_t, kDatagramSize>;

// A stream control datagram with `code`.
Datagram control(uint32_t code);

// A stream status datagram.
Datagram status(int32_t control_port, int32_t connection_status);

// The code (cmdtype) of a received datagram of `n` bytes; false when it is
// too short to carry one (under 8 bytes).
bool code_of(const uint8_t* d, size_t n, uint32_t* code);

// Sends a datagram from `sock` (or from a socket of its own when sock is
// -1) to 127.0.0.1 at `port`. False when it could not be sent, or the port
// is outside 1 to 65535.
bool send_local(int sock, int port, const Datagram& d);

}  // namespace streamctl
