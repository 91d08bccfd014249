/*
 * Builds the text of two root scripts, the Wi-Fi driver file and the name-server file, and writes
 * each through atomicfile. Building and writing are separate: a *_text function checks its input
 * and fills a string, and the matching save_* function writes only after that succeeded, so
 * refused input leaves the old file in place. The script writers take port and resolution from the
 * settings globals, while the Wi-Fi and name-server writers get their values as arguments. Paths
 * go through box::path before use.
 */
#include "system_files.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "fileops.h"
#include "settings_files.h"
#include "settingslines.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes the resolution, the aspect ratio and the resolution again, in that order: "1280x768" with
// "5 3" gives VESA_1280x768x60 -asp 5 3 for the component output and VESA_1280x768x60 for the
// digital one.
const char* const kVgaCommand =
    "set_outports -component -cav_mode rgb_scart -cs rgb_0_255 -digital_timing -f VESA_%sx60 -asp %s "
    "-digital -cs rgb_0_255 -hdmi_chip CAT6611 -f VESA_%sx60 -audio_engine 0";

// Serves formats with one to three %s, since printf ignores spare arguments. The result is cut at
// 511 characters, so a longer command needs a larger buffer.
std::string format(const char* fmt, const char* a, const char* b = "", const char* c = "") {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

int write_script(const char* path, const std::string& text) {
  if (path == nullptr) return -1;
  return atomicfile::write(box::path(path), text, atomicfile::Kind::Script) == 0 ? 0 : -1;
}

}  // namespace

bool chg_resolution_text(const char* port, const char* resolution, std::string* out) {
  // The resolution goes into a shell script unquoted, so this lookup must stay ahead of every use
  // of it. The port is only compared, never copied into the text. A port that matches none of the
  // branches still returns true, with a script that holds just its first line.
  if (find_resolution(resolution) == nullptr) return false;
  std::string text = "#!/bin/bash\n";
  if (port_is_hdmi(port)) {
    // 480p is sent without an aspect ratio; other modes get 16 9, so "720p" becomes HDMI_720p59
    // -asp 16 9.
    if (std::strcmp(resolution, "480p") == 0)
      text += format("set_outports -digital -hdmi_chip CAT6611 -f HDMI_%s59 -audio_engine 0", resolution);
    else
      text += format("set_outports -digital -hdmi_chip CAT6611 -f HDMI_%s59 -asp 16 9 -audio_engine 0", resolution);
  } else if (port != nullptr && std::strcmp(port, "VGA") == 0) {
    // 4 3 suits modes such as 1024x768; the two wide modes are the exceptions, 1280 / 768 being
    // 5:3 and 1366 / 768 close to 16:9.
    const char* asp = "4 3";
    if (std::strcmp(resolution, "1280x768") == 0) asp = "5 3";
    else if (std::strcmp(resolution, "1366x768") == 0) asp = "16 9";
    text += format(kVgaCommand, resolution, asp, resolution);
  } else if (port != nullptr && std::strcmp(port, "Panel Mode") == 0) {
    // The panel's timing comes from a fixed file, so the resolution has to be a known one but does
    // not appear in the command.
    text += "set_outports -digital -vmf /kyx/chimei133.vmf -cs rgb_0_255 -hdmi_chip none -audio_engine 0";
  }
  *out = text;
  return true;
}

bool restart_shell_text(const char* port, const char* resolution, std::string* out) {
  const ResolutionInfo* r = find_resolution(resolution);
  if (r == nullptr) return false;
  std::string text;
  text += "#!/bin/bash\n";
  text += format("osd_resolution='%s'\n", r->screen);
  // The module is loaded by its bare file name, so insmod must run from this directory.
  text += "pushd /kyx/SDK/mrua_SMP8654F_3_9_0_dev.mips/MRUA_src/rua/emhwlib_kernel/kernel_src\n";
  // The last line that osdbuf_control prints becomes the module's parameters: xargs puts it after
  // em8xxxfb.ko.
  text += "osdbuf_control -o vga -c$osd_resolution -Ftck:32bpp | tail -n 1 | xargs insmod em8xxxfb.ko\n";
  text += "popd;\n";
  // On an HDMI port the component output stays at 1024x768 and only the digital output follows the
  // setting; on other ports both follow it.
  if (port_is_hdmi(port))
    text += format(
        "set_outports -component -cav_mode rgb_scart -cs rgb_0_255 -digital_timing -f VESA_1024x768x60 "
        "-digital -cs rgb_0_255 -hdmi_chip CAT6611 -f %s -audio_engine 0\n",
        r->output_format);
  else
    text += format(
        "set_outports -component -cav_mode rgb_scart -cs rgb_0_255 -digital_timing -f %s "
        "-digital -cs rgb_0_255 -hdmi_chip CAT6611 -f %s -audio_engine 0\n",
        r->output_format, r->output_format);
  text += "mknod /dev/ir c 252 0\n";
  text += "modprobe irkernel\n";
  *out = text;
  return true;
}

