/*
 * Keeps the front end's display and network settings in globals and moves them between memory and
 * two KEY=value text files. Loading splits a file into lines, finds the field for each key, checks
 * the value and stores it; the resolution and power-time texts also refresh the values derived
 * from them. Saving first replaces texts that would break the line format, looking in the old file
 * for a substitute, then builds the whole text for one atomic write. Apart from the atomic queue
 * id, the globals are plain variables without locking here, so callers must keep loads, saves and
 * edits from overlapping.
 */
#include "settings_files.h"

#include "atomicfile.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "fileops.h"
#include "namedvalues.h"
#include "process_helpers.h"
#include "settingslines.h"
#include "showdeck_names.h"
#include "system_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ------------------------------------------------------------ config.ini --
char output_port_type[64] = "VGA";
char output_resolution[64] = "1024x768";
char display_storage[256] = "SD";
char display_interval[256] = "0";
char display_transition_effect[256] = "1";
char display_audio_volume[16] = "0";
char display_loop_mode[32] = "0";
int option_language = 0;
char str_onoff[256] = "off";
char box_location[256] = "MV210";
char display_loop_ratio[32] = "0";
int option_timezone = 0;

char str_onhour[16] = "00";
char str_onmin[16] = "00";
char str_offhour[16] = "00";
char str_offmin[16] = "00";

// The factory resolution's ("1024x768"), so that a config.ini without a
// resolution sends the output mode that its next save writes.
int resolution_type = 3;
int outport_Type = 1;

// ----------------------------------------------------------- network.ini --
char cms_ip[256] = "";
char cms_port[32] = "";
int lan_dhcp = 1;
char lan_ip[32] = "";
char lan_netmask[32] = "";
char lan_pdns[32] = "";
char lan_gateway[32] = "";
char wlan_device_name[16] = "ra0";
int wlan_mode = 0;
char wlan_ssid_name[128] = "";
int wlan_channel = 0;
int wlan_auth = 0;
int Wlan_Module = 0;
int wlan_wep = 0;
int wlan_tkipaes = 0;
char wlan_wepkey[128] = "";

// Must start equal to kFactoryDefaultKey: save_network_config writes the key only when the two
// differ, so unequal texts would put an unchanged key into the file.
char wlan_default_key[16] = "5927384016";

char info_version[32] = "V105_130815";

std::atomic<int> qid_state_send{-1};

