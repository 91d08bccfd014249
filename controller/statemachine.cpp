/*
 * Runs the main thread: it opens the queues, starts the worker threads, then takes one state
 * message at a time and finishes its step before receiving the next. Tables lead from a message's
 * KeyVal to a state step, from a settings item's cmdtype to an item step, and from the schedule's
 * answer to a playback step. Settings that the CMS modules depend on stop those modules and raise
 * a flag; the end of the settings items starts them again once. Opening must come first, because
 * serving reads a queue id that opening fills in.
 */
#include "statemachine.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "boxthread.h"
#include "downloads.h"
#include "launcher.h"
#include "namedvalues.h"
#include "procs.h"
#include "queues.h"
#include "remote.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"
#include "stagehand_names.h"
#include "storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace {

// True from the moment Stop_CMS_Modules has stopped the modules until on_config_end has started
// them again.
std::atomic<bool> g_settings_changed{false};

// Stands in for the location in three places: when the queues are opened, when a blank location
// item arrives, and when the modules start with an empty field.
const char* const kDefaultLocation = "MV210";
const char* const kDefaultFirmVer = "V100_XXXXXX";

// What a settings text becomes when kept in a 64-byte field.
std::string kept_form(const std::string& v) { return v.substr(0, 63); }

std::string vp3_text(const mymsgbuf& m) { return boxtext::field_text(m.vp3); }

void msg_box(int key) { Call_MsgBox_Key(key); }

// Blocks the calling thread. In a state step this means that no further state message is taken
// until the wait is over.
void wait_s(double s) { boxclock::sleep_s(s); }

// The message gets its seconds on the screen before the menu command is sent; the front end is
// told nothing else in between.
void back_to_menu_after(int msg_key, double seconds) {
  msg_box(msg_key);
  wait_s(seconds);
  Call_Adv(CMD_BACKTO_MENU);
}

// ------------------------------------------------------------- playback --
void clear_player_queue() { Clear_RMFPQueue(); }

// The content thread gets a null argument, so the path travels through tid_xml and must be stored
// before the thread starts. The call returns when that thread has ended.
void run_scenario(const std::string& xml) {
  set_setting_text(tid_xml, xml);
  Run_Content_Thread(stagehand_hooks().scenario_thread, kStackScenario);
}

// The scenario found on the storage (code -6): its folder and file.
bool found_scenario(std::string* xml) {
  char path[256];
  // Both conditions are needed: a result of 1 with an empty path still counts as nothing found.
  // The caller's string is written on success only.
  if (Check_Scenario(path) != 1 || path[0] == '\0') return false;
  *xml = path;
  return true;
}

// Cuts the file name off: "/opt/Scenario/a/b.xml" gives "/opt/Scenario/a", and a path without a
// slash gives an empty folder.
void set_playback_folder_of(const std::string& xml) {
  size_t slash = xml.rfind('/');
  set_setting_text(PlayBackPath, slash == std::string::npos ? std::string() : xml.substr(0, slash));
}

// Storage status before a playback: true when it may go on.
bool storage_ready_for_play() {
  // Reads the status that Remount_STOR leaves: 0 mounted, -1 no device found, -2 not mounted. The
  // two failures show their message for 3 seconds and ask for the menu; any other nonzero value
  // refuses the playback silently.
  int st = GetMountDeviceStatus();
  if (st == -1) {
    back_to_menu_after(LAN_MSG_ERROR_TO_PLAY, 3);
    return false;
  }
  if (st == -2) {
    back_to_menu_after(LAN_MSG_FAIL_TO_MOUNT, 3);
    return false;
  }
  return st == 0;
}

// ---------------------------------------------------------------- states --
void on_play_state(const mymsgbuf&) {
  Adv_State.set(AdvMode::Play);
  std::printf("\n<--------change State to play_state ------------------------->\n");
  // Undoes the "0" that on_power_off_state passes; on_menu_state does the same.
  Start_Pinset("1");
}

// What a playback request does with the schedule's answer: one row per
// answer, with the step of each mode that asks (try_to_play and
// Schedule_try); any other answer goes back to the menu.
using AnswerStep = void (*)(const std::string& path);

// The player queue is emptied before the content thread runs, so that entries left from an earlier
// playback do not mix with those of the new one.
void try_scheduled_scenario(const std::string& path) {
  clear_player_queue();
  std::printf("bring up test_rmfp & parser_xml %s......!\n", path.c_str());
  msg_box(LAN_MSG_WAITING_TO_PLAY);
  run_scenario(path);
}

void schedule_scheduled_scenario(const std::string& path) {
  std::printf("bring up test_rmfp & parser_xml %s......!\n", path.c_str());
  msg_box(LAN_MSG_PLAY_SCHEDULE);
  clear_player_queue();
  run_scenario(path);
}

// Serves both modes. The 2 passed on is the schedule's answer, and Play_Loop_Video uses it only to
// choose its log line.
void scheduled_loop_video(const std::string&) {
  if (Check_Loop_Video() == 1) Play_Loop_Video(2);
  else back_to_menu_after(LAN_MSG_NO_FOLDER, 2);
}

