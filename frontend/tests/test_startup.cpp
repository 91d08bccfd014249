// Start-up steps in process: the network bring-up by LAN_DHCP (only
// checked addresses and names reach a command), the main page, the small
// routines, the font set-up and the zone threads' attributes.
#include "showdeck_fixture.h"

#include "fonts.h"
#include "fontengine.h"
#include "page_wan.h"
#include "zone_start.h"

#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"

#include <atomic>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace showdeck_test;
using testing_box::wait_until;

namespace {

// Runs bring_up_network without a screen and reads back the journal of started programs. The tests
// set the network globals first, since bring_up_network takes no arguments.
class Network : public ShowdeckTest {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp.
  Network() { with_screen_ = false; }
  void TearDown() override {
    // showdeck_hooks outlives the test object, so a fake writer left in it would also serve the
    // tests that run afterwards.
    showdeck_hooks.made_rt_config = MadeRTConfig;
    ShowdeckTest::TearDown();
  }
  // Program names in the order the journal returns them; an empty result means that nothing at all
  // was recorded.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : journal::read_all()) out.push_back(e.name);
    return out;
  }
};

using Args = std::vector<std::string>;

// With lan_dhcp 0 the four address settings are used. Whole argument lists are compared in order,
// so eth0 must go down before it gets its address, and an extra ifconfig or route call would fail
// the test as well.
TEST_F(Network, FixedAddressRunsTheInterfaceCommands) {
  lan_dhcp = 0;
  boxtext::copy_text(lan_ip, "192.168.1.20");
  boxtext::copy_text(lan_netmask, "255.255.255.0");
  boxtext::copy_text(lan_gateway, "192.168.1.1");
  boxtext::copy_text(lan_pdns, "8.8.8.8");
  bring_up_network();
  EXPECT_EQ(calls("ifconfig"), (std::vector<Args>{{"eth0", "down"}, {"eth0", "192.168.1.20", "netmask", "255.255.255.0"}}));
  EXPECT_EQ(calls("route"), (std::vector<Args>{{"add", "default", "gw", "192.168.1.1", "eth0"}}));
  EXPECT_EQ(read("/etc/resolv.conf"), "nameserver 8.8.8.8\n");
}

TEST_F(Network, IncompleteOrWrongAddressesRunNothing) {
  // Each row spoils one field and leaves the others good: an empty gateway, an address with a
  // command after it, a mask that ifconfig would read as an option, and a gateway with a command
  // substitution.
  struct Case {
    const char *ip, *mask, *gw;
  } cases[] = {
      {"192.168.1.20", "255.255.255.0", ""},
      {"192.168.1.20; reboot", "255.255.255.0", "192.168.1.1"},
      {"192.168.1.20", "-a", "192.168.1.1"},
      {"192.168.1.20", "255.255.255.0", "gw $(reboot)"},
  };
  lan_dhcp = 0;
  boxtext::copy_text(lan_pdns, "10.0.0.2");
  for (const Case& c : cases) {
    boxtext::copy_text(lan_ip, c.ip);
    boxtext::copy_text(lan_netmask, c.mask);
    boxtext::copy_text(lan_gateway, c.gw);
    // Made anew for each case, so the message found below belongs to this case and not to an
    // earlier one.
    Printed out;
    bring_up_network();
    EXPECT_NE(out.text().find("Network Config Setting Error\n"), std::string::npos) << c.ip;
  }
  // Checked once after the loop because the journal covers all four cases. The reboot line would
  // show that one of the texts had reached a shell.
  EXPECT_TRUE(calls("ifconfig").empty());
  EXPECT_TRUE(calls("route").empty());
  EXPECT_TRUE(calls("reboot").empty());
  // The name server is still written.
  EXPECT_EQ(read("/etc/resolv.conf"), "nameserver 10.0.0.2\n");
}

TEST_F(Network, ANameServerFileThatCannotBeWrittenDoesNotStopStartUp) {
  // A folder at the file's path makes the write fail even for root, whom permission bits would not
  // stop.
  ASSERT_EQ(mkdir(root.path("/etc/resolv.conf").c_str(), 0755), 0);
  lan_dhcp = 0;
  boxtext::copy_text(lan_pdns, "8.8.4.4");
  Printed out;
  bring_up_network();
  EXPECT_NE(out.text().find("/etc/resolv.conf cannot be written; start-up goes on"), std::string::npos);
}

// With lan_dhcp 1 the whole journal has to stay empty, not just its ifconfig and route entries.
TEST_F(Network, DhcpOnTheWiredPortRunsNothing) {
  lan_dhcp = 1;
  bring_up_network();
  EXPECT_TRUE(names().empty());
}

