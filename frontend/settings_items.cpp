/*
 * Turns the settings globals and state changes into queue messages for the controller. record()
 * builds the message, send_item() adds an item's values and posts it, and the public functions
 * decide which items go and in what order. Values are read from the shared globals at the moment
 * of the call, so the settings must be loaded and the state queue's id set beforehand. A failed
 * send ends the process inside these calls, so a caller that gets control back knows that every
 * message was queued.
 */
#include "settings_items.h"

#include "boxmsg.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "settings_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A blocking send that fails leaves the controller with half of the
// settings: the front end ends, with a status that says it failed.
[[noreturn]] void die(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  std::exit(1);
}

// A settings item carries config_state in KeyVal and its item number in cmdtype; a state change
// carries the state itself and cmdtype 0. Both use message type 1.
mymsgbuf record(uint32_t state, uint32_t item) {
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = state;
  m.cmdtype = item;
  return m;
}

// Values left out stay zero in the message, and a null vp3 leaves its text all zeros.
void send_item(uint32_t item, int vp1 = 0, int vp2 = 0, const char* vp3 = nullptr) {
  mymsgbuf m = record(config_state, item);
  m.vp1 = uint32_t(vp1);
  m.vp2 = uint32_t(vp2);
  if (vp3 != nullptr) boxtext::copy_text(m.vp3, vp3);
  if (boxq::send(qid_state_send.load(), m) != 0) die("error for sending MSG from ADV to stagehand");
}

}  // namespace

int send_State_toIR(int state) {
  mymsgbuf m = record(uint32_t(state), 0);
  if (boxq::send(qid_state_send.load(), m) != 0) die("error for sending play MSG from menu to stagehand");
  std::printf("SEND CMD %d TO IR\n", state);
  return 0;
}

int Send_Network_Config() {
  if (lan_dhcp == 1) {
    send_item(CFG_DHCPC_LAN);
  } else if (lan_dhcp == 2) {
    send_item(CFG_DHCPC_WLAN);
  } else {
    // Modes other than 1 and 2 count as fixed addressing. An empty field is skipped, not sent as
    // an empty text.
    if (lan_ip[0] != '\0') send_item(CFG_STATIC_LAN, 0, 0, lan_ip);
    if (lan_gateway[0] != '\0') send_item(CFG_STATIC_GATEWAY, 0, 0, lan_gateway);
    if (lan_netmask[0] != '\0') send_item(CFG_STATIC_NETMASK, 0, 0, lan_netmask);
    if (lan_pdns[0] != '\0') send_item(CFG_STATIC_DNS, 0, 0, lan_pdns);
  }
  if (cms_ip[0] != '\0') {
    send_item(CFG_CMS_IP, 0, 0, cms_ip);
    std::printf("Send CMS IP %s To IR\n", cms_ip);
  }
  if (cms_port[0] != '\0') {
    std::printf("send cms port %s\n", cms_port);
    send_item(CFG_CMS_PORT, 0, 0, cms_port);
    std::printf("Send CMS port %s To IR\n", cms_port);
  }
  return 0;
}

void power_times(int* on, int* off) {
  // On at 8:05 and off at 22:30 give 8 x 100 + 5 = 805 and 2230. The latest clock time, 2359,
  // stays below the 10000 that means "off".
  if (std::strcmp(str_onoff, "off") == 0) {
    *on = *off = int(POWER_TIME_NONE);
  } else if (std::strstr(str_onoff, "on") != nullptr) {
    *on = boxtext::to_int(str_onhour) * 100 + boxtext::to_int(str_onmin);
    *off = boxtext::to_int(str_offhour) * 100 + boxtext::to_int(str_offmin);
  } else {
    *on = *off = 0;
  }
}

int Send_Config() {
  send_item(CFG_START);
  send_item(CFG_FIRMWARE_VER, 0, 0, info_version);
  send_item(CFG_OUTPUT_MODE, outport_Type);
  send_item(CFG_TRANS_MODE, transition_index());
  send_item(CFG_SPLASH_INTERVAL, boxtext::to_int(display_interval));
  int loop_mode = boxtext::to_int(display_loop_mode);
  send_item(CFG_LOOP_MODE, loop_mode);
  std::printf(" loop mode SendMsgBuffer.vp1 = %d \n", loop_mode);
  int loop_ratio = boxtext::to_int(display_loop_ratio);
  send_item(CFG_LOOP_RATIO, loop_ratio);
  std::printf(" loop mode SendMsgBuffer.vp1 = %d \n", loop_ratio);
  int on = 0, off = 0;
  power_times(&on, &off);
  send_item(CFG_POWER_ON_OFF, on, off);
  send_item(CFG_BOX_LOCATION, 0, 0, box_location);
  std::printf(" Send Config LOCATION = %s \n", box_location);
  // An unknown storage text is printed but still sent as USB, so the number of items between
  // CFG_START and CFG_END does not change.
  uint32_t storage = CFG_STORAGE_USB;
  if (std::strcmp(display_storage, "USB") == 0) {
    storage = CFG_STORAGE_USB;
  } else if (std::strcmp(display_storage, "SD") == 0) {
    storage = CFG_STORAGE_SD;
  } else if (std::strcmp(display_storage, "HDD") == 0) {
    storage = CFG_STORAGE_HDD;
  } else {
    std::printf("STORAGE UNKNOWN\n");
  }
  send_item(storage);
  send_item(CFG_LANGUAGE, language_index());
  send_item(CFG_TIMEZONE, timezone_index());
  send_item(CFG_END);
  return 0;
}
