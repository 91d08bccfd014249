// The generated display scripts, byte for byte against the golden files for
// every port and resolution, the Wi-Fi driver file and the name-server
// file.
#include "launcher.h"
#include "settings_files.h"
#include "settings_fixture.h"
#include "system_files.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using frontend_test::SettingsTest;

namespace {

const char* const kChg = "/kyx/SDK/chg_resolution.sh";
const char* const kInit = "/kyx/SDK/init_display_params.sh";

// Used both as the setting's text and as part of the golden file names, so a new entry needs a
// golden file for every folder prefix in the port table.
const char* const kResolutions[] = {"480p",     "720p",     "1080i",    "1080p",   "640x480",
                                    "1024x768", "1280x768", "1366x768", "1280x800"};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the caller's comparison goes on with whatever s holds.
std::string golden(const std::string& name) {
  std::string s;
  EXPECT_TRUE(atomicfile::read(std::string(BOX_SOURCE_DIR) + "/frontend/tests/golden/" + name, &s)) << name;
  return s;
}

// bash's own syntax check of a script (outside the root: bash is the
// host's).
int bash_syntax(const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    // With -n bash parses the script and runs none of its commands, so the check cannot change the
    // host.
    execl("/bin/bash", "bash", "-n", file.c_str(), static_cast<char*>(nullptr));
    // Reached only if bash could not be started; the non-zero status then fails the caller's
    // check.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A bash ended by a signal has no exit status and is reported as -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

class DisplayScripts : public SettingsTest {};

TEST_F(DisplayScripts, EveryPortAndResolutionMatchesItsGoldenFile) {
  struct Port {
    const char* text;
    const char* chg;   // golden folder prefix of chg_resolution.sh
    const char* init;  // and of init_display_params.sh
  };
  // HD and HDMI share their golden files. VGA, Panel Mode and DVI differ in the resolution script
  // but share one set, other, for the start-up script.
  const Port ports[] = {{"HD", "hdmi", "hdmi"},
                        {"HDMI", "hdmi", "hdmi"},
                        {"VGA", "vga", "other"},
                        {"Panel Mode", "panel", "other"},
                        {"DVI", "other", "other"}};
  for (const Port& p : ports) {
    for (const char* res : kResolutions) {
      SCOPED_TRACE(std::string(p.text) + " " + res);
      // Both writers take the port and resolution from these globals, so they have to be set
      // before either is called.
      std::strcpy(output_port_type, p.text);
      std::strcpy(output_resolution, res);
      ASSERT_EQ(save_chg_resolution_shell(kChg), 0);
      ASSERT_EQ(save_restart_shell(kInit), 0);
      EXPECT_EQ(read(kChg), golden(std::string("chg_resolution/") + p.chg + "_" + res + ".sh"));
      EXPECT_EQ(read(kInit), golden(std::string("init_display_params/") + p.init + "_" + res + ".sh"));
      // Both files are meant to be run, so the execute bits are part of the result.
      EXPECT_EQ(mode_of(kChg), 0755u);
      EXPECT_EQ(mode_of(kInit), 0755u);
      EXPECT_EQ(bash_syntax(root.path(kChg)), 0);
      EXPECT_EQ(bash_syntax(root.path(kInit)), 0);
    }
  }
}

TEST_F(DisplayScripts, TheCasesPeopleCheckByHand) {
  std::strcpy(output_port_type, "HD");
  std::strcpy(output_resolution, "1080i");
  ASSERT_EQ(save_chg_resolution_shell(kChg), 0);
  ASSERT_EQ(save_restart_shell(kInit), 0);
  // The whole script is compared, which also fixes that it ends without a newline. 1080i becomes
  // the HDMI mode 1080i59 with the shape 16 to 9.
  EXPECT_EQ(read(kChg),
            "#!/bin/bash\nset_outports -digital -hdmi_chip CAT6611 -f HDMI_1080i59 -asp 16 9 -audio_engine 0");
  std::string init = read(kInit);
  EXPECT_NE(init.find("osd_resolution='1920x1080'\n"), std::string::npos);
  EXPECT_NE(init.find("-f VESA_1024x768x60 -digital -cs rgb_0_255 -hdmi_chip CAT6611 -f HDMI_1080i59 -asp 16 9"),
            std::string::npos);

  std::strcpy(output_port_type, "VGA");
  std::strcpy(output_resolution, "1280x768");
  ASSERT_EQ(save_chg_resolution_shell(kChg), 0);
  ASSERT_EQ(save_restart_shell(kInit), 0);
  // The shape goes with the resolution: 1280 by 768 is 5 to 3, not the 16 to 9 of the HD modes.
  EXPECT_NE(read(kChg).find("-f VESA_1280x768x60 -asp 5 3 -digital"), std::string::npos);
  EXPECT_NE(read(kInit).find("-f VESA_1280x768x60 -asp 5 3 -digital"), std::string::npos);

  std::strcpy(output_port_type, "Panel Mode");
  std::strcpy(output_resolution, "1280x800");
  ASSERT_EQ(save_restart_shell(kInit), 0);
  init = read(kInit);
  EXPECT_NE(init.find("osd_resolution='1280x800'\n"), std::string::npos);
  // For a panel the start-up script keeps this 640x480 timing although the screen size above it is
  // 1280x800.
  EXPECT_NE(init.find("-digital_timing -f VESA_640x480x60 -digital"), std::string::npos);
}

TEST_F(DisplayScripts, AnUnknownResolutionWritesNothingAndKeepsTheOldScripts) {
  std::strcpy(output_port_type, "HD");
  std::strcpy(output_resolution, "720p");
  ASSERT_EQ(save_chg_resolution_shell(kChg), 0);
  ASSERT_EQ(save_restart_shell(kInit), 0);
  std::string chg = read(kChg), init = read(kInit);
  // The name has to match in full and in case: a good name with a command after it, an empty one
  // and 720P are refused like the unknown 4k.
  const char* bad[] = {"720p; rm -rf /", "$(reboot)", "", "4k", "720P"};
  for (const char* res : bad) {
    SCOPED_TRACE(res);
    std::strcpy(output_resolution, res);
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_chg_resolution_shell(kChg), -1);
    EXPECT_EQ(save_restart_shell(kInit), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR no match resolution"), std::string::npos);
    // The contents are compared after each refusal, so a writer that emptied the old script before
    // checking the resolution would be caught.
    EXPECT_EQ(read(kChg), chg);
    EXPECT_EQ(read(kInit), init);
  }
  // Back to a good resolution, so that the failure below can come only from the missing folder.
  std::strcpy(output_resolution, "720p");
  EXPECT_EQ(save_chg_resolution_shell("/kyx/missing-folder/x.sh"), -1);
}

TEST_F(DisplayScripts, TheScriptRunsThePortCommand) {
  std::strcpy(output_port_type, "VGA");
  std::strcpy(output_resolution, "1366x768");
  ASSERT_EQ(save_chg_resolution_shell(kChg), 0);
  // Runs the script instead of comparing its text, so the arguments checked below are those that
  // set_outports received after the shell had split the line.
  ASSERT_EQ(launcher::run_script(kChg), 0);
  auto calls = journal::of("set_outports");
  // The component and the digital output are set by one command, which is why some options appear
  // twice in its list.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-component", "-cav_mode", "rgb_scart", "-cs", "rgb_0_255",
                                                     "-digital_timing", "-f", "VESA_1366x768x60", "-asp", "16", "9",
                                                     "-digital", "-cs", "rgb_0_255", "-hdmi_chip", "CAT6611", "-f",
                                                     "VESA_1366x768x60", "-audio_engine", "0"}));
}