// What the last call of fake_rt_config received, converted to narrow text, and how many calls
// there were.
struct DriverFile {
  std::string ssid, auth, encryption, key;
  int calls = 0;
};
DriverFile g_driver;
// What fake_rt_config returns: with 1 bring_up_network goes on to the interface and the DHCP
// client, with 0 it stops after loading the driver.
int g_driver_result = 1;

std::string narrow(const uint16_t* t) {
  // Zero-filled, and its size goes to the converter along with it, so that the return below can
  // build the string from a terminated buffer.
  char b[256] = {};
  ConvUniCode16ToAscii(b, sizeof b, t);
  return b;
}

int fake_rt_config(const uint16_t* ssid, const uint16_t* auth, const uint16_t* enc, const uint16_t* key) {
  // The braced value is built before the assignment, so the old count is still there to be raised
  // by one while the four texts are replaced.
  g_driver = {narrow(ssid), narrow(auth), narrow(enc), narrow(key), g_driver.calls + 1};
  return g_driver_result;
}

// Follows the whole Wi-Fi path: the driver is loaded, its settings file written, the wired port
// shut, ra0 restarted, the DHCP client started and the two management programs ended.
TEST_F(Network, WifiLoadsTheDriverAndStartsTheStation) {
  testing_box::own_network();  // the management programs bind fixed ports
  pid_t agent = launcher::start({"mgmt_agent"});
  pid_t bridge = launcher::start({"mgmt_bridge"});
  ASSERT_TRUE(agent > 0 && bridge > 0);
  // Both must be seen running first; otherwise the later check that they are gone would pass even
  // if they had never started.
  ASSERT_TRUE(wait_until([] { return launcher::is_running("mgmt_agent") && launcher::is_running("mgmt_bridge"); }));
  showdeck_hooks.made_rt_config = fake_rt_config;
  g_driver_result = 1;
  lan_dhcp = 2;
  // The module number picks the driver file: 3572 loads rt3572sta.ko here, and 3070 loads
  // rt5370sta.ko in the table test below.
  Wlan_Module = 3572;
  wlan_auth = 1;
  wlan_tkipaes = 1;
  boxtext::copy_text(wlan_ssid_name, "Shop WiFi");
  boxtext::copy_text(wlan_wepkey, "secret-key");
  Printed out;
  bring_up_network();
  EXPECT_EQ(g_driver.ssid, "Shop WiFi");
  EXPECT_EQ(g_driver.auth, "WPAPSK");
  EXPECT_EQ(g_driver.encryption, "AES");
  EXPECT_EQ(g_driver.key, "secret-key");
  EXPECT_EQ(calls("insmod"), (std::vector<Args>{{"/kyx/SDK/mrua_SMP8654F_3_9_0_dev.mips/MRUA_src/lib/rt3572sta.ko"}}));
  // The order matters: the wired port goes down first, then ra0 is taken down and up again after
  // its settings have been written.
  EXPECT_EQ(calls("ifconfig"), (std::vector<Args>{{"eth0", "down"}, {"ra0", "down"}, {"ra0", "up"}}));
  // Polled, because bring_up_network does not wait for the client and its journal entry may come
  // after the return.
  EXPECT_TRUE(wait_until([&] { return calls("udhcpc") == std::vector<Args>{{"-i", "ra0"}}; }));
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("mgmt_agent") && !launcher::is_running("mgmt_bridge"); }));
  EXPECT_NE(out.text().find("DHCPC now"), std::string::npos);
  // The key is never printed.
  EXPECT_EQ(out.text().find("secret-key"), std::string::npos);
}