void try_found_scenario(const std::string&) {
  std::string xml;
  if (!found_scenario(&xml)) {
    back_to_menu_after(LAN_MSG_NO_FOLDER, 2);
    return;
  }
  std::printf("Scenario is existing --> bring up fun_XMLParser\n");
  msg_box(LAN_MSG_WAITING_TO_PLAY);
  // The folder has to be stored before run_scenario, which comes back only when the content thread
  // is done.
  set_playback_folder_of(xml);
  clear_player_queue();
  run_scenario(xml);
}

void schedule_found_scenario(const std::string&) {
  clear_player_queue();
  std::string xml;
  if (!found_scenario(&xml)) return;
  std::printf("Scenario is existing --> bring up fun_XMLParser\n");
  msg_box(LAN_MSG_PLAY_SCENARIO);
  set_playback_folder_of(xml);
  run_scenario(xml);
}

// A request from the front end plays only between the on and the off time, while the schedule's
// own request looks at the off time alone. With on 900 and off 2200, at 8:30 this step goes back
// to the menu, but schedule_unscheduled_loop_video plays.
void try_unscheduled_loop_video(const std::string&) {
  if (Check_Loop_Video() != 1) back_to_menu_after(LAN_MSG_NO_FOLDER, 2);
  else if (In_Power_Window(true)) Play_Loop_Video(-7);
  else Call_Adv(CMD_BACKTO_MENU);
}

void schedule_unscheduled_loop_video(const std::string&) {
  if (Check_Loop_Video() == 1 && In_Power_Window(false)) Play_Loop_Video(-7);
  else Call_Adv(CMD_BACKTO_MENU);
}

struct AnswerSteps {
  int answer;
  AnswerStep try_to_play;
  AnswerStep schedule_try;
};
// The answers are matched exactly and the first matching row wins. An answer without a row, such
// as -1, falls through to the menu command in play_by_schedule.
const AnswerSteps kAnswerSteps[] = {
    {1, try_scheduled_scenario, schedule_scheduled_scenario},        // a scenario now
    {2, scheduled_loop_video, scheduled_loop_video},                 // the loop video now
    {-6, try_found_scenario, schedule_found_scenario},               // no schedule, a scenario folder
    {-7, try_unscheduled_loop_video, schedule_unscheduled_loop_video},  // neither
};

// Asks the schedule and takes the step of `mode` (TryToPlay or ScheduleTry)
// for its answer, holding the playback lock.
void play_by_schedule(AdvMode mode, const char* line) {
  // Held until the step returns. The steps wait for the content thread to end, so the lock covers
  // the whole set-up and the schedule thread cannot begin another one meanwhile.
  std::lock_guard<std::mutex> one_playback(playback_lock());
  std::printf("%s\n", line);
  // Starts empty, so an answer that comes without a path hands the step an empty text and not
  // stray bytes. The last byte is set to zero after the call, which bounds a path that fills all
  // 256 bytes.
  char path[256] = "";
  int answer = stagehand_hooks().check_schedule(path);
  path[sizeof path - 1] = '\0';
  for (const AnswerSteps& row : kAnswerSteps) {
    if (row.answer != answer) continue;
    (mode == AdvMode::TryToPlay ? row.try_to_play : row.schedule_try)(path);
    return;
  }
  Call_Adv(CMD_BACKTO_MENU);
}

void on_try_to_play(const mymsgbuf&) {
  // Requests that queued up while a set-up was running are handled after it, one by one. As long
  // as no other state has replaced the mode, they end here and do not start the same playback
  // again.
  if (Adv_State.is(AdvMode::TryToPlay)) {
    std::printf("\n\nTRY_TO_MODE is performing now...\n\n");
    return;
  }
  // From here on the menu key stops this playback (see Begin_Playback).
  Begin_Playback();
  Adv_State.set(AdvMode::TryToPlay);
  if (!storage_ready_for_play()) return;
  if (CMS_Modules_Off()) Start_CMS_Modules();
  play_by_schedule(AdvMode::TryToPlay, "Prepare to Check Schedule_file......!");
}

// Differs from on_try_to_play in two ways: a repeated request is not dropped, and CMS modules that
// are off are not started.
void on_schedule_try(const mymsgbuf&) {
  Begin_Playback();
  Adv_State.set(AdvMode::ScheduleTry);
  if (!storage_ready_for_play()) return;
  play_by_schedule(AdvMode::ScheduleTry, "Prepare to Check_schedule_file......!");
}

void on_menu_state(const mymsgbuf&) {
  std::printf("stagehand Main comes to menu state...\n");
  // Has to be tested before the mode is overwritten in the next statement, because the old mode is
  // the only sign that the box comes out of power off.
  if (Adv_State.is(AdvMode::PowerOff)) Remount_STOR(nv::get(My_STORAGE).c_str());
  Adv_State.set(AdvMode::Menu);
  // From here to the file name, the traces of the last playback are wiped: what the menu key did,
  // the schedule log in use and the file named in play reports.
  IR_State.set(IrState::Null);
  nv::set(Current_Log, kNoLog);
  set_setting_text(Play_Mode_File, "");
  if (CMS_Modules_Off()) Start_CMS_Modules();
  Start_Pinset("1");
}

// -------------------------------------------------------- settings items --
// One step per settings item; `text` is vp3 up to its end.
using ItemStep = void (*)(const mymsgbuf& m, const std::string& text);

