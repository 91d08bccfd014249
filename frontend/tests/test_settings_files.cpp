// config.ini and network.ini: every key written and read back, the reading
// rules, the values derived while reading, and saves that a kill cannot
// tear.
#include "journal.h"
#include "settings_files.h"
#include "settings_fixture.h"
#include "system_files.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using frontend_test::reset_network;
using frontend_test::SettingsTest;

namespace {

// These are paths as the box sees them. The load and save functions and the fixture's read, write,
// exists and mode_of take them as they stand, while direct system calls such as chmod and mkdir
// need root.path() to reach the same file under the test's root.
const char* const kConfig = "/kyx/config.ini";
const char* const kNetwork = "/kyx/network.ini";

// The exact bytes save_config writes after set_factory_config: twelve keys in a fixed order with a
// line feed after the last one. A new key, a changed factory value or a different order has to be
// carried over here.
const char* const kFactoryConfigText =
    "OUTPUT_PORT_TYPE=VGA\n"
    "OUTPORT_RESOLUTION=1024x768\n"
    "DISPLAY_STORAGE=SD\n"
    "DISPLAY_INTERVAL=0\n"
    "DISPLAY_TRANSITION_EFFECT=1\n"
    "DISPLAY_AUDIO_VOLUME=0\n"
    "DISPLAY_LOOP_MODE=0\n"
    "OPTION_LANGUAGE=0\n"
    "OPTION_POWERONOFF=off\n"
    "BOX_LOCATION=MV210\n"
    "DISPLAY_LOOP_RATIO=0\n"
    "OPTION_TIMEZONE=0\n";

// All twelve values differ from their factory ones, so a key that is not written or not read back
// shows up in a comparison. Language 8, transition 8, volume 9 and time zone 31 are the highest
// numbers load_config accepts, and the location holds "=" to prove that a line is split at its
// first one.
void set_custom_config() {
  std::strcpy(output_port_type, "HD");
  std::strcpy(output_resolution, "1080i");
  std::strcpy(display_storage, "USB");
  std::strcpy(display_interval, "30");
  std::strcpy(display_transition_effect, "8");
  std::strcpy(display_audio_volume, "9");
  std::strcpy(display_loop_mode, "2");
  option_language = 8;
  std::strcpy(str_onoff, "on/07/30/22/00");
  std::strcpy(box_location, "Hall=2 (north)");
  std::strcpy(display_loop_ratio, "1");
  option_timezone = 31;
}

}  // namespace

// ------------------------------------------------------------ config.ini --
class ConfigFile : public SettingsTest {};

TEST_F(ConfigFile, EveryKeyIsWrittenInOrderAndReadBack) {
  set_custom_config();
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_EQ(read(kConfig),
            "OUTPUT_PORT_TYPE=HD\n"
            "OUTPORT_RESOLUTION=1080i\n"
            "DISPLAY_STORAGE=USB\n"
            "DISPLAY_INTERVAL=30\n"
            "DISPLAY_TRANSITION_EFFECT=8\n"
            "DISPLAY_AUDIO_VOLUME=9\n"
            "DISPLAY_LOOP_MODE=2\n"
            "OPTION_LANGUAGE=8\n"
            "OPTION_POWERONOFF=on/07/30/22/00\n"
            "BOX_LOCATION=Hall=2 (north)\n"
            "DISPLAY_LOOP_RATIO=1\n"
            "OPTION_TIMEZONE=31\n");
  EXPECT_EQ(mode_of(kConfig), 0644u);

  // Memory goes back to factory values between the save and the load, so the custom values checked
  // below can have come from nowhere but the file.
  set_factory_config();
  testing::internal::CaptureStdout();
  ASSERT_EQ(load_config(kConfig), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("tmp = OUTPUT_PORT_TYPE=HD\n"), std::string::npos) << log;
  EXPECT_STREQ(output_port_type, "HD");
  EXPECT_STREQ(output_resolution, "1080i");
  EXPECT_STREQ(display_storage, "USB");
  EXPECT_STREQ(display_interval, "30");
  EXPECT_STREQ(display_transition_effect, "8");
  EXPECT_STREQ(display_audio_volume, "9");
  EXPECT_STREQ(display_loop_mode, "2");
  EXPECT_EQ(option_language, 8);
  EXPECT_STREQ(str_onoff, "on/07/30/22/00");
  EXPECT_STREQ(box_location, "Hall=2 (north)");
  EXPECT_STREQ(display_loop_ratio, "1");
  EXPECT_EQ(option_timezone, 31);
  // These three are not keys of config.ini. load_config derives them from OUTPORT_RESOLUTION, and
  // 1080i gives layout column 2, output mode 6 and text size 60.
  EXPECT_EQ(resolution_type, 2);
  EXPECT_EQ(outport_Type, 6);
  EXPECT_EQ(nv::get("FontSize"), "60");

  // Saved again unchanged, the file is the same byte for byte.
  std::string first = read(kConfig);
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_EQ(read(kConfig), first);
}

