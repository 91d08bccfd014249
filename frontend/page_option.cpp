// The options menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_option.h"

#include <cstdio>

int adv_option_init() {
  std::printf("adv_option_init: the options menu is not built yet\n");
  return 0;
}
