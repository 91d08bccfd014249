// What showdeck tells the controller on the state queue (42): its state
// changes, and every setting as a settings item. The controller never reads
// the settings files, so each save is followed by these items.
//
// Each message is a mymsgbuf built from zeros in a record of its own, so
// senders on different threads never mix fields. A send that fails leaves
// the controller without the front end's settings: the process ends.
#pragma once

// One state (play_state, try_to_play, menu_state, ...). 0.
int send_State_toIR(int state);

// The network items: the address mode (DHCP wired, Wi-Fi, or the fixed
// address, gateway, mask and name server that are set), then the
// management server's address and port when set. 0.
int Send_Network_Config();

// The display items, always thirteen: CFG_START, firmware version, output
// mode, transition, photo interval, loop mode, loop ratio, power times,
// device name, storage, language, time zone, CFG_END. 0.
int Send_Config();

// The power times as the controller takes them: hour x 100 + minute, both
// 10000 for "off", both 0 for a value that is neither "off" nor holds "on".
void power_times(int* on, int* off);
