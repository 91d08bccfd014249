// The display menu: storage, photo interval and transition, volume, loop
// order and video scaling.
// Built once at start-up; it registers itself in slot PAGE_DISPLAY of the page
// table (menu_framework.h).
#pragma once

int adv_display_init();
