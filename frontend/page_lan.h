// The wired network menu: DHCP or a fixed address, mask, gateway and name
// server.
// Built once at start-up; it registers itself in slot PAGE_LAN of the page
// table (menu_framework.h).
#pragma once

int adv_networkLAN_init();