// Decides whether a USB or SD item needs a remount. A change of kind does, and so does an
// unchanged kind whose mount status is -3 or -2. With SD in use, a USB item switches and remounts;
// a second USB item finds USB as the last kind and looks at the mount status only.
void storage_item(StorageKind kind) {
  const std::string name(My_STORAGE.text(kind));
  set_setting_text(devpoint, name);
  // on_config_item copied this from My_STORAGE just before calling the step, so it is the kind in
  // use when the item arrived.
  std::string last = nv::get(My_Last_STORAGE);
  bool remount = false;
  if (last != name) {
    std::printf("Switch STORAGE from %s --> %s\n", last.c_str(), name.c_str());
    My_STORAGE.set(kind);
    remount = true;
  } else {
    int st = Check_Mount_Status(name.c_str());
    remount = st == -3 || st == -2;
  }
  if (!remount) return;
  // The modules are told to end before /opt is unmounted. Stop_CMS_Modules after the remount then
  // waits for them to be gone and raises the flag that makes CFG_END start them.
  Off_CMS_Modules();
  Remount_STOR(name.c_str());
  Stop_CMS_Modules();
}

void on_storage_usb(const mymsgbuf&, const std::string&) { storage_item(StorageKind::Usb); }
void on_storage_sd(const mymsgbuf&, const std::string&) { storage_item(StorageKind::Sd); }

// Unlike storage_item, an unchanged kind returns without a look at the mount status, and after a
// switch the modules are started at once, without waiting for CFG_END.
void on_storage_hdd(const mymsgbuf&, const std::string&) {
  const std::string hdd(My_STORAGE.text(StorageKind::Hdd));
  set_setting_text(devpoint, hdd);
  std::string last = nv::get(My_Last_STORAGE);
  std::printf("Switch STORAGE from %s --> HDD\n", last.c_str());
  if (last == hdd) return;
  My_STORAGE.set(StorageKind::Hdd);
  Off_CMS_Modules();
  Remount_STOR(hdd.c_str());
  Start_CMS_Modules();
}

void network_item(NetworkKind kind) {
  std::string cur;
  // The comparison needs the old kind, so it comes before the new one is stored. When no kind has
  // been stored yet the modules are left alone.
  if (nv::get(SYS_NETWORK_LAN, &cur) && cur != SYS_NETWORK_LAN.text(kind)) Stop_CMS_Modules();
  SYS_NETWORK_LAN.set(kind);
  // The interface is brought up first because udhcpc is then started on it. The other two kinds
  // launch nothing here.
  if (kind == NetworkKind::DhcpWlan && get_ifname() != 1) {
    std::printf("++++Bring Up Ra0 & DHCP+++++\n");
    launcher::run({"ifconfig", "ra0", "up"});
    launcher::start({"udhcpc", "-i", "ra0"});
  }
}

void on_dhcp_lan(const mymsgbuf&, const std::string&) {
  std::printf("Using DHCP ---------\n");
  network_item(NetworkKind::DhcpLan);
}

void on_static_lan(const mymsgbuf&, const std::string& text) {
  std::printf("Using STATIC IP --> IP (%s)\n", text.c_str());
  network_item(NetworkKind::StaticLan);
}

void on_dhcp_wlan(const mymsgbuf&, const std::string&) {
  std::printf("Using DHCP WLAN ---------\n");
  network_item(NetworkKind::DhcpWlan);
}

// Times are hour * 100 + minute: 22:30 arrives as 2230 and is stored as the text "2230", which
// In_Power_Window turns back into a number. The stored times are cleared only when both values are
// POWER_TIME_NONE.
void on_power_times(const mymsgbuf& m, const std::string&) {
  std::printf("POWER_ON_OFF --> %d ~ %d\n", int(m.vp1), int(m.vp2));
  if (m.vp1 == POWER_TIME_NONE && m.vp2 == POWER_TIME_NONE) {
    nv::set(SYS_SCHEDULE_ON, kNoPowerTime);
    nv::set(SYS_SCHEDULE_OFF, kNoPowerTime);
    return;
  }
  std::string on = std::to_string(int(m.vp1)), off = std::to_string(int(m.vp2));
  nv::set(SYS_SCHEDULE_ON, on);
  nv::set(SYS_SCHEDULE_OFF, off);
  std::printf("SYS_SCHEDULE_ON >>>:%d, %s\n", int(m.vp1), on.c_str());
  std::printf("SYS_SCHEDULE_OFF >>>:%d, %s\n", int(m.vp2), off.c_str());
}

void on_splash_interval(const mymsgbuf& m, const std::string&) {
  splash_Interval = int(m.vp1);
  std::printf("SPLASH_INTERVAL --> %d second\n", int(m.vp1));
}

// Printed only, like the netmask and DNS items below; none of the three changes a setting or stops
// the modules.
void on_static_gateway(const mymsgbuf&, const std::string& text) {
  std::printf("STATIC GATEWAY --> (%s)\n", text.c_str());
}
void on_static_netmask(const mymsgbuf&, const std::string& text) {
  std::printf("STATIC NETMASK --> (%s)\n", text.c_str());
}
void on_static_dns(const mymsgbuf&, const std::string& text) { std::printf("STATIC DNS --> (%s)\n", text.c_str()); }