// ------------------------------------------------------ Wi-Fi driver file --
class DriverFile : public SettingsTest {};

TEST_F(DriverFile, DefaultContentsAndFolders) {
  // rmdir takes only empty folders, so the file goes first, then the inner folder, then the outer
  // one. The writer has to create both again.
  unlink(root.path(RT_CONFIG_PATH).c_str());
  ASSERT_EQ(rmdir(root.path("/etc/Wireless/RT2870STA").c_str()), 0);
  ASSERT_EQ(rmdir(root.path("/etc/Wireless").c_str()), 0);
  ASSERT_EQ(save_default_rt_config(), 0);
  EXPECT_EQ(read(RT_CONFIG_PATH), golden("RT2870STA.default.dat"));
  // The file holds the network key, so only its owner may read it.
  EXPECT_EQ(mode_of(RT_CONFIG_PATH), 0600u);
  // Rewritten over a readable old file: still 0600.
  ASSERT_EQ(chmod(root.path(RT_CONFIG_PATH).c_str(), 0644), 0);
  ASSERT_EQ(save_default_rt_config(), 0);
  EXPECT_EQ(mode_of(RT_CONFIG_PATH), 0600u);
  // The default key is a setting.
  std::strcpy(wlan_default_key, "1111122222");
  ASSERT_EQ(save_default_rt_config(), 0);
  std::string text = read(RT_CONFIG_PATH);
  // The newline in front ties the match to the start of a line, so the same word used as a value
  // elsewhere does not count.
  EXPECT_NE(text.find("\nWPAPSK=1111122222\n"), std::string::npos);
  EXPECT_NE(text.find("\nKey1Str=1111122222\n"), std::string::npos);
}

