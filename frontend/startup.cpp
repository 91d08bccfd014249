/*
 * Brings the front end up step by step on the main thread and holds small helpers for focus,
 * volume and restart. Later steps lean on earlier ones: the settings globals are filled before the
 * network, the controller's items and the volume use them, and the queue ids are stored before the
 * command loop's thread starts. Failures fall into two kinds. Without the content queue, the photo
 * exit queue or the command loop the process ends; a settings file that does not load, an unusable
 * network setting or a missing report queue lets start-up go on.
 */
#include "startup.h"

#include "command_loop.h"
#include "fonts.h"
#include "main_page.h"
#include "menu_framework.h"
#include "page_cms.h"
#include "page_display.h"
#include "page_information.h"
#include "page_lan.h"
#include "page_msgbox.h"
#include "page_networkindex.h"
#include "page_option.h"
#include "page_output.h"
#include "page_timeadj.h"
#include "page_unit.h"
#include "page_wan.h"
#include "process_helpers.h"
#include "settings_files.h"
#include "settings_items.h"
#include "showdeck_names.h"
#include "system_files.h"
#include "tick.h"
#include "zone_start.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "boxthread.h"
#include "launcher.h"
#include "namedvalues.h"
#include "netnames.h"
#include "panelkit.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int adv_debug_level = 5;

// A message above the current level is dropped before anything is printed: at level 5, a level 5
// message appears and a level 6 one does not. A null tag prints as empty brackets.
void adv_dbg(const char* tag, int level, const char* format, ...) {
  if (level > adv_debug_level) return;
  std::printf("[%s]: ", tag != nullptr ? tag : "");
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}

// The repaint comes last so that it draws the object with its new focus. A null object is ignored.
void adv_object_focus(sp_obj* obj) {
  if (obj == nullptr) return;
  if (obj->set_focus != nullptr) obj->set_focus(obj);
  if (obj->repaint != nullptr) obj->repaint(obj);
}

void adv_object_unfocus(sp_obj* obj) {
  if (obj == nullptr) return;
  // Objects without a set_focus operation (labels) have no unset_focus either.
  if (obj->set_focus != nullptr && obj->unset_focus != nullptr) obj->unset_focus(obj);
  if (obj->repaint != nullptr) obj->repaint(obj);
}

// Each entry has room for three characters and the closing zero, which "-48" fills exactly; a
// longer text would not fit. The index must stay within 0 to 9.
const char audio_volume[10][4] = {"-48", "-32", "-25", "-18", "-11", "-4", "3", "10", "17", "24"};

void apply_volume() {
  launcher::run({"set_outports", "-keep_display_config", "-audio_engine", "0", "-Volume",
                 audio_volume[audio_volume_index()]});
}

std::atomic<int> photo_scheme_type{0};
// Both queue ids are -1 until start-up has opened their queues. The report queue's id stays -1
// when that queue cannot be opened.
std::atomic<int> qid_content_recv{-1};
std::atomic<int> qid_cms_send_0{-1};

int check_content_exist() { return zone_number != 0 ? 0 : -1; }

void restart() {
  // Cached file data is flushed to storage before the reboot, so settings saved just before are
  // not lost.
  for (int i = 0; i < 2; ++i) launcher::run({"sync"});
  launcher::run({"reboot"});
}

// ---------------------------------------------------------------- network --
bool is_ipv4_address(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  in_addr a;
  return inet_pton(AF_INET, text, &a) == 1;
}

ShowdeckHooks showdeck_hooks = {MadeRTConfig};

