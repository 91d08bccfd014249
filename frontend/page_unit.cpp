// The settings main menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_unit.h"

#include <cstdio>

int adv_unit_init() {
  std::printf("adv_unit_init: the settings main menu is not built yet\n");
  return 0;
}