namespace {

constexpr const char* kFactoryDefaultKey = "5927384016";

// One text setting of a file: its key, its field and the value it takes
// when nothing better is known.
struct TextKey {
  const char* key;
  char* field;
  size_t size;
  const char* factory;
};

// OPTION_LANGUAGE and OPTION_TIMEZONE are int settings, so they have no row here and load_config
// handles them by name before the lookup. A new text setting needs both a row here and an
// append_field line in save_config, or it would be read but not written back.
const TextKey kConfigTexts[] = {
    {"OUTPUT_PORT_TYPE", output_port_type, sizeof output_port_type, "VGA"},
    {"OUTPORT_RESOLUTION", output_resolution, sizeof output_resolution, "1024x768"},
    {"DISPLAY_STORAGE", display_storage, sizeof display_storage, "SD"},
    {"DISPLAY_INTERVAL", display_interval, sizeof display_interval, "0"},
    {"DISPLAY_TRANSITION_EFFECT", display_transition_effect, sizeof display_transition_effect, "1"},
    {"DISPLAY_AUDIO_VOLUME", display_audio_volume, sizeof display_audio_volume, "0"},
    {"DISPLAY_LOOP_MODE", display_loop_mode, sizeof display_loop_mode, "0"},
    {"OPTION_POWERONOFF", str_onoff, sizeof str_onoff, "off"},
    {"BOX_LOCATION", box_location, sizeof box_location, "MV210"},
    {"DISPLAY_LOOP_RATIO", display_loop_ratio, sizeof display_loop_ratio, "0"},
};

const TextKey kNetworkTexts[] = {
    {"CMS_IP", cms_ip, sizeof cms_ip, ""},
    {"CMS_PORT", cms_port, sizeof cms_port, ""},
    {"LAN_IP", lan_ip, sizeof lan_ip, ""},
    {"LAN_NETMASK", lan_netmask, sizeof lan_netmask, ""},
    {"LAN_PDNS", lan_pdns, sizeof lan_pdns, ""},
    {"LAN_GATEWAY", lan_gateway, sizeof lan_gateway, ""},
    {"WLAN_DEVICE_NAME", wlan_device_name, sizeof wlan_device_name, "ra0"},
    {"WLAN_SSID", wlan_ssid_name, sizeof wlan_ssid_name, ""},
    {"WLAN_WEPKEY", wlan_wepkey, sizeof wlan_wepkey, ""},
    {"WLAN_DEFAULT_KEY", wlan_default_key, sizeof wlan_default_key, kFactoryDefaultKey},
};

void set_field(char* field, size_t size, const std::string& value) {
  boxtext::copy_text(field, size, value.c_str());
}

const TextKey* find_key(const TextKey* keys, size_t n, const std::string& key) {
  for (size_t i = 0; i < n; ++i)
    if (key == keys[i].key) return &keys[i];
  return nullptr;
}

// A text setting as it may go into its file: a value holding a control
// character would add lines (and keys) to the file, so it is refused and the
// setting goes back to the value that reading the file being replaced gives
// it (its factory value when the file gives none): the last line of the key
// whose value is neither empty nor refused.
template <size_t N>
void refuse_unstorable(const TextKey (&keys)[N], const std::string& file) {
  std::vector<settings::Entry> old_entries;
  bool old_read = false;
  for (const TextKey& k : keys) {
    std::string v = boxtext::field_text(k.field, k.size);
    if (settings::value_is_storable(v)) continue;
    // The old file is read at most once, and only when a value is refused. This must happen before
    // the caller's atomic write, which replaces the file the old values come from.
    if (!old_read) {
      settings::read_file(file, &old_entries);
      old_read = true;
    }
    std::string found;
    for (const auto& e : old_entries)  // the last of a repeated key that reading keeps
      if (e.first == k.key && !e.second.empty() && settings::value_is_storable(e.second)) found = e.second;
    // If the old entries hold BOX_LOCATION as A, then B, then empty, found ends as B; with no
    // usable entry the factory text MV210 is taken.
    std::string old = !found.empty() ? found : k.factory;
    std::printf("settings: %s holds a control character; it keeps its old value\n", k.key);
    set_field(k.field, k.size, old);
  }
}

bool is_digits(const std::string& v) {
  if (v.empty()) return false;
  for (unsigned char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal text setting that indexes a table: a value outside 0..max takes
// the factory value.
bool index_text_ok(const std::string& v, int max) {
  // The length limit keeps the number well inside an int whatever the file holds. With max 9, "7"
  // and "0009" pass, while "12", "-1" and "00007" fail.
  if (!is_digits(v) || v.size() > 4) return false;
  int n = boxtext::to_int(v.c_str());
  return n >= 0 && n <= max;
}

int checked(int v, int max, int factory) { return v >= 0 && v <= max ? v : factory; }

// "off" -> the four power texts become "00"; "on/HH/MM/HH/MM" -> they take
// the four fields (a missing field leaves its text as it is).
void apply_power_times(const char* value) {
  std::vector<std::string> parts;
  std::string cur;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  char* texts[4] = {str_onhour, str_onmin, str_offhour, str_offmin};
  if (!parts.empty() && parts[0] == "off") {
    // 16 is the declared size of all four arrays. It cannot be taken with sizeof through a char*,
    // so a change of their size must be repeated here and below.
    for (char* t : texts) boxtext::copy_text(t, 16, "00");
  } else if (!parts.empty() && parts[0] == "on") {
    // Part 0 is the word "on", so part i goes to texts[i - 1]: "on/08/30/22/00" sets the on time
    // to 08 and 30 and the off time to 22 and 00. Parts after the fourth time field are ignored.
    for (size_t i = 1; i < parts.size() && i <= 4; ++i) boxtext::copy_text(texts[i - 1], 16, parts[i].c_str());
  } else {
    std::printf("power on off config error\n");
  }
}

// Nothing is escaped: a line break inside value would start a new line in the file, which is why
// both savers run refuse_unstorable before they append.
void append(std::string* out, const char* key, const char* value) {
  *out += key;
  *out += '=';
  *out += value;
  *out += '\n';
}

void append(std::string* out, const char* key, int value) { append(out, key, std::to_string(value).c_str()); }

// A text setting as a value, bounded by its field even when a caller left
// it unterminated.
template <size_t N>
void append_field(std::string* out, const char* key, const char (&field)[N]) {
  append(out, key, boxtext::field_text(field, N).c_str());
}

// The text lines of the file (without their line ends) as the box reads
// them; false when the file cannot be opened, or is refused as damaged
// (not a regular file, or larger than any settings file can be).
bool read_lines(const char* path, std::vector<std::string>* lines) {
  lines->clear();
  if (path == nullptr) return false;
  std::string text;
  fileops::TextFile r = fileops::read_text_file(box::path(path), &text);
  if (r != fileops::TextFile::Read) {
    if (r != fileops::TextFile::Missing)
      std::printf("settings: %s %s: taken as damaged\n", path, fileops::text_file_problem(r).c_str());
    return false;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      lines->push_back(text.substr(pos));
      break;
    }
    // The slice runs to end + 1, so the line feed stays on the line. Only a last line that has
    // none, taken by the branch above, arrives without it.
    lines->push_back(text.substr(pos, end + 1 - pos));
    pos = end + 1;
  }
  return true;
}

void open_state_queue() {
  boxq::OpenResult r = boxq::open(QUEUE_STATE);
  if (r.qid < 0) {
    if (r.failed == boxq::OpenStep::Key) std::perror("ftok ,msg queue key msgkey_ir_send error!\n");
    else std::perror("msgget qid_ir_send error on spEvent_Init_WRQueueIR!\n");
    return;
  }
  // Stored only on success, so a failed open leaves the id as it was: -1 at first, or the id from
  // an earlier load.
  qid_state_send.store(r.qid);
}

}  // namespace

// ------------------------------------------------------- derived values --
namespace {
// The columns follow ResolutionInfo. 1080i and 1080p share layout column 2 and differ in the
// output mode, 6 against 7, so the layout number alone does not identify a resolution.
const ResolutionInfo kResolutions[] = {
    {"480p", 0, 4, "21", "720x480", "HDMI_480p59 -asp 4 3"},
    {"720p", 1, 5, "42", "1280x720", "HDMI_720p59 -asp 16 9"},
    {"1080i", 2, 6, "60", "1920x1080", "HDMI_1080i59 -asp 16 9"},
    {"1080p", 2, 7, "60", "1920x1080", "HDMI_1080p59 -asp 16 9"},
    {"1024x768", 3, 1, "33", "1024x768", "VESA_1024x768x60 -asp 4 3"},
    {"1280x768", 4, 2, "41", "1280x768", "VESA_1280x768x60 -asp 5 3"},
    {"1280x800", 4, 8, "41", "1280x800", "VESA_640x480x60"},
    {"1366x768", 5, 3, "43", "1366x768", "VESA_1366x768x60 -asp 16 9"},
    {"640x480", 6, 0, "18", "640x480", "VESA_640x480x60 -asp 4 3"},
};

// option_timezone stores the position in this list, so 25 means "+08:00", and inserting or
// reordering entries would change what saved files select. Surplus entries fail to compile, but a
// list that is too short would end in null pointers.
const char* const kTimezones[TIMEZONE_COUNT] = {
    "-12:00", "-11:00", "-10:00", "-09:00", "-08:00", "-07:00", "-06:00", "-05:00", "-04:30", "-04:00", "-03:30",
    "-03:00", "-02:00", "-01:00", "-00:00", "+01:00", "+02:00", "+03:00", "+03:30", "+04:00", "+04:30", "+05:00",
    "+05:30", "+06:00", "+07:00", "+08:00", "+09:00", "+09:30", "+10:00", "+11:00", "+12:00", "+13:00"};
}  // namespace

const ResolutionInfo* find_resolution(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ResolutionInfo& r : kResolutions)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}