namespace {

const char* const kDriverDir = "/kyx/SDK/mrua_SMP8654F_3_9_0_dev.mips/MRUA_src/lib/";

// All three addresses are checked before the port is touched, so a bad one leaves the wired port
// in its present state. The name server is handled separately and is written even when the
// addresses were refused.
void fixed_address() {
  if (lan_ip[0] == '\0' || lan_netmask[0] == '\0' || lan_gateway[0] == '\0') {
    std::printf("Network Config Setting Error\n");
  } else if (!is_ipv4_address(lan_ip) || !is_ipv4_address(lan_netmask) || !is_ipv4_address(lan_gateway)) {
    // Only addresses ever reach the interface tools.
    std::printf("Network Config Setting Error\n");
    std::printf("network.ini: LAN_IP, LAN_NETMASK or LAN_GATEWAY is not an IPv4 address; the wired port is left "
                "as it is\n");
  } else {
    launcher::stop_all("udhcpc");
    launcher::run({"ifconfig", "eth0", "down"});
    launcher::run({"ifconfig", "eth0", lan_ip, "netmask", lan_netmask});
    launcher::run({"route", "add", "default", "gw", lan_gateway, "eth0"});
  }
  if (lan_pdns[0] != '\0' && save_resolv_conf(lan_pdns) != 0) {
    // Without a name server the box still plays: start-up goes on.
    std::printf("/etc/resolv.conf cannot be written; start-up goes on without it\n");
  }
}

void wifi() {
  // The module number picks the driver to load; with any other number no driver is loaded here and
  // the steps below still run.
  if (Wlan_Module == 3070) {
    launcher::run({"insmod", std::string(kDriverDir) + "rt5370sta.ko"});
  } else if (Wlan_Module == 3572) {
    launcher::run({"insmod", std::string(kDriverDir) + "rt3572sta.ko"});
  }
  const char* auth = nullptr;
  const char* encryption = nullptr;
  // In mode 0 a nonzero wlan_wep means no encryption and zero means WEP. In mode 1 a zero
  // wlan_tkipaes means TKIP and any other value AES.
  if (wlan_auth == 0) {
    auth = "WEPAUTO";
    encryption = wlan_wep != 0 ? "NONE" : "WEP";
  } else if (wlan_auth == 1) {
    auth = "WPAPSK";
    encryption = wlan_tkipaes == 0 ? "TKIP" : "AES";
  } else {
    return;  // an unknown mode: the driver file stays and the station is not started
  }
  uint16_t ssid16[256] = {}, auth16[256] = {}, enc16[256] = {}, key16[256] = {};
  ConvAsciiToUniCode16(ssid16, wlan_ssid_name);
  ConvAsciiToUniCode16(auth16, auth);
  ConvAsciiToUniCode16(enc16, encryption);
  ConvAsciiToUniCode16(key16, wlan_wepkey);
  // The driver file is written before any running network service is stopped. Any result but 1
  // returns here and leaves the wired port and its DHCP client running.
  if (showdeck_hooks.made_rt_config == nullptr ||
      showdeck_hooks.made_rt_config(ssid16, auth16, enc16, key16) != 1)
    return;
  OFF_RunningModules("mgmt_agent");
  OFF_RunningModules("mgmt_bridge");
  launcher::stop_all("udhcpc");
  boxclock::sleep_ms(1000);
  launcher::run({"ifconfig", "eth0", "down"});
  launcher::run({"ifconfig", "ra0", "down"});
  launcher::run({"ifconfig", "ra0", "up"});
  std::printf("DHCPC now\n");
  boxclock::sleep_ms(1000);
  if (!netnames::is_interface_name(wlan_device_name)) {
    std::printf("network.ini: WLAN_DEVICE_NAME is not an interface name; the DHCP client is not started\n");
    return;
  }
  launcher::start({"udhcpc", "-i", wlan_device_name});
}

// perror prints the reason from errno, so nothing that could change errno may come before it.
[[noreturn]] void queue_failure(const boxq::OpenResult& r) {
  if (r.failed == boxq::OpenStep::Key) std::perror("ftok ,msg queue key msgkey_content_recv error!\n");
  else std::perror("msgget qid_content_recv error!\n");
  std::fflush(stdout);
  std::exit(1);
}

// The command loop's thread: joinable, with a stack of its own size.
void start_command_loop() {
  pthread_t t;
  // A failed start returns its error number, so the text comes from strerror(r) and not from
  // errno.
  int r = boxthread::start(&t, {"recv_message", COMMAND_LOOP_STACK, /*detached=*/false}, recv_message, nullptr);
  if (r != 0) {
    // Without its command loop the front end cannot play anything.
    std::printf("the content command loop cannot be started (%s)\n", std::strerror(r));
    std::fflush(stdout);
    std::exit(1);
  }
}

}  // namespace

