// The Wi-Fi menu is not built yet: its initialiser builds no page, and the
// driver file for a chosen network is not written (the Wi-Fi start is then
// skipped, as for a file that cannot be written).
#include "page_wan.h"

#include <cstdio>

int adv_networkWAN_init() {
  std::printf("adv_networkWAN_init: the Wi-Fi menu is not built yet\n");
  return 0;
}

int MadeRTConfig(const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*) {
  std::printf("MadeRTConfig: the Wi-Fi driver file cannot be written yet\n");
  return 0;
}
