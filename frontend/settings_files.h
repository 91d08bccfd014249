// showdeck's two settings files, /kyx/config.ini and /kyx/network.ini, and
// the globals that hold every value while the front end runs.
//
// Both files are lines "KEY=value\n"; the value is the rest of the line
// after the first "=". Reading: keys are compared exactly, unknown keys are
// skipped, the last of a repeated key wins, an empty or missing value leaves
// the setting as it is, a longer value is cut to its field, and a value
// holding a control character is refused (the setting stays as it is).
// Writing replaces the whole file atomically; network.ini holds the Wi-Fi
// key and is always 0600.
//
// The controller never reads these files: after a save the caller sends the
// values as settings items (settings_items.h).
#pragma once

#include <atomic>

// ------------------------------------------------------------ config.ini --
extern char output_port_type[64];            // OUTPUT_PORT_TYPE: "VGA", "HDMI" / "HD", "Panel Mode"
extern char output_resolution[64];           // OUTPORT_RESOLUTION: "480p" .. "1080p", "640x480" .. "1366x768", "1280x800"
extern char display_storage[256];            // DISPLAY_STORAGE: "SD", "USB", "HDD"
extern char display_interval[256];           // DISPLAY_INTERVAL: seconds a photo stays
extern char display_transition_effect[256];  // DISPLAY_TRANSITION_EFFECT: 0..8
extern char display_audio_volume[16];        // DISPLAY_AUDIO_VOLUME: 0..9
extern char display_loop_mode[32];           // DISPLAY_LOOP_MODE: 0 by name, 1 by size, 2 random
extern int option_language;                  // OPTION_LANGUAGE: 0..8
extern char str_onoff[256];                  // OPTION_POWERONOFF: "off" or "on/HH/MM/HH/MM"
extern char box_location[256];               // BOX_LOCATION: the device name
extern char display_loop_ratio[32];          // DISPLAY_LOOP_RATIO: 0 default, 1 full
extern int option_timezone;                  // OPTION_TIMEZONE: 0..31

// The power times taken from OPTION_POWERONOFF ("00" when it is "off").
extern char str_onhour[16];
extern char str_onmin[16];
extern char str_offhour[16];
extern char str_offmin[16];

// Derived from OUTPORT_RESOLUTION while reading: the menus' layout column,
// the controller's output-mode number (and the named value FontSize, the
// text size of the toolkit and the tickers). An unknown resolution leaves
// them as they are; they start at the factory resolution's values (3 and 1:
// "1024x768"), while FontSize stays unset until a known resolution is read.
extern int resolution_type;
extern int outport_Type;

// ----------------------------------------------------------- network.ini --
extern char cms_ip[256];           // CMS_IP: management server; empty: none
extern char cms_port[32];          // CMS_PORT
extern int lan_dhcp;               // LAN_DHCP: 0 fixed address, 1 DHCP wired, 2 Wi-Fi with DHCP
extern char lan_ip[32];            // LAN_IP
extern char lan_netmask[32];       // LAN_NETMASK
extern char lan_pdns[32];          // LAN_PDNS
extern char lan_gateway[32];       // LAN_GATEWAY
extern char wlan_device_name[16];  // WLAN_DEVICE_NAME: "ra0"
extern int wlan_mode;              // WLAN_MODE
extern char wlan_ssid_name[128];   // WLAN_SSID
extern int wlan_channel;           // WLAN_CHANNEL
extern int wlan_auth;              // WLAN_AUTH: 0 open/WEP (WEPAUTO), 1 WPA-PSK
extern int Wlan_Module;            // Wlan_Module: station driver 3070 or 3572
extern int wlan_wep;               // WLAN_Encry with WLAN_AUTH 0: 0 "WEP", 1 "NONE"
extern int wlan_tkipaes;           // WLAN_Encry with WLAN_AUTH 1: 0 "TKIP", 1 "AES"
extern char wlan_wepkey[128];      // WLAN_WEPKEY: the Wi-Fi key

// The key that the Wi-Fi driver file carries until the user's network is
// written into it: ten decimal digits, factory value "5927384016". Kept in
// network.ini under WLAN_DEFAULT_KEY only when it differs from the factory
// value.
extern char wlan_default_key[16];

// Firmware version text sent to the controller and shown by the menus.
extern char info_version[32];

// The state queue (42) towards the controller, opened by
// load_network_config; -1 until then.
extern std::atomic<int> qid_state_send;

// ------------------------------------------------------------ interfaces --
// Paths are box paths ("/kyx/config.ini"). 0 on success, -1 when the file
// cannot be opened or written.
int load_config(const char* path);
int save_config(const char* path);
int load_network_config(const char* path);
int save_network_config(const char* path);

// Factory display settings: saves /kyx/config.ini and both display
// scripts, syncs and reboots the box. Returns 0 once the reboot has been
// started. network.ini is not touched.
int load_default_config();

// The same at start-up, when config.ini could not be loaded: the reboot
// follows only when the factory settings could be saved (else the next
// start would restore and reboot again, for ever); -1 with a line when they
// could not, and start-up goes on with them in memory.
int load_default_config_at_start();

// Factory network settings (no management server, DHCP on the wired port):
// saves /kyx/network.ini and loads it again. 0.
int load_default_Networkconfig();

// Sets every config.ini value to its factory value (without saving).
void set_factory_config();

// ------------------------------------------------------- derived values --
struct ResolutionInfo {
  const char* name;           // OUTPORT_RESOLUTION text
  int resolution_type;        // layout column
  int outport_Type;           // output-mode number
  const char* font_size;      // FontSize
  const char* screen;         // framebuffer size in the display start-up script
  const char* output_format;  // output format in the display start-up script
};

// The known resolution of that text, or null.
const ResolutionInfo* find_resolution(const char* name);

// Sets resolution_type, outport_Type and FontSize from a resolution text;
// false (and nothing changed) when the resolution is unknown.
bool apply_resolution(const char* name);

// True for the two texts of the HDMI port, "HDMI" and "HD".
bool port_is_hdmi(const char* port);


// Indexes into the front end's tables, each checked: a value outside the
// table gives the factory value instead.
int audio_volume_index();      // DISPLAY_AUDIO_VOLUME, 0..9 (factory 0)
int transition_index();        // DISPLAY_TRANSITION_EFFECT, 0..8 (factory 1)
int language_index();          // option_language, 0..8 (factory 0)
int timezone_index();          // option_timezone, 0..31 (factory 0)

// The time-zone list: index 0..31 -> "-12:00" .. "+13:00"; the factory
// zone's text for any other index.
const char* timezone_text(int index);
constexpr int TIMEZONE_COUNT = 32;