// The server address or port: kept when it is new and not blank.
template <size_t N>
void server_item(char (&field)[N], const std::string& text) {
  // A blank item leaves the known address or port in place, so it cannot erase them.
  if (text.empty() || text[0] == ' ') return;
  // Cut before comparing, since the field holds no more than 63 characters. A 70-character text
  // sent twice equals the field the second time and leaves the modules running; uncut, it would
  // look new on each arrival.
  std::string v = kept_form(text);
  if (v == setting_text(field)) return;
  set_setting_text(field, v);
  // The modules receive the address and port as start arguments, so running ones cannot pick up
  // the new value. They are stopped here and started again at CFG_END.
  Stop_CMS_Modules();
}

void on_server_address(const mymsgbuf&, const std::string& text) {
  std::printf("CMS IP --> (%s)\n", text.c_str());
  server_item(CMS_IP_Info, text);
}

void on_server_port(const mymsgbuf&, const std::string& text) {
  std::printf("CMS PORT --> (%s)\n", text.c_str());
  server_item(CMS_PORT_Info, text);
}

// The camera login is not among the modules' start arguments, so neither this item nor the
// password stops them.
void on_camera_user(const mymsgbuf&, const std::string& text) { set_setting_text(CAM_Login_ID, kept_form(text)); }
void on_camera_password(const mymsgbuf&, const std::string& text) {
  set_setting_text(CAM_Login_PASS, kept_form(text));
}

void on_output_mode(const mymsgbuf& m, const std::string&) {
  std::printf("Output Mode\n");
  // mgmt_bridge gets this number as a start argument; a running one keeps the old number until it
  // is started again.
  output_manner = int(m.vp1);
}

void on_transition(const mymsgbuf& m, const std::string&) {
  std::printf("TRANS Mode\n");
  trans_manner = int(m.vp1);
}

void on_loop_mode(const mymsgbuf& m, const std::string&) {
  loop_manner = int(m.vp1);
  std::printf("Loop Mode:%d\n", int(m.vp1));
}

void on_firmware_version(const mymsgbuf&, const std::string& text) {
  std::printf("FIRMWARE_VER --> (%s)\n", text.c_str());
  set_setting_text(FirmVer, kept_form(text));
}

void on_box_location(const mymsgbuf& m, const std::string& text) {
  std::printf("BOX_LOCATION --> (%s)<%d>\n", text.c_str(), int(static_cast<signed char>(m.vp3[0])));
  std::string loc = text;
  // A blank location becomes the default, and the front end is told the replacement through a
  // CMD_BOX_LOCATION_CHANGE package.
  if (loc.empty() || loc[0] == ' ') {
    loc = kDefaultLocation;
    MsgContentBuf c;
    // Zeroed first so that the fields not set below go out as zeros.
    std::memset(&c, 0, sizeof c);
    c.msgtype = 1;
    c.cmdtype = CMD_BOX_LOCATION_CHANGE;
    boxtext::copy_text(c.page_name, kDefaultLocation);
    Call_Adv_Package(&c);
  }
  // Cut to the field's size before the comparison, for the same reason as in server_item.
  loc = kept_form(loc);
  if (loc != setting_text(CMS_Location)) {
    set_setting_text(CMS_Location, loc);
    Stop_CMS_Modules();
  }
}

void on_loop_ratio(const mymsgbuf& m, const std::string&) {
  std::printf("Recv Loop Ratio:%d\n", int(m.vp1));
  // Anything but 0 or 1 counts as 0, so a received 5 is stored as 0.
  int ratio = (m.vp1 == 0 || m.vp1 == 1) ? int(m.vp1) : 0;
  loop_ratio = ratio;
  std::printf("Now Loop Ratio:%d\n", ratio);
}

void on_config_start(const mymsgbuf&, const std::string&) {
  std::string cur;
  // Saved as the mode's text, which on_config_end writes back unchanged. When no mode is stored,
  // Last_Adv_State keeps what it had.
  if (nv::get(Adv_State, &cur)) nv::set(Last_Adv_State, cur);
  Adv_State.set(AdvMode::Config);
}

void on_config_end(const mymsgbuf&, const std::string&) {
  std::string last;
  if (nv::get(Last_Adv_State, &last)) nv::set(Adv_State, last);
  // Several items between CFG_START and CFG_END may each have stopped the modules; they are
  // started once here, with the final values of all of them. When no item raised the flag, running
  // modules are not touched.
  if (!settings_changed()) return;
  Start_CMS_Modules();
  Force_CallCms = 1;
  std::printf("CMS_Setting_Changed !!! on CONFIG_END\n");
  set_settings_changed(false);
}

void on_language(const mymsgbuf& m, const std::string&) {
  std::printf("Language:%d\n", int(m.vp1));
  // The values 0 to 6 are kept; 7 and above become language 0.
  int language = m.vp1 < 7 ? int(m.vp1) : 0;
  option_language = language;
  std::printf("Language:%d\n", language);
}

void on_time_zone(const mymsgbuf& m, const std::string&) {
  std::printf("TIMEZONE:%d\n", int(m.vp1));
  // The same index again returns early, so the modules are stopped for a real change only.
  if (int(m.vp1) == CMS_TIMEZONE_S) return;
  CMS_TIMEZONE_S = int(m.vp1);
  Stop_CMS_Modules();
}

