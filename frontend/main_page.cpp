/*
 * Builds the page shown during playback and attaches its handlers. The page goes into its slot
 * first, since the page switch finds it through that slot; entering it then runs sp_main_start.
 */
#include "main_page.h"

#include "menu_framework.h"
#include "startup.h"

#include "launcher.h"
#include "panelkit.h"

#include <cstdio>

int adv_main_init() {
  int index = sp_page_new();
  if (index < 0 || adv_set_page(PAGE_MAIN, index) != 0) {
    std::printf("adv_main_init: the main page cannot be made\n");
    return -1;
  }
  sp_page* page = main_screen.page_table[index];
  sp_container_set_bg_color(page, 0);  // fully transparent: the video shows through
  page->on_enter = sp_main_start;
  sp_page_set_key_handler(page, KEY_CODE_MUTE, sp_key_mute);
  sp_page_set_key_handler(page, KEY_CODE_OK, sp_key_ok);
  return 0;
}

int sp_main_start(sp_page*) {
  // The volume is set before the unmute, so that sound returns at the chosen level.
  apply_volume();
  launcher::run({"set_outports", "-keep_display_config", "-audio_engine", "0", "-MutePCM", "0"});
  return 0;
}

int sp_key_mute(sp_event*) { return 0; }
int sp_key_ok(sp_event*) { return 0; }
int sp_key_vol_get(sp_event*) { return 0; }
