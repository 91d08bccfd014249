// The network menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_networkindex.h"

#include <cstdio>

int adv_networkindex_init() {
  std::printf("adv_networkindex_init: the network menu is not built yet\n");
  return 0;
}