// Starting from custom values makes set_factory_config overwrite all twelve settings. A missing
// file on load and a missing folder on save both return -1, so save_config does not create
// folders.
TEST_F(ConfigFile, FactoryValuesAndMissingFile) {
  set_custom_config();
  set_factory_config();
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_EQ(read(kConfig), kFactoryConfigText);
  EXPECT_EQ(load_config("/kyx/none.ini"), -1);
  EXPECT_EQ(save_config("/kyx/no-such-folder/config.ini"), -1);
}

TEST_F(ConfigFile, ReadingRules) {
  std::string long_value(300, 'x');
  write(kConfig,
        "output_port_type=HDMI\n"                  // keys are compared exactly
        "NOT_A_KEY=5\n"                            // unknown: skipped
        "BOX_LOCATION=First\n"
        "BOX_LOCATION=Second\n"                    // the last one wins
        "DISPLAY_STORAGE=\n"                       // empty: unchanged
        "DISPLAY_INTERVAL\n"                       // no "=": unchanged
        "OUTPUT_PORT_TYPE=" + long_value + "\n"    // cut to the field
        "DISPLAY_LOOP_MODE=1\r\n"                  // a CR LF line end is not part of the value
        "DISPLAY_LOOP_RATIO=1=full\n"              // the value is everything after the first "="
        "OPTION_LANGUAGE=3");                      // last line without a line end
  ASSERT_EQ(load_config(kConfig), 0);
  // The 300 characters come back as the first 63. An overlong value is shortened and the load
  // still returns 0, so the keys after it are read as usual.
  EXPECT_EQ(std::string(output_port_type), std::string(63, 'x'));
  EXPECT_STREQ(box_location, "Second");
  // An empty value and a line without "=" leave the factory SD and 0 that were in memory before
  // the load.
  EXPECT_STREQ(display_storage, "SD");
  EXPECT_STREQ(display_interval, "0");
  EXPECT_STREQ(display_loop_mode, "1");
  EXPECT_STREQ(display_loop_ratio, "1=full");
  EXPECT_EQ(option_language, 3);
}

// Were the rest of an overlong line taken as a line of its own, the 17 characters after the 1100
// letters would set the time zone to 9. It must stay 0, the location is cut to 255 characters, and
// the real next line still sets the language to 2.
TEST_F(ConfigFile, ALongLineNeverAddsAKeyFromItsTail) {
  // A value longer than the box's line buffer whose tail looks like a line.
  std::string value = std::string(1100, 'a') + "OPTION_TIMEZONE=9";
  write(kConfig, "BOX_LOCATION=" + value + "\nOPTION_LANGUAGE=2\n");
  ASSERT_EQ(load_config(kConfig), 0);
  EXPECT_EQ(option_timezone, 0);
  EXPECT_EQ(std::string(box_location), std::string(255, 'a'));
  EXPECT_EQ(option_language, 2);
}

TEST_F(ConfigFile, ResolutionGivesLayoutColumnOutputModeAndTextSize) {
  // What one resolution must yield: type is compared with resolution_type, mode with outport_Type
  // and font with the stored FontSize. The first two are separate numberings: 1280x768 and
  // 1280x800 share type 4 but have modes 2 and 8, and 1080i and 1080p share type 2 but have modes
  // 6 and 7.
  struct Case {
    const char* res;
    int type, mode;
    const char* font;
  };
  const Case cases[] = {{"480p", 0, 4, "21"},     {"720p", 1, 5, "42"},     {"1080i", 2, 6, "60"},
                        {"1080p", 2, 7, "60"},    {"1024x768", 3, 1, "33"}, {"1280x768", 4, 2, "41"},
                        {"1280x800", 4, 8, "41"}, {"1366x768", 5, 3, "43"}, {"640x480", 6, 0, "18"}};
  // The cases run on shared globals, so each load must replace what the one before it derived.
  // 640x480 has to stay last, because the unknown resolution below is expected to keep its 6, 0
  // and 18.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.res);
    write(kConfig, std::string("OUTPORT_RESOLUTION=") + c.res + "\n");
    ASSERT_EQ(load_config(kConfig), 0);
    EXPECT_EQ(resolution_type, c.type);
    EXPECT_EQ(outport_Type, c.mode);
    EXPECT_EQ(nv::get("FontSize"), c.font);
  }
  // An unknown resolution is stored but changes none of the three.
  write(kConfig, "OUTPORT_RESOLUTION=800x600\n");
  ASSERT_EQ(load_config(kConfig), 0);
  EXPECT_STREQ(output_resolution, "800x600");
  EXPECT_EQ(resolution_type, 6);
  EXPECT_EQ(outport_Type, 0);
  EXPECT_EQ(nv::get("FontSize"), "18");
}

