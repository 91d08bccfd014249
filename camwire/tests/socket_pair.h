// A connected pair of stream sockets for tests: `a` stands for the box's
// end, `b` for the peer's. Either end may be closed early and set to -1.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      a = sv[0];
      b = sv[1];
    }
  }
  ~SocketPair() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
};