TEST_F(DriverFile, NetworkLines) {
  struct Case {
    const char *auth, *enc, *key, *psk, *type;
  };
  // Only WPAPSK puts the given key on the WPAPSK line; the other modes leave the default key
  // there. Key1Str takes the given key in all rows. Key1Type is 0 for the 26 hex digits and 1 for
  // the rest, the empty key included.
  const Case cases[] = {
      {"WPAPSK", "AES", "correct horse", "WPAPSK=correct horse", "Key1Type=1"},
      {"WEPAUTO", "WEP", "abcdefghijklm", "WPAPSK=5927384016", "Key1Type=1"},              // 13 characters
      {"WEPAUTO", "WEP", "0123456789abcdef0123456789", "WPAPSK=5927384016", "Key1Type=0"},  // 26 hex digits
      {"WEPAUTO", "NONE", "", "WPAPSK=5927384016", "Key1Type=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Neither the space nor the equals sign in the network name is escaped or cut.
    ASSERT_EQ(save_rt_config("My Net=5G", c.auth, c.enc, c.key), 0);
    std::string text = read(RT_CONFIG_PATH);
    EXPECT_NE(text.find("\nSSID=My Net=5G\n"), std::string::npos);
    // Searched as one block, so the lines must also follow each other directly and in this order.
    EXPECT_NE(text.find(std::string("\nAuthMode=") + c.auth + "\nEncrypType=" + c.enc + "\n" + c.psk +
                        "\nDefaultKeyID=1\n" + c.type + "\nKey1Str=" + c.key + "\nKey2Type=0\n"),
              std::string::npos)
        << text;
    // The same number of lines in every case, so no row may add or drop one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 80);
    // RadioOn=1 has 9 characters and two newlines follow, which makes the 11 compared here.
    EXPECT_EQ(text.substr(text.size() - 11), "RadioOn=1\n\n");
  }
}

TEST_F(DriverFile, ControlCharactersLeaveTheFileAlone) {
  ASSERT_EQ(save_default_rt_config(), 0);
  std::string before = read(RT_CONFIG_PATH);
  // Written as it stands, the newline in this name would start an AuthMode line of its own in the
  // driver file.
  EXPECT_EQ(save_rt_config("Net\nAuthMode=OPEN", "WPAPSK", "AES", "key"), -1);
  EXPECT_EQ(save_rt_config("Net", "WPAPSK", "AES", "key\r"), -1);
  EXPECT_EQ(read(RT_CONFIG_PATH), before);
}

TEST_F(DriverFile, NameServerFile) {
  ASSERT_EQ(save_resolv_conf("192.0.2.53"), 0);
  EXPECT_EQ(read("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
  // The text begins with a good address, but its second line would add another name server; the
  // whole text is refused and the earlier file stays.
  EXPECT_EQ(save_resolv_conf("192.0.2.1\nnameserver 203.0.113.66"), -1);
  EXPECT_EQ(read("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
}