struct ItemSteps {
  uint32_t item;
  ItemStep step;
};
const ItemSteps kItemSteps[] = {
    {CFG_STORAGE_USB, on_storage_usb},          {CFG_STORAGE_SD, on_storage_sd},
    {CFG_STORAGE_HDD, on_storage_hdd},          {CFG_POWER_ON_OFF, on_power_times},
    {CFG_SPLASH_INTERVAL, on_splash_interval},  {CFG_DHCPC_LAN, on_dhcp_lan},
    {CFG_STATIC_LAN, on_static_lan},            {CFG_DHCPC_WLAN, on_dhcp_wlan},
    {CFG_STATIC_GATEWAY, on_static_gateway},    {CFG_STATIC_NETMASK, on_static_netmask},
    {CFG_STATIC_DNS, on_static_dns},            {CFG_CMS_IP, on_server_address},
    {CFG_CMS_PORT, on_server_port},             {CFG_CAM_USERNAME, on_camera_user},
    {CFG_CAM_PASSWD, on_camera_password},       {CFG_OUTPUT_MODE, on_output_mode},
    {CFG_TRANS_MODE, on_transition},            {CFG_LOOP_MODE, on_loop_mode},
    {CFG_FIRMWARE_VER, on_firmware_version},    {CFG_BOX_LOCATION, on_box_location},
    {CFG_LOOP_RATIO, on_loop_ratio},            {CFG_START, on_config_start},
    {CFG_END, on_config_end},                   {CFG_LANGUAGE, on_language},
    {CFG_TIMEZONE, on_time_zone},
};

void on_config_item(const mymsgbuf& m) {
  std::printf("CONFIG STATE\n");
  std::string my;
  // Taken before each item, whatever it is, so that the storage steps can compare with the kind in
  // use until now. Without a stored kind it becomes "NULL", which equals none of the three kinds,
  // and the first storage item therefore counts as a switch.
  nv::set(My_Last_STORAGE, nv::get(My_STORAGE, &my) ? my : std::string(kNoStorage));
  const std::string text = vp3_text(m);
  for (const ItemSteps& row : kItemSteps) {
    if (row.item == m.cmdtype) {
      row.step(m, text);
      return;
    }
  }
  // Items above 24 are not the controller's.
}

// ----------------------------------------------------- lock and power off --
void on_lock_state(const mymsgbuf&) {
  // The order matters: the playback, the modules and the players are stopped first, then the mode
  // changes, and only then is /opt unmounted. The release goes out last, so that the front end
  // hears of it after the unmount.
  Cancel_Playback();
  Stop_HOri_Scroller();
  Off_RunningModules("mgmt_agent");
  Off_RunningModules("mgmt_bridge");
  Call_Adv(CMD_CLR_MSG_MEDIA);
  Stop_Players_And_Scrollers();
  std::printf("Stop mgmt_agent...\n");
  Adv_State.set(AdvMode::Lock);
  std::printf("Stop Schedule thread polling...\n");
  // Waits at most 10 times 0.1 s, one second in all, and goes on even if a module is still
  // running.
  for (int i = 0; i < 10 && !CMS_Modules_Off(); ++i) wait_s(0.1);
  Umount_STOR("/opt");
  // Makes storage_ready_for_play refuse playbacks with the mount message until a remount sets
  // another status.
  SetMountDeviceStatus(-2);
  Call_Adv(CMD_LOCK_RELEASE);
}

// Stops the same things as on_lock_state but leaves /opt mounted and sends no release. The remount
// happens later, when on_menu_state finds this mode.
void on_power_off_state(const mymsgbuf&) {
  Cancel_Playback();
  Stop_HOri_Scroller();
  Off_RunningModules("mgmt_bridge");
  Off_RunningModules("mgmt_agent");
  Call_Adv(CMD_CLR_MSG_MEDIA);
  Stop_Players_And_Scrollers();
  std::printf("Stop mgmt_agent & test_rmfp...\n");
  Adv_State.set(AdvMode::PowerOff);
  std::printf("Stop Schedule thread polling...\n");
  Start_Pinset("0");
  set_setting_text(Play_Mode_File, "");
}

// -------------------------------------------------------------- content --
// The old content goes: the loop videos, everything inside /opt/Scenario
// (the folder stays) and the schedule.
void remove_old_contents() {
  Remove_Tree("/opt/Loop_Video");
  Remove_Inside("/opt/Scenario");
  Remove_Tree("/opt/Schedule");
  Sync_Storage();
}

// With the address and port empty, Start_CMS_Modules returns before launching anything, so no
// module is started with the old values while the box goes down.
void restart_box() {
  set_setting_text(CMS_Location, "");
  set_setting_text(CMS_IP_Info, "");
  set_setting_text(CMS_PORT_Info, "");
  Reboot_Box();
}

// A part of the package that is present could not be put in place: the box
// says so and goes back to the menu instead of restarting on half a package.
void install_failed() { back_to_menu_after(LAN_MSG_CANNOT_ACCESS, 2); }

void install_loop_videos() {
  msg_box(LAN_MSG_CLEAN_OLD);
  std::printf("Ready to Change download Contents\n");
  remove_old_contents();
  // remove_old_contents has just removed this folder, so creating it is expected to work; a folder
  // that is still there counts as a failure too.
  if (mkdir(box::path("/opt/Loop_Video").c_str(), 0775) != 0) {
    install_failed();
    return;
  }
  msg_box(LAN_MSG_OVERWRITE_OLD);
  // Copied and not moved: the package is deleted further down, after the whole copy has succeeded,
  // so a failed copy leaves /opt/download as it was.
  bool copied = Copy_Files("/opt/download", "/opt/Loop_Video");
  Sync_Storage();
  if (!copied) {
    install_failed();
    return;
  }
  msg_box(LAN_MSG_CLEAN_OLD);
  Remove_Tree("/opt/download");
  Remove_Tree("/opt/LOOP_List.txt");
  Sync_Storage();
  Remove_Tree("/opt/Schedule");
  // remove_old_contents emptied this folder but kept it; here the folder itself goes as well.
  Remove_Tree("/opt/Scenario");
  Sync_Storage();
  restart_box();
}