bool apply_resolution(const char* name) {
  const ResolutionInfo* r = find_resolution(name);
  if (r == nullptr) return false;
  resolution_type = r->resolution_type;
  outport_Type = r->outport_Type;
  nv::set(FontSize, r->font_size);
  return true;
}

bool port_is_hdmi(const char* port) {
  return port != nullptr && (std::strcmp(port, "HDMI") == 0 || std::strcmp(port, "HD") == 0);
}

// The globals can be changed after load_config has checked them, so the range is checked again at
// each use. A volume text of "12" gives the factory index 0, not the nearest limit 9.
int audio_volume_index() { return checked(boxtext::to_int(display_audio_volume), 9, 0); }
int transition_index() { return checked(boxtext::to_int(display_transition_effect), 8, 1); }
int language_index() { return checked(option_language, 8, 0); }
int timezone_index() { return checked(option_timezone, TIMEZONE_COUNT - 1, 0); }

const char* timezone_text(int index) { return kTimezones[checked(index, TIMEZONE_COUNT - 1, 0)]; }

// ------------------------------------------------------------ config.ini --
void set_factory_config() {
  // The texts are set first because the two calls at the end read them: "off" turns the four power
  // texts into "00", and "1024x768" gives layout 3, output mode 1 and font size "33".
  for (const TextKey& k : kConfigTexts) set_field(k.field, k.size, k.factory);
  option_language = 0;
  option_timezone = 0;
  apply_power_times(str_onoff);
  apply_resolution(output_resolution);
}

