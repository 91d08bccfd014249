// The display menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_display.h"

#include <cstdio>

int adv_display_init() {
  std::printf("adv_display_init: the display menu is not built yet\n");
  return 0;
}
