// The time and power menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_timeadj.h"

#include <cstdio>

int adv_timeadj_init() {
  std::printf("adv_timeadj_init: the time and power menu is not built yet\n");
  return 0;
}
