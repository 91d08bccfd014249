// The Wi-Fi menu: adapter detection, the network scan, the network name,
// authentication, encryption and key. Built once at start-up; it registers
// itself in slot PAGE_WAN of the page table (menu_framework.h).
#pragma once

#include <cstdint>

int adv_networkWAN_init();

// Writes the Wi-Fi station driver's configuration file for a network:
// name, authentication mode ("WEPAUTO", "WPAPSK"), encryption ("WEP",
// "NONE", "TKIP", "AES") and key, each a 0-terminated 16-bit text. 1 when
// the file was written, 0 when it could not be.
int MadeRTConfig(const uint16_t* name, const uint16_t* auth, const uint16_t* encryption, const uint16_t* key);
