// carried_probe: runs the routines the controller carries but never calls
// (box discovery, the front-panel buttons), one after another in one
// process as the arguments name them, and prints what each returned.
//   send          fun_box_Send
//   listen        one listening period: fun_box_listen on its own thread
//   result        fun_listen_result
//   records       the number of names not yet reported
//   names         the non-empty entries of the list
//   init-button   Init_Button
//   get-button    Get_Button (and the byte read)
//   close-button  Close_Button
#include "boxlog.h"
#include "boxthread.h"
#include "buttons.h"
#include "discovery.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>

int main(int argc, char** argv) {
  boxlog::init();
  for (int i = 1; i < argc; ++i) {
    std::string cmd = argv[i];
    if (cmd == "send") {
      std::printf("fun_box_Send returned %d\n", fun_box_Send());
    } else if (cmd == "listen") {
      pthread_t t;
      if (boxthread::start(&t, {"fun_box_listen", 32 * 1024, false}, fun_box_listen, nullptr) != 0) {
        std::printf("no listener thread\n");
        return 1;
      }
      pthread_join(t, nullptr);
      std::printf("fun_box_listen ended\n");
    } else if (cmd == "result") {
      std::printf("fun_listen_result returned %d\n", fun_listen_result());
    } else if (cmd == "records") {
      std::printf("records %d\n", records);
    } else if (cmd == "names") {
      for (int k = 0; k < discovery::kEntries; ++k)
        if (Avai_IPCAM[k][0] != '\0')
          std::printf("name %d %.*s\n", k, int(strnlen(Avai_IPCAM[k], discovery::kNameKept)), Avai_IPCAM[k]);
    } else if (cmd == "init-button") {
      std::printf("Init_Button returned %d\n", Init_Button());
    } else if (cmd == "get-button") {
      RMuint8 byte = 0;
      int r = Get_Button(&byte);
      std::printf("Get_Button returned %d byte %u\n", r, unsigned(byte));
    } else if (cmd == "close-button") {
      Close_Button();
    } else {
      std::fprintf(stderr, "carried_probe: no routine %s\n", cmd.c_str());
      return 2;
    }
  }
  return 0;
}
