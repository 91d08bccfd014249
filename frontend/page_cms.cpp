// The management server menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_cms.h"

#include <cstdio>

int adv_cms_init() {
  std::printf("adv_cms_init: the management server menu is not built yet\n");
  return 0;
}
