// camcue: tells a stream recorder to start or stop its camera's video, with
// one stream control datagram to the recorder's control port.
//
//   camcue comm_port cmd     (cmd 1 starts the stream, 0 stops it)
//
// No answer is expected. Exit status: 0 when the datagram went out, 1 when
// it could not be sent, 2 for a wrong command line, so that a program
// driving a recorder with camcue never takes a request that was not sent
// for done.
#include "streamctl.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Sends the command (1 start, 0 stop): the datagram's code runs the other
// way (start_send_frame 0, stop_send_frame 1).
bool Send_Cmd(int port, int cmd) {
  uint32_t code = cmd == 1 ? streamctl::start_send_frame : streamctl::stop_send_frame;
  if (streamctl::send_local(-1, port, streamctl::control(code))) return true;
  std::printf("Send to port %d command %d Fail\n", port, cmd);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("camcue comm_port cmd[0,1] (0:stop stream, 1:start stream)\n");
    return 2;
  }
  // Base 10; text that is not a number counts as 0.
  long cmd = std::strtol(argv[2], nullptr, 10);
  if (cmd != 0 && cmd != 1) {
    std::printf("Wrong cmd %ld\n", cmd);
    return 2;
  }
  long port = std::strtol(argv[1], nullptr, 10);
  if (port < 1 || port > 65535) {
    std::printf("Send to port %ld command %ld Fail\n", port, cmd);
    return 1;
  }
  return Send_Cmd(int(port), int(cmd)) ? 0 : 1;
}