void install_scenario() {
  msg_box(LAN_MSG_CLEAN_OLD);
  std::printf("Ready to Change download Contents\n");
  remove_old_contents();
  // The package becomes the folder /opt/Scenario/download.
  mkdir(box::path("/opt/Scenario").c_str(), 0775);
  // The folder usually exists already, which is why the result of mkdir is not looked at. If it is
  // missing, the move fails and is caught below.
  bool moved = Move_Path("/opt/download", "/opt/Scenario/download");
  Sync_Storage();
  if (!moved) {
    install_failed();
    return;
  }
  restart_box();
}

void install_schedule() {
  msg_box(LAN_MSG_CLEAN_OLD);
  std::printf("Ready to Change download Contents\n");
  remove_old_contents();
  bool ok = true;
  for (const char* part : {"Schedule", "Scenario", "Loop_Video"}) {
    std::string from = std::string("/opt/download/") + part;
    if (!Path_Exists(from)) continue;  // a part the package does not carry
    // The move stands before "&& ok" so that it is carried out even after an earlier part failed;
    // the other way round, one failure would skip the remaining parts. A package with Schedule and
    // Scenario but no Loop_Video skips the third and still ends with ok true.
    ok = Move_Path(from, std::string("/opt/") + part) && ok;
    Sync_Storage();
  }
  if (!ok) {
    install_failed();
    return;
  }
  restart_box();
}

void on_download_change(const mymsgbuf& m) {
  std::string why;
  // Checked before anything is stopped or deleted, because the installs begin by removing the old
  // content. An incomplete download leaves the box as it is.
  if (!Download_Is_Complete(m.cmdtype, &why)) {
    std::printf("download notice %u ignored: %s\n", unsigned(m.cmdtype), why.c_str());
    return;
  }
  if (Adv_State.is(AdvMode::Play)) {
    Cancel_Playback();
    msg_box(LAN_MSG_WAITING_TO_EXIT);
    Call_Adv(CMD_CLR_MSG_MEDIA);
    Stop_HOri_Scroller();
    // Repeats the stop once a second for the full 30 rounds, without leaving early, so a playing
    // box spends at least 30 seconds here before the install begins.
    for (int i = 0; i < 30; ++i) {
      Stop_Players_And_Scrollers();
      wait_s(1);
    }
  }
  Adv_State.set(AdvMode::DownloadChange);
  Call_CMS(CONTENT_SWITCH, nullptr);
  set_setting_text(Play_Mode_File, "");
  switch (m.cmdtype) {
    case LOOP_VIDEOs: install_loop_videos(); break;
    case SCENARIO_VIDEOs: install_scenario(); break;
    case SCHEDULE_FILES: install_schedule(); break;
    // Installs nothing and deletes no content: waiting play reports are cleared from their queue,
    // then the front end is asked to upgrade and to show the menu.
    case FIRMWARE_FILEs:
      Clear_Queue(qid_cms_send, MSG_PLAYBACK_LEN, "CMS", "play-report queue");
      Call_Adv(CMD_CMS_FW_UPGRADE);
      Call_Adv(CMD_BACKTO_MENU);
      break;
    default: break;
  }
}

// Deletes the same content as an install does, but puts nothing in its place and ends at the menu
// without restarting the box.
void on_remove_content(const mymsgbuf&) {
  std::printf("remove_content_state: Ready to Remove All Contents\n");
  msg_box(LAN_MSG_WAITING_TO_EXIT);
  Stop_Playback();
  Adv_State.set(AdvMode::RemoveContent);
  msg_box(LAN_MSG_CLEAN_ALL);
  std::printf("Ready to Remove all Contents\n");
  remove_old_contents();
  Call_Adv(CMD_BACKTO_MENU);
  Force_CallCms = 1;
  Call_CMS(MENU_MODE, nullptr);
}

// One step per state on the state queue.
struct StateSteps {
  uint32_t state;
  void (*step)(const mymsgbuf& m);
};
const StateSteps kStateSteps[] = {
    {play_state, on_play_state},
    {try_to_play, on_try_to_play},
    {menu_state, on_menu_state},
    {config_state, on_config_item},
    {Schedule_try, on_schedule_try},
    {lock_state, on_lock_state},
    {power_off_state, on_power_off_state},
    {download_change_state, on_download_change},
    {remove_content_state, on_remove_content},
};

struct ThreadStart {
  void* (*body)(void*);
  const char* name;   // the thread's name
  const char* lines;  // what the failure line calls it
};

// Gives true when the thread was started. Being detached, it cannot be joined, and its body
// receives a null argument.
bool start_detached(const ThreadStart& t) {
  return boxthread::start(nullptr, {t.name, kStackService, /*detached=*/true}, t.body, nullptr) == 0;
}

}  // namespace

// ===================================================================== API

