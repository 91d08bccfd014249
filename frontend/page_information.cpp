// The information page is not built yet: its initialiser builds no page
// and there is nothing to refresh.
#include "page_information.h"

#include <cstdio>

int adv_information_init() {
  std::printf("adv_information_init: the information page is not built yet\n");
  return 0;
}

void update_time() {}
