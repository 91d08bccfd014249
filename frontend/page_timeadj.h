// The time and power menu: the box's clock and its daily power times.
// Built once at start-up; it registers itself in slot PAGE_TIMEADJ of the page
// table (menu_framework.h).
#pragma once

int adv_timeadj_init();