// Here no known resolution was loaded first, so FontSize must be absent altogether, not stored as
// some default text, and resolution_type keeps its starting 0.
TEST_F(ConfigFile, UnknownResolutionLeavesFontSizeUnset) {
  write(kConfig, "OUTPORT_RESOLUTION=4k\n");
  ASSERT_EQ(load_config(kConfig), 0);
  EXPECT_FALSE(nv::is_set("FontSize"));
  EXPECT_EQ(resolution_type, 0);
}

TEST_F(ConfigFile, PowerTimes) {
  // value is the text after OPTION_POWERONOFF=. The next four are the expected on hour, on minute,
  // off hour and off minute, and error tells whether the load must log a complaint.
  struct Case {
    const char* value;
    const char *onh, *onm, *offh, *offm;
    bool error;
  };
  const Case cases[] = {
      {"on/07/30/22/00", "07", "30", "22", "00", false},
      {"off", "00", "00", "00", "00", false},
      {"on/06", "06", "11", "12", "13", false},          // missing fields keep their texts
      {"later/07/30/22/00", "10", "11", "12", "13", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Four different texts are put back before each case, so a field the load left alone can be
    // told from one it set. "on/06" replaces 10 with 06 and leaves 11, 12 and 13, while "off" sets
    // all four to 00.
    std::strcpy(str_onhour, "10");
    std::strcpy(str_onmin, "11");
    std::strcpy(str_offhour, "12");
    std::strcpy(str_offmin, "13");
    write(kConfig, std::string("OPTION_POWERONOFF=") + c.value + "\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_config(kConfig), 0);
    std::string log = testing::internal::GetCapturedStdout();
    // The raw text is stored even when its first word is neither on nor off. In that case the four
    // times stay as they were, the error is logged, and load_config still returns 0.
    EXPECT_STREQ(str_onoff, c.value);
    EXPECT_STREQ(str_onhour, c.onh);
    EXPECT_STREQ(str_onmin, c.onm);
    EXPECT_STREQ(str_offhour, c.offh);
    EXPECT_STREQ(str_offmin, c.offm);
    EXPECT_EQ(log.find("power on off config error") != std::string::npos, c.error) << log;
  }
}

TEST_F(ConfigFile, NumbersOutsideTheirTablesTakeTheFactoryValue) {
  struct Case {
    const char* line;
    int language, timezone;
    const char *volume, *transition;
  };
  // The first row holds the largest accepted numbers, with 0 for the transition, and the second
  // goes one past each upper limit: 8 is kept as a language, 9 becomes 0. The others cover
  // negative numbers, text that is no number and 99999999999, which does not fit in a 32-bit int.
  // The factory transition is 1, not 0.
  const Case cases[] = {
      {"OPTION_LANGUAGE=8\nOPTION_TIMEZONE=31\nDISPLAY_AUDIO_VOLUME=9\nDISPLAY_TRANSITION_EFFECT=0\n", 8, 31, "9", "0"},
      {"OPTION_LANGUAGE=9\nOPTION_TIMEZONE=32\nDISPLAY_AUDIO_VOLUME=10\nDISPLAY_TRANSITION_EFFECT=9\n", 0, 0, "0", "1"},
      {"OPTION_LANGUAGE=-1\nOPTION_TIMEZONE=-5\nDISPLAY_AUDIO_VOLUME=-1\nDISPLAY_TRANSITION_EFFECT=x\n", 0, 0, "0", "1"},
      {"OPTION_LANGUAGE=99999999999\nOPTION_TIMEZONE=7\nDISPLAY_AUDIO_VOLUME=3\nDISPLAY_TRANSITION_EFFECT=4\n", 0, 7, "3",
       "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // 5 is valid for both and is not the factory value, so a result of 0 proves that the load
    // stored the factory value instead of skipping the line.
    option_language = 5;
    option_timezone = 5;
    write(kConfig, c.line);
    ASSERT_EQ(load_config(kConfig), 0);
    EXPECT_EQ(option_language, c.language);
    EXPECT_EQ(option_timezone, c.timezone);
    EXPECT_STREQ(display_audio_volume, c.volume);
    EXPECT_STREQ(display_transition_effect, c.transition);
  }
  // Values set in memory are checked where they index a table.
  option_language = 12;
  option_timezone = 40;
  std::strcpy(display_audio_volume, "77");
  std::strcpy(display_transition_effect, "-3");
  // These globals can be set without going through load_config, so the index functions apply the
  // same limits again: 12, 40 and "77" give 0, and "-3" gives the factory transition 1.
  EXPECT_EQ(language_index(), 0);
  EXPECT_EQ(timezone_index(), 0);
  EXPECT_EQ(audio_volume_index(), 0);
  EXPECT_EQ(transition_index(), 1);
  // 31 is the last entry of the time zone table. 32 falls back to entry 0, "-12:00", instead of
  // reading past the end.
  EXPECT_STREQ(timezone_text(25), "+08:00");
  EXPECT_STREQ(timezone_text(8), "-04:30");
  EXPECT_STREQ(timezone_text(31), "+13:00");
  EXPECT_STREQ(timezone_text(32), "-12:00");
}

TEST_F(ConfigFile, ControlCharactersNeverReachTheFile) {
  // This first save puts good values on disk. save_config falls back on them for the settings it
  // refuses further down.
  set_custom_config();
  ASSERT_EQ(save_config(kConfig), 0);

  // A line break would add a key; other control characters are refused too.
  std::strcpy(box_location, "Lobby\nOUTPUT_PORT_TYPE=Panel Mode");
  // load_config drops a carriage return at a line end, but one inside a value in memory is a
  // control character like the others, so the save keeps 1080i from the file.
  std::strcpy(output_resolution, "720p\r");
  std::strcpy(display_storage, "SD\x1b[2J");
  option_language = 2;  // the rest of the file is saved
  testing::internal::CaptureStdout();
  ASSERT_EQ(save_config(kConfig), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("BOX_LOCATION holds a control character"), std::string::npos) << log;
  std::string text = read(kConfig);
  EXPECT_NE(text.find("BOX_LOCATION=Hall=2 (north)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OUTPORT_RESOLUTION=1080i\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DISPLAY_STORAGE=USB\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OPTION_LANGUAGE=2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Panel Mode"), std::string::npos) << text;
  // Twelve line ends mean twelve keys: the line break in the location neither added a line nor
  // dropped one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  // Memory holds what the file holds, so the controller is told the same.
  EXPECT_STREQ(box_location, "Hall=2 (north)");
  EXPECT_STREQ(output_resolution, "1080i");

  // Reading: such a value leaves the setting as it is.
  write(kConfig, "BOX_LOCATION=Gate\x07\nDISPLAY_LOOP_MODE=2\n");
  std::strcpy(box_location, "Before");
  ASSERT_EQ(load_config(kConfig), 0);
  EXPECT_STREQ(box_location, "Before");
  EXPECT_STREQ(display_loop_mode, "2");
}

// There is no file yet, so the save has no stored value to fall back on and takes the factory
// location, both in the file and in memory. A tab counts as a control character here.
TEST_F(ConfigFile, ARefusedValueNeverStoredBeforeTakesItsFactoryValue) {
  std::strcpy(box_location, "a\tb");
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_NE(read(kConfig).find("BOX_LOCATION=MV210\n"), std::string::npos);
  EXPECT_STREQ(box_location, "MV210");
}

// A save starts from the mode of the file it replaces and clears write permission for group and
// others: 0666 becomes 0644, while 0600 has nothing to clear and stays.
TEST_F(ConfigFile, ReplacedFileKeepsItsModeLessGroupAndOtherWrite) {
  write(kConfig, kFactoryConfigText, 0666);
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_EQ(mode_of(kConfig), 0644u);
  ASSERT_EQ(chmod(root.path(kConfig).c_str(), 0600), 0);
  ASSERT_EQ(save_config(kConfig), 0);
  EXPECT_EQ(mode_of(kConfig), 0600u);
}

// A save killed at any moment leaves the old file or the new one, whole.
TEST_F(ConfigFile, AKilledSaveLeavesTheOldFileOrTheNew) {
  // The only two complete files the child below can produce. They differ in the location's letter
  // and in the language, so a mix of both or a shortened file matches neither.
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    set_factory_config();
    std::string loc(200, char('A' + i));
    std::strcpy(box_location, loc.c_str());
    option_language = i;
    ASSERT_EQ(save_config(kConfig), 0);
    texts[i] = read(kConfig);
  }
  // A fixed seed gives the same series of delays in each run, from 200 to 3199 microseconds. The
  // moment a kill lands still depends on scheduling.
  std::mt19937 rng(42);
  int seen_changed = 0;
  for (int round = 0; round < 40; ++round) {
    std::string before = read(kConfig);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child switches between the two contents until it is killed. The endless loop also keeps
    // it from returning into the test framework and running the rest of the tests a second time.
    if (pid == 0) {
      for (int n = 0;; ++n) {
        std::string loc(200, char('A' + n % 2));
        std::strcpy(box_location, loc.c_str());
        option_language = n % 2;
        save_config(kConfig);
      }
    }
    usleep(useconds_t(200 + rng() % 3000));
    kill(pid, SIGKILL);
    int st = 0;
    // The child must be gone before the file is read, otherwise a save still in progress could
    // change it during the check.
    waitpid(pid, &st, 0);
    std::string after = read(kConfig);
    EXPECT_TRUE(after == texts[0] || after == texts[1]) << "round " << round << ": " << after.size() << " bytes";
    // A round can end on the content it began with. This count shows that at least one child got
    // as far as replacing the file; without it the test would pass even if nothing was ever saved.
    if (after != before) ++seen_changed;
    set_factory_config();
    ASSERT_EQ(load_config(kConfig), 0);
    // The factory location has 5 characters, so a length of 200 can have come only from the
    // surviving file, which therefore loads as well as compares whole.
    EXPECT_EQ(std::strlen(box_location), 200u);
  }
  EXPECT_GT(seen_changed, 0);  // the child really was saving
}

// Saves killed at random moments, 200 times, over config.ini, network.ini
// (holding the Wi-Fi key) and chg_resolution.sh: each file keeps at most
// one temporary file, the next save replaces it, and the one beside
// network.ini is never readable by others.
TEST_F(ConfigFile, KilledSavesLeaveOneTemporaryFilePerFile) {
  // Address mode 2 is the one that writes the WLAN keys. With another mode the Wi-Fi key would not
  // be in network.ini and the permission check below would prove little.
  lan_dhcp = 2;
  std::strcpy(wlan_ssid_name, "home");
  std::strcpy(wlan_wepkey, "the-wifi-key");
  const std::string script = "/kyx/SDK/chg_resolution.sh";
  // Returns the bare names in a box folder that contain ".tmp", so they can be compared with the
  // exact names expected.
  auto leftovers = [&](const std::string& box_folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root.path(box_folder)))
      if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename());
    return out;
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0;; ++n) {
        option_language = n % 2;
        save_config(kConfig);
        save_network_config(kNetwork);
        save_chg_resolution_shell(script.c_str());
      }
    }
    usleep(useconds_t(100 + rng() % 1500));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    std::vector<std::string> kyx = leftovers("/kyx"), sdk = leftovers("/kyx/SDK");
    // The temporary name is fixed for each target, which is what limits the leftovers to one: the
    // next save writes over it. A name that changed from save to save would pile up over the 200
    // rounds.
    for (const std::string& t : kyx) EXPECT_TRUE(t == "config.ini.tmp" || t == "network.ini.tmp") << t;
    for (const std::string& t : sdk) EXPECT_EQ(t, "chg_resolution.sh.tmp");
    // Whether this file exists depends on where the kill landed. When it does, it must already be
    // 0600, because a kill can come before any later change of mode.
    if (exists("/kyx/network.ini.tmp")) {
      EXPECT_EQ(mode_of("/kyx/network.ini.tmp"), 0600u) << "round " << round;
    }
  }
  // The next saves take the temporary files away.
  ASSERT_EQ(save_config(kConfig), 0);
  ASSERT_EQ(save_network_config(kNetwork), 0);
  ASSERT_EQ(save_chg_resolution_shell(script.c_str()), 0);
  EXPECT_TRUE(leftovers("/kyx").empty());
  EXPECT_TRUE(leftovers("/kyx/SDK").empty());
  EXPECT_EQ(mode_of(kNetwork), 0600u);
  EXPECT_NE(read(kNetwork).find("WLAN_WEPKEY=the-wifi-key\n"), std::string::npos);
}

