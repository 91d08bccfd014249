// The message box page is not built yet: its initialiser builds no page,
// and a message to show is only printed.
#include "page_msgbox.h"

#include "menu_framework.h"

#include <cstdio>

int adv_msgbox_init() {
  std::printf("adv_msgbox_init: the message box page is not built yet\n");
  return 0;
}

int set_msg_option(const uint16_t* text, int type, int page) {
  char line[256] = {};
  ConvUniCode16ToAscii(line, sizeof line, text);
  std::printf("set_msg_option: the message box page is not built yet; message (type %d, from page %d) not shown:%s\n",
              type, page, line);
  return 0;
}

int chg_msg_text(const uint16_t* text) {
  char line[256] = {};
  ConvUniCode16ToAscii(line, sizeof line, text);
  std::printf("chg_msg_text: the message box page is not built yet; text not shown:%s\n", line);
  return 0;
}
