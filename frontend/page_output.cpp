// The output menu is not built yet: its initialiser builds no page, so the
// slot stays empty and a switch to it is refused (the screen stays).
#include "page_output.h"

#include <cstdio>

int adv_output_init() {
  std::printf("adv_output_init: the output menu is not built yet\n");
  return 0;
}
