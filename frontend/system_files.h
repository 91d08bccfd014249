// The files showdeck writes for others: the two display scripts made from
// the output settings, the Wi-Fi station driver's configuration file and the
// name-server file.
//
// /kyx/SDK/chg_resolution.sh switches the video outputs to the saved port
// and resolution (run at start-up, at power-on and when the output page
// tries a mode); /kyx/SDK/init_display_params.sh is run by the boot scripts
// to load the framebuffer module at the saved screen size. Both run as
// root, so they are written only for the resolutions the box knows: any
// other resolution text writes nothing and the old scripts stay.
#pragma once

#include <string>

// Writes chg_resolution.sh (box path) from output_port_type and
// output_resolution. 0, or -1 when the resolution is unknown or the file
// cannot be written.
int save_chg_resolution_shell(const char* path);

// Writes init_display_params.sh (box path) from the same settings. 0, or -1
// as above ("ERROR no match resolution" is printed for an unknown
// resolution).
int save_restart_shell(const char* path);

// The two scripts' texts for a port and a resolution; false when the
// resolution is unknown (nothing is written into *out then).
bool chg_resolution_text(const char* port, const char* resolution, std::string* out);
bool restart_shell_text(const char* port, const char* resolution, std::string* out);

// The Wi-Fi station driver's file.
constexpr const char* RT_CONFIG_PATH = "/etc/Wireless/RT2870STA/RT2870STA.dat";

// The driver file's text for a network: name, auth mode ("WEPAUTO",
// "WPAPSK"), encryption ("WEP", "NONE", "TKIP", "AES") and key. With
// WPAPSK the key is the pre-shared key; otherwise that line carries
// wlan_default_key. False when a text holds a control character (it would
// add lines to the driver's file).
bool rt_config_text(const char* ssid, const char* auth, const char* encryption, const char* key, std::string* out);

// Writes the driver file (always 0600: it holds the key). 0, or -1.
int save_rt_config(const char* ssid, const char* auth, const char* encryption, const char* key);

// The driver file as start-up leaves it before any network is chosen
// (network "APP", WEPAUTO with WEP, wlan_default_key): makes
// /etc/Wireless/RT2870STA when missing and writes the file. 0, or -1 when
// it cannot be created.
int save_default_rt_config();

// Writes /etc/resolv.conf with the single line "nameserver <dns>". 0, or -1
// when the address holds a control character or the file cannot be written.
int save_resolv_conf(const char* dns);