TEST_F(Network, WifiTextsByAuthenticationAndEncryption) {
  showdeck_hooks.made_rt_config = fake_rt_config;
  g_driver_result = 0;  // the driver file could not be written: nothing else runs
  lan_dhcp = 2;
  Wlan_Module = 3070;
  // For auth 0 the wep value decides, 0 giving WEP and 1 giving NONE. For auth 1 tkipaes decides,
  // 0 giving TKIP and 1 giving AES.
  struct Case {
    int auth, wep, tkipaes;
    const char *a, *e;
  } cases[] = {{0, 0, 0, "WEPAUTO", "WEP"}, {0, 1, 0, "WEPAUTO", "NONE"}, {1, 0, 0, "WPAPSK", "TKIP"},
               {1, 0, 1, "WPAPSK", "AES"}};
  for (const Case& c : cases) {
    wlan_auth = c.auth;
    wlan_wep = c.wep;
    wlan_tkipaes = c.tkipaes;
    bring_up_network();
    EXPECT_EQ(g_driver.auth, c.a);
    EXPECT_EQ(g_driver.encryption, c.e);
  }
  // One insmod for each of the four cases: loading the driver does not depend on the settings
  // file, while ifconfig and udhcpc do and therefore stay absent.
  EXPECT_EQ(calls("insmod").size(), 4u);
  EXPECT_EQ(calls("insmod")[0], Args{"/kyx/SDK/mrua_SMP8654F_3_9_0_dev.mips/MRUA_src/lib/rt5370sta.ko"});
  EXPECT_TRUE(calls("ifconfig").empty());
  EXPECT_TRUE(calls("udhcpc").empty());

  // Another authentication loads the driver but writes no file and starts nothing.
  g_driver.calls = 0;
  wlan_auth = 2;
  // With module number 1234 no insmod is added, so the count stays at the four from the table.
  Wlan_Module = 1234;
  bring_up_network();
  EXPECT_EQ(g_driver.calls, 0);
  EXPECT_EQ(calls("insmod").size(), 4u);

  // Until the Wi-Fi page is built, its driver file writer reports failure.
  showdeck_hooks.made_rt_config = MadeRTConfig;
  wlan_auth = 0;
  bring_up_network();
  // ifconfig would be the first command after a written driver file, so its absence shows that the
  // real writer's failure ended the bring-up.
  EXPECT_TRUE(calls("ifconfig").empty());
}

TEST_F(Network, AWrongInterfaceNameStartsNoDhcpClient) {
  // A DHCP client that stays once started: a start would be seen at once.
  std::string udhcpc = root.path("/bin/udhcpc");
  // The root's own udhcpc has to go first, since symlink fails when the name already exists.
  ASSERT_EQ(unlink(udhcpc.c_str()), 0);
  ASSERT_EQ(symlink(BOX_TEST_BIN "/staying_program", udhcpc.c_str()), 0);
  showdeck_hooks.made_rt_config = fake_rt_config;
  g_driver_result = 1;
  lan_dhcp = 2;
  wlan_auth = 0;
  // The name begins like an option and carries a second command, so it would do harm both as a
  // plain argument and in a shell line.
  boxtext::copy_text(wlan_device_name, "-x;reboot");
  Printed out;
  bring_up_network();
  EXPECT_NE(out.text().find("WLAN_DEVICE_NAME is not an interface name"), std::string::npos);
  EXPECT_FALSE(launcher::is_running("udhcpc"));
  // The same start-up with a good name does start it.
  boxtext::copy_text(wlan_device_name, "ra0");
  bring_up_network();
  // This half shows that the check above can see a client at all. Without it the test would also
  // pass if udhcpc failed to start for some unrelated reason.
  EXPECT_TRUE(launcher::is_running("udhcpc"));
}

TEST(Names, Addresses) {
  for (const char* ok : {"10.0.0.1", "255.255.255.0", "192.168.100.200"}) EXPECT_TRUE(is_ipv4_address(ok)) << ok;
  // Each text breaks one rule: nothing at all, three parts, a part above 255, letters, a trailing
  // space, a sign, and a command after a good address.
  for (const char* bad : {"", "10.0.0", "10.0.0.256", "a.b.c.d", "10.0.0.1 ", "-1.0.0.0", "10.0.0.1;ls"})
    EXPECT_FALSE(is_ipv4_address(bad)) << bad;
  // A null pointer is a permitted argument and simply counts as no address.
  EXPECT_FALSE(is_ipv4_address(nullptr));
}

class Routines : public ShowdeckTest {};

// Level 5 is the last one printed and 6 the first one hidden. The exact comparison also shows that
// adv_dbg puts the tag in front and adds no newline of its own.
TEST_F(Routines, DebugPrintByLevel) {
  Printed out;
  adv_dbg("SHOW", 6, "hidden %d", 1);
  adv_dbg("SHOW", 5, "shown %d", 2);
  EXPECT_EQ(out.text(), "[SHOW]: shown 2");
}

// Running totals: the test below never sets them back, so each expected number includes the calls
// before it.
int g_repaints = 0, g_focus = 0, g_unfocus = 0;
int count_repaint(sp_obj*) { return ++g_repaints; }
int count_focus(sp_obj*) { return ++g_focus; }
int count_unfocus(sp_obj*) { return ++g_unfocus; }

