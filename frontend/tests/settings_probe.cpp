// The C++ side of the settings-item test: loads the root's settings files
// and sends what start-up sends, for a queue peer written apart from this
// code to read.
//   settings_probe startup        load both files, network items, display items, try_to_play
//   settings_probe no-queue       display items without an open state queue
#include "boxmsg.h"
#include "settings_files.h"
#include "settings_items.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 2 && std::strcmp(argv[1], "startup") == 0) {
    if (load_network_config("/kyx/network.ini") != 0) std::printf("load Network config error\n");
    if (load_config("/kyx/config.ini") != 0) std::printf("load config error\n");
    Send_Network_Config();
    Send_Config();
    send_State_toIR(try_to_play);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "no-queue") == 0) {
    Send_Config();
    return 0;
  }
  std::fprintf(stderr, "usage: settings_probe startup | no-queue\n");
  return 2;
}
