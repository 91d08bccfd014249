// camcue: tells a stream recorder to start or stop its camera's video, with
// one stream control datagram to the recorder's control port.
//
//   camcue comm_port cmd     (cmd 1 starts the stream, 0 stops it)
//
// No answer is expected. Exit status: 0 when the datagram went out, 1 when
// it could not be sent, 2 for a wrong command line, so that a program
// driving a recorder with camcue never takes a request that was not sent
// for done.
#include "boxtext.h"
#include "streamctl.h"

#include <cstdio>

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
  int cmd = boxtext::to_int(argv[2]);
  if (cmd != 0 && cmd != 1) {
    std::printf("Wrong cmd %d\n", cmd);
    return 2;
  }
  return Send_Cmd(boxtext::to_int(argv[1]), cmd) ? 0 : 1;
}
