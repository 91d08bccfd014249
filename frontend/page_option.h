// The options menu: storage copy, firmware update, location name, menu
// language and time zone.
// Built once at start-up; it registers itself in slot PAGE_OPTION of the page
// table (menu_framework.h).
#pragma once

int adv_option_init();
