// The firmware update is not built yet: it ends as a failed update does,
// with the controller told that the box is in its menus again.
#include "firmware_update.h"

#include "menu_framework.h"
#include "settings_items.h"
#include "sp_screen.h"

#include <cstdio>

void UpdateFW_FromCMS() {
  std::printf("UpdateFW_FromCMS: the firmware update is not built yet; the server's image is not installed\n");
  send_State_toIR(2);
  sp_screen_guard guard;
  adv_switch_page(PAGE_UNIT);
}