void bring_up_network() {
  switch (lan_dhcp) {
    case 0: fixed_address(); break;
    case 2: wifi(); break;
    default: break;  // 1: the DHCP client of the wired port is the boot scripts'
  }
}

void set_start_values() {
  STATUS.set(FrontStatus::TryToPlay);
  TICKER_STATE.set(TickerState::Init);
  TICKER_PLAYING.set(nv::YesNo::NO);
  PHOTO_PLAYING.set(nv::YesNo::NO);
  ShowMSG.set(nv::YesNo::NO);
  CMS_FW_UPGRADE.set(nv::YesNo::NO);
  nv::set(ADV_TYPE, kBoxType);
}

int showdeck_main() {
  // The tick, the clock, the video output, the Wi-Fi driver file, USB.
  start_tick();
  launcher::run({"clockread"});
  launcher::run_script("/kyx/SDK/chg_resolution.sh");
  // Written before bring_up_network(), so that wifi() can replace it with the chosen network's
  // file; the other way round, the defaults would overwrite that file.
  save_default_rt_config();  // a file that cannot be made is skipped
  launcher::run({"mount", "-t", "usbfs", "none", "/proc/bus/usb"});

  // The settings files.
  if (load_network_config("/kyx/network.ini") != 0) {
    std::printf("load Network config error\n");
    load_default_Networkconfig();
  }
  if (load_config("/kyx/config.ini") != 0) {
    std::printf("load config error\n");
    load_default_config_at_start();  // factory settings and a reboot; start-up goes on meanwhile
  }

  // The network, the settings to the controller, the named values,
  // the transition and the volume.
  bring_up_network();
  Send_Network_Config();
  Send_Config();
  set_start_values();
  // Seeds the effect from the loaded setting before the command loop can change it.
  photo_scheme_type = transition_index();
  apply_volume();

  // The queues and the command loop.
  boxq::OpenResult content = boxq::open(QUEUE_CONTENT);
  // The content and photo exit queues must be open and their ids stored before
  // start_command_loop(), because the new thread may run at once.
  if (content.qid < 0) queue_failure(content);
  qid_content_recv = content.qid;
  boxq::OpenResult exits = boxq::open(QUEUE_PHOTO_EXIT);
  if (exits.qid < 0) queue_failure(exits);
  // One queue serves both directions, so sender and receiver share the same id.
  qid_photoThread_send = exits.qid;
  qid_photoThread_recv = exits.qid;
  start_command_loop();
  boxq::OpenResult reports = boxq::open(QUEUE_PLAY_REPORT);
  if (reports.qid < 0) {
    if (reports.failed == boxq::OpenStep::Key) std::perror("ftok ,msg queue key msgkey_ir_send error!\n");
    else std::perror("msgget qid_ir_send error on spEvent_Init_WRQueueCMS_0!\n");
  } else {
    qid_cms_send_0 = reports.qid;
  }

  // The screen, the pages, the fonts and the main page.
  {
    // The guard lasts until the closing brace, so it covers building all the pages and showing the
    // main page, and is gone before the screen loop starts. The command loop's thread is already
    // running by now.
    sp_screen_guard guard;
    std::printf("sp_system_init\n");
    sp_system_init();
    adv_main_init();
    adv_unit_init();
    adv_output_init();
    adv_display_init();
    adv_networkindex_init();
    adv_networkLAN_init();
    adv_networkWAN_init();
    adv_cms_init();
    adv_information_init();
    adv_timeadj_init();
    adv_option_init();
    adv_msgbox_init();
    // Fonts are set up before the first page is shown.
    font_init();
    adv_show_page(PAGE_MAIN);
  }
  content_loop_pages_ready();

  // The reset-button watcher, ready, the screen loop.
  launcher::start({"pinrest"});
  // Sent last, when the settings items are queued, the command loop runs and the main page is up,
  // so the controller does not hear of readiness too early.
  send_State_toIR(try_to_play);
  sp_screen_main_loop();
  sp_system_close();
  return 0;
}
