// A fresh box root and fresh settings for each test of the front end's
// settings library.
#pragma once

#include "atomicfile.h"
#include "boxclock.h"
#include "namedvalues.h"
#include "settings_files.h"
#include "testroot.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace frontend_test {

// The settings are globals of the whole process, so values one test leaves here would reach the
// next one unless each field is put back.
inline void reset_network() {
  cms_ip[0] = cms_port[0] = '\0';
  lan_dhcp = 1;
  lan_ip[0] = lan_netmask[0] = lan_pdns[0] = lan_gateway[0] = '\0';
  std::strcpy(wlan_device_name, "ra0");
  wlan_mode = wlan_channel = wlan_auth = Wlan_Module = wlan_wep = wlan_tkipaes = 0;
  wlan_ssid_name[0] = wlan_wepkey[0] = '\0';
  std::strcpy(wlan_default_key, "5927384016");
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxclock::set_manual(1748858400.0);  // waits of the code under test take no real time
    // Cleared on both sides of set_factory_config: it starts without names left by an earlier
    // test, and a name it may set itself does not reach the test body.
    nv::clear_all();
    set_factory_config();
    nv::clear_all();
    resolution_type = outport_Type = 0;
    reset_network();
  }
  void TearDown() override { boxclock::use_system(); }

  std::string read(const std::string& box_path) {
    std::string s;
    EXPECT_TRUE(atomicfile::read(root.path(box_path), &s)) << box_path;
    return s;
  }
  // The ASSERTs return from this helper only, so after a failed write the calling test goes on.
  void write(const std::string& box_path, const std::string& text, mode_t mode = 0644) {
    ASSERT_EQ(atomicfile::write(root.path(box_path), text), 0);
    ASSERT_EQ(chmod(root.path(box_path).c_str(), mode), 0);
  }
  // A missing file gives 0, the same as a file with no mode bits; use exists() to tell them apart.
  mode_t mode_of(const std::string& box_path) {
    struct stat st;
    if (stat(root.path(box_path).c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  bool exists(const std::string& box_path) {
    struct stat st;
    return stat(root.path(box_path).c_str(), &st) == 0;
  }

  testing_box::TestRoot root;
};

}  // namespace frontend_test