// The label has no set_focus, so gaining and losing focus both end in its repaint. The field has
// both focus slots, so these are called instead and the repaint total stays at 2.
TEST_F(Routines, FocusRoutinesUseOnlyTheSlotsAnObjectHas) {
  sp_obj label{};
  label.repaint = count_repaint;
  label.unset_focus = count_unfocus;  // without set_focus it is not called
  adv_object_unfocus(&label);
  EXPECT_EQ(g_repaints, 1);
  EXPECT_EQ(g_unfocus, 0);
  adv_object_focus(&label);
  EXPECT_EQ(g_repaints, 2);
  sp_obj field{};
  field.set_focus = count_focus;
  field.unset_focus = count_unfocus;
  adv_object_focus(&field);
  adv_object_unfocus(&field);
  EXPECT_EQ(g_focus, 1);
  EXPECT_EQ(g_unfocus, 1);
  EXPECT_EQ(g_repaints, 2);
}

TEST_F(Routines, TheMainPage) {
  sp_page* main_page = adv_page(PAGE_MAIN);
  ASSERT_NE(main_page, nullptr);
  EXPECT_EQ(main_page->bg_color, 0u);
  EXPECT_EQ(main_page->on_enter, sp_main_start);
  EXPECT_EQ(main_page->key_handlers[KEY_CODE_MUTE], sp_key_mute);
  EXPECT_EQ(main_page->key_handlers[KEY_CODE_OK], sp_key_ok);
  int set = 0;
  // Counts the filled slots over the whole key range, which proves that mute and OK are the only
  // keys the page handles itself.
  for (int k = 0; k < SP_KEY_COUNT; ++k) set += main_page->key_handlers[k] != nullptr;
  EXPECT_EQ(set, 2);
  EXPECT_EQ(main_page->default_key_handler, nullptr);
  // Entering it applies the volume and unmutes.
  boxtext::copy_text(display_audio_volume, "7");
  // The number of earlier set_outports calls is taken first, so the checks look only at the two
  // that entering the page adds.
  auto before = calls("set_outports").size();
  sp_switch_page(pages[PAGE_MAIN]);
  auto so = calls("set_outports");
  ASSERT_EQ(so.size(), before + 2);
  // The stored setting 7 reaches the command as volume 10, and the volume is applied before the
  // sound is unmuted.
  EXPECT_EQ(so[before], (Args{"-keep_display_config", "-audio_engine", "0", "-Volume", "10"}));
  EXPECT_EQ(so[before + 1], (Args{"-keep_display_config", "-audio_engine", "0", "-MutePCM", "0"}));

  // Returns -1 while there is no content and 0 once one content command has been carried out.
  EXPECT_EQ(check_content_exist(), -1);
  execute_content_command(media(0, 0, 10, 10, "/opt/a.jpg"));
  EXPECT_EQ(check_content_exist(), 0);
}

TEST_F(Routines, StartValuesInTheirOrder) {
  // Emptied first, so that every value found below must have been written by set_start_values.
  nv::clear_all();
  set_start_values();
  EXPECT_TRUE(nv::is("STATUS", "try_to_play"));
  EXPECT_TRUE(nv::is("TICKER_STATE", "init"));
  EXPECT_TRUE(nv::is("TICKER_PLAYING", "NO"));
  EXPECT_TRUE(nv::is("PHOTO_PLAYING", "NO"));
  EXPECT_TRUE(nv::is("ShowMSG", "NO"));
  EXPECT_TRUE(nv::is("CMS_FW_UPGRADE", "NO"));
  EXPECT_TRUE(nv::is("ADV_TYPE", "DEVIVOROZO"));
}

TEST(Fonts, FontOfEachLanguage) {
  // Indexed by language number: 2 and 6 use kaiu.ttf, the other seven DroidSans.ttf. Numbers
  // outside 0 to 8 give null, so a caller must check the result before using it.
  const char* want[] = {"DroidSans.ttf", "DroidSans.ttf", "kaiu.ttf",      "DroidSans.ttf", "DroidSans.ttf",
                        "DroidSans.ttf", "kaiu.ttf",      "DroidSans.ttf", "DroidSans.ttf"};
  for (int l = 0; l < 9; ++l) EXPECT_STREQ(font_for_language(l), want[l]) << l;
  EXPECT_EQ(font_for_language(9), nullptr);
  EXPECT_EQ(font_for_language(-1), nullptr);
}

class FontSetUp : public ShowdeckTest {};