// A config.ini that cannot be saved (a folder in its place): the restore at
// start-up goes on without a reboot, the restore the controller orders
// (CMD_LOAD_DEFAULT, after the storage was locked) still reboots.
TEST_F(ConfigFile, AnUnsavableRestoreRebootsOnlyWhenOrdered) {
  // A folder at the path of config.ini makes the save fail without depending on permissions, which
  // would not stop a test run as root.
  ASSERT_EQ(mkdir(root.path(kConfig).c_str(), 0755), 0);
  set_custom_config();
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_default_config_at_start(), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SAVE config error"), std::string::npos);
  EXPECT_NE(out.find("start-up goes on with them, without a reboot"), std::string::npos);
  EXPECT_STREQ(box_location, "MV210");  // the factory values, in memory
  EXPECT_EQ(outport_Type, 1);
  EXPECT_TRUE(journal::of("reboot").empty());
  // The save fails again here, yet the ordered restore returns 0 and adds the one reboot to the
  // journal, where the start-up restore returned -1 and added none.
  EXPECT_EQ(load_default_config(), 0);
  EXPECT_EQ(journal::of("reboot").size(), 1u);
}

TEST_F(ConfigFile, FactorySettingsWriteTheFileAndScriptsAndReboot) {
  set_custom_config();
  ASSERT_EQ(load_default_config(), 0);
  EXPECT_EQ(read(kConfig), kFactoryConfigText);
  EXPECT_EQ(mode_of("/kyx/SDK/chg_resolution.sh"), 0755u);
  EXPECT_EQ(mode_of("/kyx/SDK/init_display_params.sh"), 0755u);
  // Both scripts must be built from the restored 1024x768, not from the custom 1080i, so the
  // factory values have to be set before the scripts are written.
  EXPECT_NE(read("/kyx/SDK/chg_resolution.sh").find("-f VESA_1024x768x60 -asp 4 3"), std::string::npos);
  EXPECT_NE(read("/kyx/SDK/init_display_params.sh").find("osd_resolution='1024x768'"), std::string::npos);
  EXPECT_EQ(outport_Type, 1);
  // Restoring the display settings leaves the network settings alone; load_default_Networkconfig
  // deals with those.
  EXPECT_FALSE(exists(kNetwork));
  std::vector<std::string> calls;
  for (const auto& e : journal::read_all()) calls.push_back(e.name);
  // The six syncs come before the reboot, so what was just saved reaches the storage before the
  // box restarts.
  EXPECT_EQ(calls, (std::vector<std::string>{"sync", "sync", "sync", "sync", "sync", "sync", "reboot"}));
}