int load_config(const char* path) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return -1;
  for (const std::string& line : lines) {
    std::printf("tmp = %s\n", line.c_str());
    std::string key, value;
    if (!settings::split_line(line, &key, &value) || value.empty()) continue;
    if (!settings::value_is_storable(value)) {
      std::printf("settings: %s holds a control character; it keeps its old value\n", key.c_str());
      continue;
    }
    if (key == "OPTION_LANGUAGE") {
      option_language = checked(boxtext::to_int(value.c_str()), 8, 0);
      continue;
    }
    if (key == "OPTION_TIMEZONE") {
      option_timezone = checked(boxtext::to_int(value.c_str()), TIMEZONE_COUNT - 1, 0);
      continue;
    }
    const TextKey* k = find_key(kConfigTexts, sizeof kConfigTexts / sizeof kConfigTexts[0], key);
    if (k == nullptr) continue;
    // A bad index takes the factory value, whereas a control character above leaves the setting
    // alone: DISPLAY_AUDIO_VOLUME=12 stores "0". The field address identifies the row, so the key
    // need not be compared again.
    if (k->field == display_audio_volume && !index_text_ok(value, 9)) value = k->factory;
    if (k->field == display_transition_effect && !index_text_ok(value, 8)) value = k->factory;
    set_field(k->field, k->size, value);
    if (k->field == output_resolution) apply_resolution(output_resolution);
    if (k->field == str_onoff) apply_power_times(str_onoff);
  }
  return 0;
}

int save_config(const char* path) {
  if (path == nullptr) return -1;
  // Has to come before the append calls, because it corrects the globals they read.
  refuse_unstorable(kConfigTexts, box::path(path));
  std::string out;
  append_field(&out, "OUTPUT_PORT_TYPE", output_port_type);
  append_field(&out, "OUTPORT_RESOLUTION", output_resolution);
  append_field(&out, "DISPLAY_STORAGE", display_storage);
  append_field(&out, "DISPLAY_INTERVAL", display_interval);
  append_field(&out, "DISPLAY_TRANSITION_EFFECT", display_transition_effect);
  append_field(&out, "DISPLAY_AUDIO_VOLUME", display_audio_volume);
  append_field(&out, "DISPLAY_LOOP_MODE", display_loop_mode);
  append(&out, "OPTION_LANGUAGE", option_language);
  append_field(&out, "OPTION_POWERONOFF", str_onoff);
  append_field(&out, "BOX_LOCATION", box_location);
  append_field(&out, "DISPLAY_LOOP_RATIO", display_loop_ratio);
  append(&out, "OPTION_TIMEZONE", option_timezone);
  return atomicfile::write(box::path(path), out, atomicfile::Kind::Plain) == 0 ? 0 : -1;
}

namespace {

// The factory display settings in memory, in config.ini and in both display
// scripts, and the syncs; false when config.ini could not be saved.
bool restore_factory_config() {
  set_factory_config();
  // Only this save decides the result; failures of the two scripts are printed and otherwise
  // ignored. The start-up caller uses the result to choose between a reboot and going on.
  bool saved = save_config("/kyx/config.ini") == 0;
  if (!saved) std::printf("SAVE config error\n");
  if (save_restart_shell("/kyx/SDK/init_display_params.sh") < 0) std::printf("save_restart_shell ERROR\n");
  if (save_chg_resolution_shell("/kyx/SDK/chg_resolution.sh") < 0) std::printf("write chg_resolution.sh REEOR~!!\n");
  Sync_Storage();
  return saved;
}

}  // namespace

int load_default_config() {
  restore_factory_config();
  Reboot_Box();
  return 0;
}

int load_default_config_at_start() {
  if (restore_factory_config()) {
    Reboot_Box();
    return 0;
  }
  // A reboot would find the same file and restore again, for ever.
  std::printf("the factory settings cannot be saved in /kyx/config.ini: start-up goes on with them, without a "
              "reboot\n");
  return -1;
}