int save_chg_resolution_shell(const char* path) {
  std::string text;
  if (!chg_resolution_text(output_port_type, output_resolution, &text)) {
    std::printf("ERROR no match resolution\n");
    return -1;
  }
  return write_script(path, text);
}

int save_restart_shell(const char* path) {
  std::string text;
  if (!restart_shell_text(output_port_type, output_resolution, &text)) {
    std::printf("ERROR no match resolution\n");
    return -1;
  }
  return write_script(path, text);
}

bool rt_config_text(const char* ssid, const char* auth, const char* encryption, const char* key, std::string* out) {
  // The default key is checked too, because it can end up in the WPAPSK line.
  const char* texts[] = {ssid, auth, encryption, key, wlan_default_key};
  for (const char* t : texts)
    if (t == nullptr || !settings::value_is_storable(t)) return false;
  bool wpapsk = std::strcmp(auth, "WPAPSK") == 0;
  size_t key_len = std::strlen(key);
  std::string s;
  auto line = [&s](const std::string& l) {
    s += l;
    s += '\n';
  };
  line("#The word of \"Default\" must not be removed");
  line("Default");
  for (const char* l : {"CountryRegion=5", "CountryRegionABand=7", "CountryCode=TW", "ChannelGeography=1"}) line(l);
  line(std::string("SSID=") + ssid);
  for (const char* l : {"NetworkType=Infra", "WirelessMode=9", "Channel=11", "BeaconPeriod=100", "TxPower=100",
                        "BGProtection=0", "TxPreamble=0", "RTSThreshold=2347", "FragThreshold=2346", "TxBurst=1",
                        "PktAggregate=0", "WmmCapable=1", "AckPolicy=0;0;0;0"})
    line(l);
  line(std::string("AuthMode=") + auth);
  line(std::string("EncrypType=") + encryption);
  line(std::string("WPAPSK=") + (wpapsk ? key : wlan_default_key));
  line("DefaultKeyID=1");
  // A WEP key written in hex has 10 or 26 digits and is type 0; other lengths count as plain
  // characters, type 1. Only the length is looked at: "0123456789" gives type 0, a key of five
  // letters type 1.
  line(key_len == 10 || key_len == 26 ? "Key1Type=0" : "Key1Type=1");
  // The key is written here in every mode, WPAPSK included.
  line(std::string("Key1Str=") + key);
  for (const char* l :
       {"Key2Type=0", "Key2Str=", "Key3Type=0", "Key3Str=", "Key4Type=0", "Key4Str=", "PSMode=CAM", "AutoRoaming=0",
        "RoamThreshold=70", "APSDCapable=0", "APSDAC=0;0;0;0", "HT_RDG=1", "HT_EXTCHA=0", "HT_OpMode=0",
        "HT_MpduDensity=4", "HT_BW=1", "HT_BADecline=0", "HT_AutoBA=1", "HT_AMSDU=0", "HT_BAWinSize=64", "HT_GI=1",
        "HT_MCS=33", "HT_MIMOPSMode=3", "HT_DisallowTKIP=1", "HT_STBC=0", "EthConvertMode=", "EthCloneMac=",
        "IEEE80211H=0", "TGnWifiTest=0", "WirelessEvent=0", "MeshId=MESH", "MeshAutoLink=1", "MeshAuthMode=OPEN",
        "MeshEncrypType=NONE", "MeshWPAKEY=", "MeshDefaultkey=1", "MeshWEPKEY=", "CarrierDetect=0", "AntDiversity=0",
        "BeaconLostTime=4", "FtSupport=0", "Wapiifname=ra0", "WapiPsk=", "WapiPskType=", "WapiUserCertPath=",
        "WapiAsCertPath=", "PSP_XLINK_MODE=0", "WscManufacturer=", "WscModelName=", "WscDeviceName=",
        "WscModelNumber=", "WscSerialNumber=", "RadioOn=1"})
    line(l);
  line("");
  *out = s;
  return true;
}

int save_rt_config(const char* ssid, const char* auth, const char* encryption, const char* key) {
  std::string text;
  if (!rt_config_text(ssid, auth, encryption, key, &text)) {
    std::printf("Wi-Fi driver file: a setting holds a control character; the file is not written\n");
    return -1;
  }
  return atomicfile::write(box::path(RT_CONFIG_PATH), text, atomicfile::Kind::Secret) == 0 ? 0 : -1;
}

int save_default_rt_config() {
  // The directory must exist before the write. The result is not looked at here: if the directory
  // is still missing, the write fails and gives the -1.
  fileops::make_dirs(box::path("/etc/Wireless/RT2870STA"));
  return save_rt_config("APP", "WEPAUTO", "WEP", wlan_default_key);
}

int save_resolv_conf(const char* dns) {
  if (dns == nullptr || !settings::value_is_storable(dns)) return -1;
  // The whole file is replaced, so name servers listed before are dropped.
  std::string text = std::string("nameserver ") + dns + "\n";
  return atomicfile::write(box::path("/etc/resolv.conf"), text, atomicfile::Kind::Plain) == 0 ? 0 : -1;
}
