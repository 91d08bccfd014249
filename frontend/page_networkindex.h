// The network menu: wired network, Wi-Fi or the management server.
// Built once at start-up; it registers itself in slot PAGE_NETWORKINDEX of the page
// table (menu_framework.h).
#pragma once

int adv_networkindex_init();
