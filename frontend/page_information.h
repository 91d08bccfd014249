// The information page: output, storage, network, management server, power
// times, clock and firmware version. Built once at start-up; it registers
// itself in slot PAGE_INFORMATION of the page table (menu_framework.h).
#pragma once

int adv_information_init();

// The per-tick refresh while the page is on screen (the tick thread calls
// it under the screen lock).
void update_time();
