// The settings main menu: a grid of six icons that open the settings pages;
// Back leaves the menus and asks the controller to resume playback.
// Built once at start-up; it registers itself in slot PAGE_UNIT of the page
// table (menu_framework.h).
#pragma once

int adv_unit_init();