// ----------------------------------------------------------- network.ini --
class NetworkFile : public SettingsTest {
 protected:
  // Leaves lan_dhcp to the test, since that value decides which keys are written. wlan_wep is 0
  // and wlan_tkipaes is 1, so the number after WLAN_Encry tells which of the two was saved. The
  // network name and key hold "=" to test the split at the first one.
  void fill_network() {
    std::strcpy(cms_ip, "cms.example.net");
    std::strcpy(cms_port, "6000");
    std::strcpy(lan_ip, "192.0.2.20");
    std::strcpy(lan_netmask, "255.255.255.0");
    std::strcpy(lan_pdns, "192.0.2.1");
    std::strcpy(lan_gateway, "192.0.2.254");
    std::strcpy(wlan_device_name, "ra0");
    wlan_mode = 0;
    std::strcpy(wlan_ssid_name, "Cafe=Guest net");
    wlan_channel = 6;
    wlan_auth = 1;
    Wlan_Module = 3572;
    wlan_wep = 0;
    wlan_tkipaes = 1;
    std::strcpy(wlan_wepkey, "pass=word 123");
  }
};

TEST_F(NetworkFile, EachAddressModeWritesItsKeysAndReadsBack) {
  struct Case {
    int dhcp, auth;
    const char* text;
  };
  // lan_dhcp picks the keys: 0 writes the four addresses, 1 writes their keys with nothing after
  // "=", 2 writes the WLAN keys, and 5 writes an empty file. In mode 2, WLAN_Encry carries
  // wlan_tkipaes for auth 1 and wlan_wep for auth 0, and is left out for auth 2.
  const Case cases[] = {
      {0, 1,
       "CMS_IP=cms.example.net\nCMS_PORT=6000\nLAN_DHCP=0\nLAN_IP=192.0.2.20\nLAN_NETMASK=255.255.255.0\n"
       "LAN_PDNS=192.0.2.1\nLAN_GATEWAY=192.0.2.254\n"},
      {1, 1,
       "CMS_IP=cms.example.net\nCMS_PORT=6000\nLAN_DHCP=1\nLAN_IP=\nLAN_NETMASK=\nLAN_PDNS=\nLAN_GATEWAY=\n"},
      {2, 1,
       "CMS_IP=cms.example.net\nCMS_PORT=6000\nLAN_DHCP=2\nWLAN_DEVICE_NAME=ra0\nWLAN_MODE=0\n"
       "WLAN_SSID=Cafe=Guest net\nWLAN_CHANNEL=6\nWLAN_AUTH=1\nWlan_Module=3572\nWLAN_Encry=1\n"
       "WLAN_WEPKEY=pass=word 123\n"},
      {2, 0,
       "CMS_IP=cms.example.net\nCMS_PORT=6000\nLAN_DHCP=2\nWLAN_DEVICE_NAME=ra0\nWLAN_MODE=0\n"
       "WLAN_SSID=Cafe=Guest net\nWLAN_CHANNEL=6\nWLAN_AUTH=0\nWlan_Module=3572\nWLAN_Encry=0\n"
       "WLAN_WEPKEY=pass=word 123\n"},
      {2, 2,
       "CMS_IP=cms.example.net\nCMS_PORT=6000\nLAN_DHCP=2\nWLAN_DEVICE_NAME=ra0\nWLAN_MODE=0\n"
       "WLAN_SSID=Cafe=Guest net\nWLAN_CHANNEL=6\nWLAN_AUTH=2\nWlan_Module=3572\nWLAN_WEPKEY=pass=word 123\n"},
      {5, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fill_network();
    lan_dhcp = c.dhcp;
    wlan_auth = c.auth;
    ASSERT_EQ(save_network_config(kNetwork), 0);
    EXPECT_EQ(read(kNetwork), c.text);
    EXPECT_EQ(mode_of(kNetwork), 0600u);
    // Mode 5 wrote nothing, so there is nothing to read back.
    if (c.dhcp > 2) continue;

    reset_network();
    ASSERT_EQ(load_network_config(kNetwork), 0);
    EXPECT_STREQ(cms_ip, "cms.example.net");
    EXPECT_STREQ(cms_port, "6000");
    EXPECT_EQ(lan_dhcp, c.dhcp);
    if (c.dhcp == 0) {
      EXPECT_STREQ(lan_ip, "192.0.2.20");
      EXPECT_STREQ(lan_netmask, "255.255.255.0");
      EXPECT_STREQ(lan_pdns, "192.0.2.1");
      EXPECT_STREQ(lan_gateway, "192.0.2.254");
    }
    if (c.dhcp == 2) {
      EXPECT_STREQ(wlan_ssid_name, "Cafe=Guest net");
      EXPECT_EQ(wlan_channel, 6);
      EXPECT_EQ(wlan_auth, c.auth);
      EXPECT_EQ(Wlan_Module, 3572);
      // With auth 1 the 1 in the file goes to wlan_tkipaes. With auth 0 the line sets wlan_wep,
      // and with auth 2 there is no such line, so wlan_tkipaes is 0 in both.
      EXPECT_EQ(wlan_tkipaes, c.auth == 1 ? 1 : 0);
      EXPECT_EQ(wlan_wep, 0);
      EXPECT_STREQ(wlan_wepkey, "pass=word 123");
    }
    EXPECT_GE(qid_state_send.load(), 0);  // the state queue is open
  }
}

// In mode 1 the file holds LAN_IP= and the like, and an empty value changes nothing on reading.
// The fixed addresses therefore survive a save and a load, ready for a return to mode 0.
TEST_F(NetworkFile, DhcpSaveKeepsTheAddressesInMemory) {
  fill_network();
  lan_dhcp = 1;
  ASSERT_EQ(save_network_config(kNetwork), 0);
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_STREQ(lan_ip, "192.0.2.20");
  EXPECT_STREQ(lan_gateway, "192.0.2.254");
}

TEST_F(NetworkFile, EncryptionIsReadWithTheAuthModeInForceAtItsLine) {
  wlan_auth = 0;
  // 7 is a value no file here contains, so it shows which of the two the load touched. WLAN_Encry
  // comes first while auth is still 0, so its 1 goes to wlan_wep and wlan_tkipaes is cleared,
  // although auth ends as 1. This is why a save must write WLAN_AUTH before WLAN_Encry.
  wlan_wep = wlan_tkipaes = 7;
  write(kNetwork, "WLAN_Encry=1\nWLAN_AUTH=1\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_EQ(wlan_auth, 1);
  EXPECT_EQ(wlan_wep, 1);
  EXPECT_EQ(wlan_tkipaes, 0);

  write(kNetwork, "WLAN_AUTH=1\nWLAN_Encry=1\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_EQ(wlan_tkipaes, 1);
  EXPECT_EQ(wlan_wep, 0);

  wlan_wep = wlan_tkipaes = 7;
  // Auth 2 uses neither setting, so the WLAN_Encry line is passed over and both keep their 7.
  write(kNetwork, "WLAN_AUTH=2\nWLAN_Encry=1\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_EQ(wlan_wep, 7);
  EXPECT_EQ(wlan_tkipaes, 7);
}

TEST_F(NetworkFile, OldFilesReadAsBeforeAndValuesMayHoldEquals) {
  // A file as the box has always written it.
  write(kNetwork,
        "CMS_IP=203.0.113.9\nCMS_PORT=8000\nLAN_DHCP=2\nWLAN_DEVICE_NAME=ra0\nWLAN_MODE=0\nWLAN_SSID=Office\n"
        "WLAN_CHANNEL=3\nWLAN_AUTH=0\nWlan_Module=3070\nWLAN_Encry=1\nWLAN_WEPKEY=0123456789\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_STREQ(cms_ip, "203.0.113.9");
  EXPECT_EQ(lan_dhcp, 2);
  EXPECT_STREQ(wlan_ssid_name, "Office");
  EXPECT_EQ(Wlan_Module, 3070);
  EXPECT_EQ(wlan_wep, 1);
  EXPECT_STREQ(wlan_wepkey, "0123456789");
  // Keys and names holding "=" are kept whole.
  write(kNetwork, "WLAN_SSID=a=b=c\nWLAN_WEPKEY=k==\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_STREQ(wlan_ssid_name, "a=b=c");
  EXPECT_STREQ(wlan_wepkey, "k==");
}

TEST_F(NetworkFile, AnAddressModeOutsideTheTableIsTakenAsDhcp) {
  fill_network();
  write(kNetwork, "CMS_IP=cms.example.net\nLAN_DHCP=7\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  // 7 becomes 1 while reading. Kept as 7, it could make the save below write an empty file, as
  // mode 5 does, and the server address would be lost.
  EXPECT_EQ(lan_dhcp, 1);
  ASSERT_EQ(save_network_config(kNetwork), 0);
  EXPECT_NE(read(kNetwork).find("CMS_IP=cms.example.net\n"), std::string::npos);
}

TEST_F(NetworkFile, ControlCharactersInTheKeyOrNameAreRefused) {
  fill_network();
  lan_dhcp = 2;
  ASSERT_EQ(save_network_config(kNetwork), 0);
  // As a line of its own, the second half would switch the box to fixed addresses. Refusal works
  // per setting: the name stays as the file has it, while the new key set beside it is saved.
  std::strcpy(wlan_ssid_name, "Evil\nLAN_DHCP=0");
  std::strcpy(wlan_wepkey, "new-key");
  ASSERT_EQ(save_network_config(kNetwork), 0);
  std::string text = read(kNetwork);
  EXPECT_NE(text.find("WLAN_SSID=Cafe=Guest net\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WLAN_WEPKEY=new-key\n"), std::string::npos) << text;
  // The file holds LAN_DHCP=2, so finding LAN_DHCP=0 could only mean that the name had broken into
  // a second line.
  EXPECT_EQ(text.find("LAN_DHCP=0"), std::string::npos) << text;
  EXPECT_STREQ(wlan_ssid_name, "Cafe=Guest net");
}

// Unlike config.ini, this file does not keep the mode it had: 0644 becomes 0600, because the file
// can hold the Wi-Fi key.
TEST_F(NetworkFile, TheFileIsAlways0600) {
  write(kNetwork, "LAN_DHCP=1\n", 0644);
  ASSERT_EQ(save_network_config(kNetwork), 0);
  EXPECT_EQ(mode_of(kNetwork), 0600u);
}

TEST_F(NetworkFile, DefaultDriverKeyIsASettingKeptOnlyWhenChanged) {
  lan_dhcp = 1;
  ASSERT_EQ(save_network_config(kNetwork), 0);
  EXPECT_EQ(read(kNetwork).find("WLAN_DEFAULT_KEY"), std::string::npos);
  std::strcpy(wlan_default_key, "1234567890");
  ASSERT_EQ(save_network_config(kNetwork), 0);
  EXPECT_NE(read(kNetwork).find("WLAN_DEFAULT_KEY=1234567890\n"), std::string::npos);
  // Memory gets another key first, so the check after the load proves that the one from the file
  // replaced it.
  std::strcpy(wlan_default_key, "5927384016");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_STREQ(wlan_default_key, "1234567890");
  // A key of five characters is not accepted and leaves the one in memory as it was; the load as a
  // whole still returns 0.
  write(kNetwork, "WLAN_DEFAULT_KEY=12345\n");
  ASSERT_EQ(load_network_config(kNetwork), 0);
  EXPECT_STREQ(wlan_default_key, "1234567890");
}

TEST_F(NetworkFile, MissingFileStillOpensTheQueueAndFactorySettingsWriteIt) {
  // The -1 reports the missing file, but the state queue is opened all the same, so a first start
  // without network.ini can still send states.
  EXPECT_EQ(load_network_config(kNetwork), -1);
  EXPECT_GE(qid_state_send.load(), 0);
  fill_network();
  lan_dhcp = 0;
  ASSERT_EQ(load_default_Networkconfig(), 0);
  // The factory restore empties the server address and selects mode 1. The address keys are blank
  // because that mode writes them so, not because memory was cleared, as the last check shows.
  EXPECT_EQ(read(kNetwork), "CMS_IP=\nCMS_PORT=6000\nLAN_DHCP=1\nLAN_IP=\nLAN_NETMASK=\nLAN_PDNS=\nLAN_GATEWAY=\n");
  EXPECT_EQ(lan_dhcp, 1);
  EXPECT_STREQ(cms_ip, "");
  EXPECT_STREQ(lan_ip, "192.0.2.20");  // the other values stay as they are in memory
}