StagehandHooks& stagehand_hooks() {
  // Returned by reference, so an entry can be replaced. Each playback reads the entries afresh,
  // and a replacement counts from the next one on.
  static StagehandHooks h = {Check_schedule_file, fun_XMLParser, fun_LoopParser};
  return h;
}

bool settings_changed() { return g_settings_changed; }
void set_settings_changed(bool v) { g_settings_changed = v; }

// The playback is cancelled before the players are stopped, so that a set-up still under way is
// told to end before its player is taken away.
void Stop_Playback() {
  Cancel_Playback();
  Call_Adv(CMD_CLR_MSG_MEDIA);
  Stop_HOri_Scroller();
  Stop_Players_And_Scrollers();
}

// Check_Process_On gives 0 for a running process, so a nonzero value for both names means that
// neither runs.
bool CMS_Modules_Off() { return Check_Process_On("mgmt_agent") != 0 && Check_Process_On("mgmt_bridge") != 0; }

// Makes one attempt and does not wait; Wait_CMS_Modules_Off does the waiting.
void Off_CMS_Modules() {
  if (Check_Process_On("mgmt_agent") == 0) Off_RunningModules("mgmt_agent");
  if (Check_Process_On("mgmt_bridge") == 0) Off_RunningModules("mgmt_bridge");
}

void Wait_CMS_Modules_Off() {
  // Repeats the stop every 0.15 s for up to 40 rounds, about 6 seconds, and returns at once when
  // both are already off. The caller is not told when the time runs out.
  for (int i = 0; i < 40 && !CMS_Modules_Off(); ++i) {
    Off_RunningModules("mgmt_bridge");
    Off_RunningModules("mgmt_agent");
    wait_s(0.15);
  }
}

// Raises the flag even when no module was running, so that CFG_END starts them with the new
// settings in that case too.
void Stop_CMS_Modules() {
  Off_CMS_Modules();
  Wait_CMS_Modules_Off();
  set_settings_changed(true);
}

void Start_CMS_Modules() {
  std::string fw, loc, ip, port;
  {
    // One lock for the whole block keeps the four values from the same moment. The fields are
    // accessed directly because setting_text and set_setting_text take this same lock, and a
    // std::mutex locked twice by one thread would hang.
    std::lock_guard<std::mutex> l(settings_lock());
    if (FirmVer[0] == '\0') boxtext::copy_text(FirmVer, kDefaultFirmVer);
    if (CMS_Location[0] == '\0') boxtext::copy_text(CMS_Location, kDefaultLocation);
    fw = FirmVer;
    loc = CMS_Location;
    ip = CMS_IP_Info;
    port = CMS_PORT_Info;
  }
  // Without a server address and port neither module is started, though the defaults filled in
  // above stay.
  if (ip.empty() || port.empty()) return;
  // Each value is one argument of its own: nothing here is read by a shell.
  launcher::start({"mgmt_bridge", fw, std::to_string(output_manner), loc});
  launcher::start({"mgmt_agent", "-so", "libcamwire.so", "-ip", ip, "-port", port});
  Force_CallCms = 1;
}

void Remount_STOR(const char* kind) {
  Umount_STOR("/opt");
  // Set before the search, so that a playback check during it does not see a ready storage. The
  // end result is 0 for mounted, -1 for no device found or -2 for a failed mount.
  SetMountDeviceStatus(-2);
  char dev[64];
  boxtext::copy_text(dev, kind);
  // dev goes in as the storage kind and comes back as the device name, from which the /dev path is
  // built.
  int found = Is_STOR_Available(dev);
  set_setting_text(devpoint, dev);
  if (found < 0) {
    SetMountDeviceStatus(-1);
    return;
  }
  std::string path = std::string("/dev/") + dev;
  SetMountDeviceStatus(Mount_STOR(path.c_str()) == 0 ? 0 : -2);
}

// Callers check Check_Loop_Video first; this does not look again. The player is requested and its
// queue emptied before the content thread runs.
void Play_Loop_Video(int schedule_code) {
  Register_RMFP_ON();
  if (schedule_code == 2) std::printf("SCHEDULE Loop_Video is existing --> bring up test_rmfp\n");
  else std::printf("Loop_Video is existing --> bring up test_rmfp\n");
  msg_box(LAN_MSG_PLAY_LOOP_VIDEO);
  Call_Adv(CMD_CONTENT_DELETE);
  clear_player_queue();
  Run_Content_Thread(stagehand_hooks().loop_thread, kStackLoop);
}

// Starts the thread and waits for it at once, so the gain is the stack size of its own and not
// parallel work. It must not be detached, since it is joined. A null body does nothing, and a
// failed start is only printed.
void Run_Content_Thread(void* (*body)(void*), size_t box_stack_bytes) {
  if (body == nullptr) return;
  pthread_t t;
  int r = boxthread::start(&t, {"content", box_stack_bytes, /*detached=*/false}, body, nullptr);
  if (r != 0) {
    std::printf("cannot start the content thread: %s\n", std::strerror(r));
    return;
  }
  pthread_join(t, nullptr);
}

