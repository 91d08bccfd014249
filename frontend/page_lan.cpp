// The wired network menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_lan.h"

#include <cstdio>

int adv_networkLAN_init() {
  std::printf("adv_networkLAN_init: the wired network menu is not built yet\n");
  return 0;
}