TEST_F(FontSetUp, AMissingFontIsPrintedAndTheOthersAreRegistered) {
  // The root's fonts (san_950.ccc is not among them).
  for (const char* f : {"DroidSans.ttf", "kaiu.ttf"}) {
    std::string p = root.path(std::string("/kyx/SDK/") + f);
    // access follows links, so a link whose target is gone counts as missing too. It is removed
    // before the new link is made, because symlink does not replace an existing name.
    if (access(p.c_str(), R_OK) != 0) {
      unlink(p.c_str());
      ASSERT_EQ(symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", p.c_str()), 0);
    }
  }
  unlink(root.path("/kyx/SDK/san_950.ccc").c_str());
  testing::internal::CaptureStderr();
  Printed out;
  // A font that cannot be added does not fail the set-up: the result is still 0 and the loss shows
  // only on stderr.
  EXPECT_EQ(font_init(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("FS_add_font: Cannot add font san_950.ccc (error: "), std::string::npos) << err;
  EXPECT_EQ(err.find("Cannot add font  kaiu.ttf"), std::string::npos) << err;
  EXPECT_NE(out.text().find("1280x720, 4bpp\n"), std::string::npos);
  EXPECT_EQ(FSS_set_font("DroidSans.ttf"), 0);
  EXPECT_EQ(FSS_set_font("kaiu.ttf"), 0);
  EXPECT_NE(FSS_set_font("san_950.ccc"), 0);
  // The set-up's glyphs come out: the Unicode map and a scale are in force.
  InitFontSet(8);
  FS_BITMAP* g = FSS_get_bitmap('A');
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->height, 0);
  // The caller owns the glyph and has to give it back.
  FSS_free_char(g);
}

// ---------------------------------------------------------- zone threads --
struct Seen {
  // Written last by look and read first by the waiting test, so once it is true the two plain
  // fields are complete and can be read without a lock.
  std::atomic<bool> ran{false};
  int policy = -1;
  size_t stack = 0;
};

// Runs inside the new thread and records what the system really gave it, not what
// start_zone_thread asked for. If the attributes cannot be read, stack stays 0 and the size check
// fails.
void look(Seen* s) {
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) == 0) {
    pthread_attr_getstacksize(&a, &s->stack);
    // pthread_getattr_np may allocate memory for the attributes, which this releases.
    pthread_attr_destroy(&a);
  }
  sched_param p;
  pthread_getschedparam(pthread_self(), &s->policy, &p);
  s->ran = true;
}

TEST(ZoneThreads, RoundRobinOrInheritedWithAtLeastTheBoxsStack) {
  Seen rr, inherited;
  ASSERT_TRUE(start_zone_thread(nullptr, "test", ZoneSched::RoundRobin, ZONE_STACK, [&] { look(&rr); }));
  // Read before the next start, since it tells only about the latest one.
  bool fell_back = last_start_fell_back();
  // The thread writes into an object on this stack frame, so the test must not go on before the
  // thread has reported.
  ASSERT_TRUE(wait_until([&] { return rr.ran.load(); }));
  // Where real-time scheduling is refused the thread takes over the process's own policy, so the
  // test holds both with and without that right.
  EXPECT_EQ(rr.policy, fell_back ? sched_getscheduler(0) : SCHED_RR);
  EXPECT_GE(rr.stack, ZONE_STACK);
  ASSERT_TRUE(start_zone_thread(nullptr, "test", ZoneSched::Inherited, WEATHER_STACK, [&] { look(&inherited); }));
  ASSERT_TRUE(wait_until([&] { return inherited.ran.load(); }));
  EXPECT_EQ(inherited.policy, sched_getscheduler(0));
  EXPECT_GE(inherited.stack, WEATHER_STACK);
}

TEST(ZoneThreads, ARefusedRoundRobinFallsBackWithALine) {
  // In a child without the right to real-time scheduling.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none = {0, 0};
    // The limit alone is not enough: a process with CAP_SYS_NICE may ignore it, which is why the
    // capabilities are cleared below.
    setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface takes two 32-bit halves; with both zeroed, all the capability
    // sets become empty.
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capset, &hdr, data);
    std::atomic<bool> ran{false};
    std::fflush(stdout);
    bool ok = start_zone_thread(nullptr, "test", ZoneSched::RoundRobin, ZONE_STACK, [&] { ran = true; });
    bool fell = last_start_fell_back();
    // Waits at most 200 times 10 ms, about two seconds, for the thread to run.
    for (int i = 0; i < 200 && !ran; ++i) usleep(10000);
    // Ends the child without GoogleTest's own closing work. Status 0 needs all three: the start
    // succeeded, it fell back, and the thread ran.
    _exit(ok && fell && ran ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