bool In_Power_Window(bool need_on) {
  std::string on, off;
  // Without stored times, or with the off time at "NULL", there is no limit and the answer is
  // true.
  if (!nv::get(SYS_SCHEDULE_ON, &on) || !nv::get(SYS_SCHEDULE_OFF, &off) || off == kNoPowerTime) return true;
  int now = boxclock::hhmm_now();
  int on_t = boxtext::to_int(on.c_str()), off_t = boxtext::to_int(off.c_str());
  // The on time belongs to the window, the off time does not. With 900 and 2200, 9:00 is inside
  // and 22:00 outside; without need_on, 0:30 is inside as well.
  if (need_on) return on_t <= now && now < off_t;
  return now < off_t;
}

// Runs the step on the calling thread and returns when it is done; a state without a row is
// dropped silently.
void handle_state(const mymsgbuf& m) {
  for (const StateSteps& row : kStateSteps) {
    if (row.state == m.KeyVal) {
      row.step(m);
      return;
    }
  }
  // 5, 6, 7 and 12 and above are not used.
}

// Gives 0 when the remote-control device and all queues are open, and 1 at the first failure.
// Queue ids stored up to then keep their values.
int stagehand_open() {
  set_setting_text(CMS_Location, kDefaultLocation);
  ir_fd = open_ir_device();
  if (ir_fd < 0) {
    std::printf("Open IR fail...\n");
    std::printf("init msg queue error......\n");
    return 1;
  }
  struct QueueLine {
    int id;
    int* qid;
    const char* key_line;
    const char* open_line;
    const char* second;
  };
  const QueueLine queues[] = {
      {QUEUE_KEY, &qid_ir_send, "ftok ,msg queue key msgkey_ir_send error!\n",
       "msgget qid_ir_send error on spEvent_Init_WRQueueIR!\n", "Open MSG queue fail..."},
      {QUEUE_CONTENT, &qid_adv_send, "ftok ,msg queue key msgkey_ir_send error!\n",
       "msgget qid_ir_send error on spEvent_Init_WRQueueAdv!\n", "Open ADV Write MSG queue fail..."},
      {QUEUE_STATE, &qid_content_recv, "ftok ,msg queue key msgkey_content_recv error!\n",
       "msgget qid_content_recv error!\n", "Open Adv recv MSG queue fail..."},
      {QUEUE_RMFP_CMD, &qid_rmfp_send, "ftok ,msg queue key msgkey_rmfp_send error!\n",
       "msgget qid_rmfp_send error on spEvent_Init_WRQueueRMFP!\n", "Open WRQueueRMFP fail..."},
      {QUEUE_RMFP_KEY, &qid_key_send, "ftok ,msg queue key msgkey_key_send error!\n",
       "msgget qid_key_send error on spEvent_Init_WRKeyQueueRMFP!\n", "Open WRKeyQueueRMFP fail..."},
      {QUEUE_RMFP_REPORT, &qid_rmfp_recv, "ftok ,msg queue key msgkey_rmfp_recv error!\n",
       "msgget qid_rmfp_recv error on spEvent_Init_RecvQueueRMFP!\n", "Open RecvQueueRMFP fail..."},
      {QUEUE_PLAY_REPORT, &qid_cms_send, "ftok ,msg queue key msgkey_ir_send error!\n",
       "msgget qid_ir_send error on spEvent_Init_WRQueueAdv!\n", "Open WRQueueCMS fail..."},
  };
  for (const QueueLine& q : queues) {
    boxq::OpenResult r = boxq::open(q.id);
    if (r.qid < 0) {
      // Pushes out the buffered output before perror writes to stderr, so that the lines keep
      // their order when both end up in one log.
      std::fflush(stdout);
      std::perror(r.failed == boxq::OpenStep::Key ? q.key_line : q.open_line);
      std::printf("%s\n", q.second);
      std::printf("init msg queue error......\n");
      return 1;
    }
    *q.qid = r.qid;
  }
  return 0;
}

int stagehand_start_threads() {
  if (!start_detached({fun_IR, "fun_IR", "remote-control"})) {
    std::printf("cannot start the remote-control thread\n");
    return 1;
  }
  // The pipe through which streamtap feeds live camera video to the player.
  std::string fifo = box::path("/dev/123");
  // A pipe left from an earlier run is fine. Another failure is printed, and the start goes on
  // without the pipe.
  if (mkfifo(fifo.c_str(), 0660) != 0 && errno != EEXIST) std::printf("mkfifo /dev/123: %s\n", std::strerror(errno));
  const ThreadStart threads[] = {
      {fun_MsgPoll, "fun_MsgPoll", "report"}, {fun_Schedule, "fun_Schedule", "schedule"}, {fun_RMFP, "fun_RMFP", "player"}};
  for (const ThreadStart& t : threads) {
    // The first thread that fails ends the start with 1; those already started are not stopped
    // here.
    if (!start_detached(t)) {
      std::printf("cannot start the %s thread\n", t.lines);
      return 1;
    }
  }
  return 0;
}

// Waits without a time limit for each message, so it returns only when receiving fails, and then
// with 1.
int serve_state_queue() {
  for (;;) {
    mymsgbuf m;
    if (boxq::recv(qid_content_recv, &m, /*nowait=*/false, "state queue") != boxq::RecvResult::Got) {
      std::printf("msgrcv error from man......!\n");
      return 1;
    }
    std::printf("msgrcv from man......:%d!\n", int(m.KeyVal));
    handle_state(m);
  }
}

int stagehand_main() {
  int st = stagehand_open();
  if (st != 0) return st;
  st = stagehand_start_threads();
  if (st != 0) return st;
  return serve_state_queue();
}