// ----------------------------------------------------------- network.ini --
int load_network_config(const char* path) {
  std::vector<std::string> lines;
  // After a failed read lines is empty, so the loop does nothing and the globals keep their
  // values. The failure shows only in the return value, once the queue has been tried.
  bool readable = read_lines(path, &lines);
  for (const std::string& line : lines) {
    std::string key, value;
    if (!settings::split_line(line, &key, &value) || value.empty()) continue;
    if (!settings::value_is_storable(value)) {
      std::printf("settings: %s holds a control character; it keeps its old value\n", key.c_str());
      continue;
    }
    int n = boxtext::to_int(value.c_str());
    if (key == "LAN_DHCP") {
      // Any other mode would save an empty network file.
      lan_dhcp = checked(n, 2, 1);
    } else if (key == "WLAN_MODE") {
      wlan_mode = n;
    } else if (key == "WLAN_CHANNEL") {
      wlan_channel = n;
    } else if (key == "WLAN_AUTH") {
      wlan_auth = n;
    } else if (key == "Wlan_Module") {
      Wlan_Module = n;
    } else if (key == "WLAN_Encry") {
      // Read with the WLAN_AUTH in force at this line.
      if (wlan_auth == 0) {
        // The encryption field not in force goes to 0. WLAN_AUTH=1 followed by WLAN_Encry=1 gives
        // wlan_tkipaes 1 and wlan_wep 0, so WLAN_AUTH has to come first in the file, as
        // save_network_config writes it.
        wlan_wep = n;
        wlan_tkipaes = 0;
      } else if (wlan_auth == 1) {
        wlan_tkipaes = n;
        wlan_wep = 0;
      }
    } else if (key == "WLAN_DEFAULT_KEY") {
      // This case stands before the table lookup because the key is also in kNetworkTexts, and the
      // general branch would store it without the ten-digit check.
      if (value.size() == 10 && is_digits(value)) set_field(wlan_default_key, sizeof wlan_default_key, value);
      else std::printf("settings: WLAN_DEFAULT_KEY is not ten digits; it keeps its old value\n");
    } else if (const TextKey* k = find_key(kNetworkTexts, sizeof kNetworkTexts / sizeof kNetworkTexts[0], key)) {
      set_field(k->field, k->size, value);
    }
  }
  // The queue is opened whether or not the file could be read: a queue
  // failure is not a failure of the file.
  open_state_queue();
  return readable ? 0 : -1;
}

int save_network_config(const char* path) {
  if (path == nullptr) return -1;
  refuse_unstorable(kNetworkTexts, box::path(path));
  std::string out;
  // The mode decides which group of lines the file gets. Settings of the other modes are left out
  // and last only in memory until a save in their own mode.
  if (lan_dhcp >= 0 && lan_dhcp <= 2) {
    append_field(&out, "CMS_IP", cms_ip);
    append_field(&out, "CMS_PORT", cms_port);
    append(&out, "LAN_DHCP", lan_dhcp);
  }
  if (lan_dhcp == 1) {
    // Empty values are written instead of the stored addresses. The loader skips empty values, so
    // the addresses in memory survive a save and reload under DHCP.
    append(&out, "LAN_IP", "");
    append(&out, "LAN_NETMASK", "");
    append(&out, "LAN_PDNS", "");
    append(&out, "LAN_GATEWAY", "");
  } else if (lan_dhcp == 2) {
    append_field(&out, "WLAN_DEVICE_NAME", wlan_device_name);
    append(&out, "WLAN_MODE", wlan_mode);
    append_field(&out, "WLAN_SSID", wlan_ssid_name);
    append(&out, "WLAN_CHANNEL", wlan_channel);
    append(&out, "WLAN_AUTH", wlan_auth);
    append(&out, "Wlan_Module", Wlan_Module);
    // One key carries either field, chosen by wlan_auth. For another authentication number no line
    // is written, which matches the loader: it would ignore the value.
    if (wlan_auth == 0) append(&out, "WLAN_Encry", wlan_wep);
    else if (wlan_auth == 1) append(&out, "WLAN_Encry", wlan_tkipaes);
    append_field(&out, "WLAN_WEPKEY", wlan_wepkey);
  } else if (lan_dhcp == 0) {
    append_field(&out, "LAN_IP", lan_ip);
    append_field(&out, "LAN_NETMASK", lan_netmask);
    append_field(&out, "LAN_PDNS", lan_pdns);
    append_field(&out, "LAN_GATEWAY", lan_gateway);
  }
  if (!out.empty() && std::strcmp(wlan_default_key, kFactoryDefaultKey) != 0)
    append_field(&out, "WLAN_DEFAULT_KEY", wlan_default_key);
  return atomicfile::write(box::path(path), out, atomicfile::Kind::Secret) == 0 ? 0 : -1;
}

int load_default_Networkconfig() {
  // Only the server address and the mode are reset before the save; the other fields keep their
  // values in memory through the reload. Loading again also reopens the state queue. Neither
  // result is examined, so 0 is returned even when the file could not be written.
  cms_ip[0] = '\0';
  lan_dhcp = 1;
  save_network_config("/kyx/network.ini");
  load_network_config("/kyx/network.ini");
  return 0;
}
