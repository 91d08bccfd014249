// The content command loop, one command at a time, in process: the zone
// tables, the states sent to the controller, the photo threads' exit
// handshake, the limits of the tables and every command code.
#include "showdeck_fixture.h"

#include "boxclock.h"
#include "boxtext.h"
#include "launcher.h"
#include "fonts.h"
#include "overlay_text.h"

#include <climits>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace showdeck_test;
using testing_box::wait_until;

namespace {

// Whether a process has a file open.
bool holds_open(pid_t pid, const std::string& path) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX];
    ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == path) found = true;
  }
  closedir(d);
  return found;
}

class CommandLoop : public ShowdeckTest {
 protected:
  std::vector<std::string> photos(int zone) {
    std::vector<std::string> out;
    for (photo_node* n = zone_item[zone].head; n != nullptr; n = n->next) out.push_back(n->file_name);
    return out;
  }

  uint32_t pixel(int x, int y) {
    uint32_t v;
    std::memcpy(&v, main_screen.fb + (size_t(y) * size_t(main_screen.width) + size_t(x)) * 4, 4);
    return v;
  }
  void fill_screen(uint32_t v) {
    for (int i = 0; i < main_screen.width * main_screen.height; ++i) std::memcpy(main_screen.fb + size_t(i) * 4, &v, 4);
  }

  // A foreign exit message on the photo-exit queue, as any other sender could
  // put it there.
  void send_foreign_exit(uint32_t key, uint32_t vp1, uint32_t vp2, const char* vp3) {
    mymsgbuf m;
    std::memset(&m, 0, sizeof m);
    m.msgtype = 1;
    m.KeyVal = key;
    m.vp1 = vp1;
    m.vp2 = vp2;
    boxtext::copy_text(m.vp3, vp3);
    ASSERT_EQ(boxq::send(qid_photoThread_send.load(), m), 0);
  }
};

TEST_F(CommandLoop, PlaybacksAreCountedForTheZoneThreads) {
  nv::set("STATUS", "try_to_play");
  Printed out;
  uint32_t before = playback_of_new_zone();  // a zone now: before any playback of this test
  run(command(CMD_CONTENT_DELETE));
  EXPECT_TRUE(scenario_being_set_up());
  uint32_t first = playback_of_new_zone();  // a zone of the scenario being set up
  EXPECT_EQ(first, before + 1);
  run(command(CMD_CONTENT_PLAY));
  EXPECT_FALSE(scenario_being_set_up());
  EXPECT_EQ(playback_of_new_zone(), first);  // a zone started while it plays
  EXPECT_FALSE(playback_over(first));
  EXPECT_TRUE(playback_over(before));
  // A chained scenario: its set-up ends the first playback at once.
  run(command(CMD_CONTENT_DELETE));
  EXPECT_TRUE(playback_over(first));
  uint32_t second = playback_of_new_zone();
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(playback_over(second));
  run(command(CMD_CONTENT_PLAY));
  EXPECT_FALSE(playback_over(second));
  run(command(CMD_BACKTO_MENU));
  EXPECT_TRUE(playback_over(second));
  EXPECT_FALSE(scenario_being_set_up());
}

TEST_F(CommandLoop, ScenarioBuildsZonesPlaysAndGoesBackToTheMenu) {
  MsgContentBuf start = command(CMD_CONTENT_START);
  start.x = 5;
  start.y = 90;
  Printed out;
  run(command(CMD_CONTENT_DELETE));
  run(start);
  run(media(0, 0, 640, 360, "/opt/Scenario/S/Zone0/a.jpg", 7));
  run(media(0, 0, 640, 360, "/opt/Scenario/S/Zone0/b.jpg", 99));  // same rectangle: the same zone
  run(media(1, 0, 640, 360, "/opt/Scenario/S/Zone1/c.jpg"));      // differs only in x: a new zone
  run(media(0, 400, 0, 100, "/opt/Scenario/S/Zone2/d.jpg"));      // width 0: not kept, still counted
  run(media(-1, 400, 10, 100, "/opt/Scenario/S/Zone2/e.jpg"));    // x -1: not kept
  run(command(CMD_CONTENT_END));
  EXPECT_EQ(Is_Rotate, 90);
  EXPECT_EQ(zone_number, 2);
  EXPECT_EQ(content_number, 5);
  EXPECT_EQ(photos(0), (std::vector<std::string>{"/opt/Scenario/S/Zone0/a.jpg", "/opt/Scenario/S/Zone0/b.jpg"}));
  EXPECT_EQ(photos(1), (std::vector<std::string>{"/opt/Scenario/S/Zone1/c.jpg"}));
  EXPECT_EQ(zone_item[0].interval, 7);  // the first item's interval
  EXPECT_EQ(zone_item[1].interval, 0);  // none given: DISPLAY_INTERVAL, "0" by factory
  EXPECT_EQ(photo_scheme_type.load(), 3);
  EXPECT_TRUE(states().empty());

  run(command(CMD_CONTENT_PLAY));
  EXPECT_EQ(states(), std::vector<uint32_t>{play_state});
  EXPECT_TRUE(nv::is("STATUS", "playing"));
  EXPECT_TRUE(nv::is("PHOTO_PLAYING", "YES"));
  EXPECT_EQ(photo_thread_count.load(), 2);
  EXPECT_EQ(main_screen.current_page, pages[PAGE_MAIN]);

  run(command(CMD_BACKTO_MENU));
  EXPECT_EQ(states(), std::vector<uint32_t>{menu_state});
  EXPECT_TRUE(nv::is("STATUS", "gotoMenu"));
  EXPECT_EQ(photo_thread_count.load(), 0);
  EXPECT_EQ(content_number, 0);
  EXPECT_EQ(zone_number, 2);  // only CMD_CONTENT_DELETE forgets the zones
  std::string log = out.text();
  EXPECT_NE(log.find("PHOTO_PLAYING END : 2"), std::string::npos) << log;
  EXPECT_NE(log.find("thread_playPhoto: zone 0 holds 2 photos"), std::string::npos) << log;
  EXPECT_NE(log.find("thread_playPhoto: zone 1 holds 1 photos"), std::string::npos) << log;
  EXPECT_NE(log.find("NOW STILL 0 PHOTO THREAD ALIVE"), std::string::npos) << log;
  // The settings menu is not built yet: the switch is refused, nothing breaks.
  EXPECT_NE(log.find("page slot 1 is not built"), std::string::npos) << log;

  run(command(CMD_CONTENT_DELETE));
  EXPECT_EQ(zone_number, 0);
  EXPECT_EQ(zone_item[0].head, nullptr);
  EXPECT_EQ(zone_item[1].width, 0);
}

TEST_F(CommandLoop, TablesTakeNoMoreThanTheyHold) {
  Printed out;
  for (int i = 0; i < MAX_PHOTO_ZONES + 1; ++i) run(media(i * 10, 0, 10, 10, "/opt/p.jpg"));
  EXPECT_EQ(zone_number, MAX_PHOTO_ZONES);
  EXPECT_EQ(content_number, MAX_PHOTO_ZONES + 1);
  // An existing zone still takes photos once the table is full.
  run(media(0, 0, 10, 10, "/opt/q.jpg"));
  EXPECT_EQ(photos(0), (std::vector<std::string>{"/opt/p.jpg", "/opt/q.jpg"}));

  for (int i = 0; i < MAX_TICKER_ZONES + 1; ++i) {
    MsgContentBuf m = command(CMD_Msg_Media_New);
    m.x = 100 + i;
    run(m);
  }
  EXPECT_EQ(ticker_content_number, MAX_TICKER_ZONES);
  EXPECT_EQ(New_Ticker_Contentbuf[2].x, 102);

  // A path of 51 characters fits its node; one of 52 is dropped, never cut.
  std::string fits = "/opt/" + std::string(46, 'a');
  std::string too_long = fits + "b";
  ASSERT_EQ(fits.size(), 51u);
  run(media(0, 0, 10, 10, fits.c_str()));
  run(media(0, 0, 10, 10, too_long.c_str()));
  std::vector<std::string> zone0 = photos(0);
  EXPECT_EQ(zone0.size(), 3u);
  EXPECT_EQ(zone0.back(), fits);

  std::string log = out.text();
  EXPECT_EQ(count_of(log, "a zone beyond the 20 photo zones"), 1u) << log;
  EXPECT_EQ(count_of(log, "a message zone beyond the 3 message zones is dropped"), 1u) << log;
  EXPECT_EQ(count_of(log, "longer than 51 characters; the photo is dropped"), 1u) << log;
}

TEST_F(CommandLoop, UnknownCodesPrintTheErrorAndTheLoopGoesOn) {
  for (uint32_t code : {17u, 18u, 19u, 20u, 37u, 43u, 1000u}) {
    Printed out;
    double t0 = boxclock::monotonic();
    run(command(code));
    EXPECT_GE(boxclock::monotonic() - t0, 0.9) << code;  // the 1 s pause
    EXPECT_EQ(out.text(), "ERROR CMD_TYPE  !!\ngetcontentBuffer.cmdtype = " + std::to_string(code) + "\n");
  }
  run(command(CMD_CONTENT_START));
  EXPECT_TRUE(states().empty());
}

TEST_F(CommandLoop, PlayClearsTheScreenUnlessALoneVideoFillsIt) {
  fill_screen(0xFF123456u);
  MsgContentBuf play = command(CMD_CONTENT_PLAY);
  play.x = 1280;
  play.y = 720;
  run(play);
  EXPECT_EQ(pixel(10, 10), 0xFF123456u);
  run(command(CMD_BACKTO_MENU));

  run(media(0, 0, 100, 100, "/opt/a.jpg"));
  fill_screen(0xFF123456u);
  run(play);
  EXPECT_EQ(pixel(10, 10), 0u);
  EXPECT_EQ(photo_thread_count.load(), 1);
  sent();

  // While playing (or powered off) a play command only reports play_state.
  run(play);
  EXPECT_EQ(states(), std::vector<uint32_t>{play_state});
  EXPECT_EQ(photo_thread_count.load(), 1);
  nv::set("STATUS", "PowerOff");
  run(play);
  EXPECT_EQ(states(), std::vector<uint32_t>{play_state});
}

TEST_F(CommandLoop, OnlyThisProcesssPhotoThreadsLowerTheCount) {
  run(media(0, 0, 100, 100, "/opt/a.jpg"));
  run(command(CMD_CONTENT_PLAY));
  ASSERT_EQ(photo_thread_count.load(), 1);
  // Exit messages of anyone else: a wrong key, a count of 5, another
  // process's tag, and a serial this loop never started.
  send_foreign_exit(3, 1, 1, "");
  send_foreign_exit(0, 5, 1, "");
  send_foreign_exit(0, 1, 1, "showdeck 1 0000000000000000");
  send_foreign_exit(0, 1, 999, "");
  Printed out;
  run(command(CMD_BACKTO_MENU));
  std::string log = out.text();
  EXPECT_EQ(photo_thread_count.load(), 0);
  EXPECT_EQ(count_of(log, "ERROR CMDTYPE from wait_photo_thread_all_stop"), 1u) << log;
  EXPECT_EQ(count_of(log, "not from a photo thread of this process is dropped"), 3u) << log;
  EXPECT_EQ(count_of(log, "NOW STILL 1 PHOTO THREAD ALIVE"), 4u) << log;
  EXPECT_EQ(count_of(log, "NOW STILL 0 PHOTO THREAD ALIVE"), 1u) << log;
}

TEST_F(CommandLoop, PlayAgainWhilePhotosStillRunCountsEveryThread) {
  run(media(0, 0, 100, 100, "/opt/a.jpg"));
  run(command(CMD_CONTENT_PLAY));
  nv::set("STATUS", "try_to_play");  // a schedule try during playback
  run(command(CMD_CONTENT_PLAY));
  EXPECT_EQ(photo_thread_count.load(), 2);
  // Forgetting the scenario waits for both threads before the lists go.
  run(command(CMD_CONTENT_DELETE));
  EXPECT_EQ(photo_thread_count.load(), 0);
  EXPECT_EQ(zone_number, 0);
}

TEST_F(CommandLoop, MessageBoxEndsThePhotoThreadsWhilePlaying) {
  run(media(0, 0, 100, 100, "/opt/a.jpg"));
  run(command(CMD_CONTENT_PLAY));
  MsgContentBuf box = command(CMD_CONTENT_PAUSE);
  box.x = 1;
  uint16_t text[128] = {};
  ConvAsciiToUniCode16(text, 128, "\n\n\n No Storage");
  std::memcpy(box.filename, text, sizeof text);
  Printed out;
  run(box);
  std::string log = out.text();
  EXPECT_EQ(photo_thread_count.load(), 0);
  EXPECT_TRUE(nv::is("ShowMSG", "NO"));
  EXPECT_NE(log.find("SHOW MSG BOX \n\n\n No Storage"), std::string::npos) << log;
  // The message box page is not built yet: its text is printed, the screen stays.
  EXPECT_NE(log.find("not shown:\n\n\n No Storage"), std::string::npos) << log;
  EXPECT_EQ(main_screen.current_page, pages[PAGE_MAIN]);
}

TEST_F(CommandLoop, VolumeStepsWhilePlaying) {
  // What entering the main page ran is not looked at.
  size_t base = calls("set_outports").size();
  auto outports = [&] {
    auto all = calls("set_outports");
    return std::vector<std::vector<std::string>>(all.begin() + long(base), all.end());
  };
  boxtext::copy_text(display_audio_volume, "3");
  run(command(CMD_VOL_UP));  // not playing: ignored
  EXPECT_STREQ(display_audio_volume, "3");
  EXPECT_TRUE(outports().empty());

  nv::set("STATUS", "playing");
  run(command(CMD_VOL_UP));
  run(command(CMD_VOL_UP));  // within 3 s of the last: only the time is renewed
  EXPECT_STREQ(display_audio_volume, "4");
  EXPECT_NE(read("/kyx/config.ini").find("DISPLAY_AUDIO_VOLUME=4\n"), std::string::npos);
  auto so = outports();
  ASSERT_EQ(so.size(), 2u);
  EXPECT_EQ(so[0], (std::vector<std::string>{"-keep_display_config", "-audio_engine", "0", "-Volume", "-11"}));
  EXPECT_EQ(so[1], (std::vector<std::string>{"-keep_display_config", "-audio_engine", "0", "-MutePCM", "0"}));
  EXPECT_EQ(calls("sync").size(), 3u);

  boxtext::copy_text(display_audio_volume, "9");
  boxclock::sleep_ms(3100);
  run(command(CMD_VOL_UP));  // at 9: nothing changes, nothing runs
  EXPECT_STREQ(display_audio_volume, "9");
  EXPECT_EQ(outports().size(), 2u);

  boxtext::copy_text(display_audio_volume, "0");
  run(command(CMD_VOL_DW));  // at 0: still the two commands and the save
  EXPECT_STREQ(display_audio_volume, "0");
  ASSERT_EQ(outports().size(), 4u);
  EXPECT_EQ(outports()[2].back(), "-48");

  run(command(CMD_VOL_MUTE));
  EXPECT_EQ(outports().back(),
            (std::vector<std::string>{"-keep_display_config", "-audio_engine", "0", "-MutePCM", "1"}));
}

TEST_F(CommandLoop, TickersFollowThePlaybackStateAndTheScenariosBand) {
  MsgContentBuf ticker = command(CMD_Msg_Media);
  ticker.speed = 4;
  ticker.x = 1;
  nv::set("STATUS", "gotoMenu");
  Printed out;
  run(ticker);  // speed 4 in the menus: ignored
  EXPECT_EQ(content_number, 0);

  MsgContentBuf zone = command(CMD_Msg_Media_New);
  zone.x = 10;
  zone.y = 620;
  zone.width = 1280;
  zone.height = 100;
  zone.transition = 2;
  zone.rss_txt_bgColor = 0xFF000000u;
  zone.rss_txt_fgColor = 0xFFFFFFFFu;
  run(zone);
  ticker.speed = 0;
  run(ticker);
  EXPECT_EQ(Ticker_Contentbuf.y, 620);
  EXPECT_EQ(Ticker_Contentbuf.width, 1280);
  EXPECT_EQ(Ticker_Contentbuf.transition, 2);
  EXPECT_EQ(Ticker_Contentbuf.rss_txt_fgColor, 0xFFFFFFFFu);
  EXPECT_EQ(content_number, 2);
  // The ticker is marked playing before its thread starts; in the menus the
  // thread renders its first text and ends at the stop test after it.
  EXPECT_TRUE(wait_until([] { return nv::is("TICKER_PLAYING", "NO"); }, 15000));
  std::string log = out.text();
  EXPECT_NE(log.find("Ticker:<widestrip Message_0.txt ffffffff ff000000 1280 100 0>"), std::string::npos) << log;
  EXPECT_EQ(log.find("Message_1.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("EXIT ticker thread"), std::string::npos) << log;
}

TEST_F(CommandLoop, RssAndWebReportsShareTheBand) {
  MsgContentBuf rss = command(CMD_Msg_Rss_Media);
  rss.x = 0;
  rss.y = 660;
  rss.width = 1280;
  rss.height = 60;
  rss.rss_txt_fgColor = 0xFF00FF00u;
  rss.rss_txt_bgColor = 0xFF203040u;
  Printed out;
  run(rss);
  EXPECT_EQ(ticker_y, 660);
  EXPECT_EQ(ticker_fgColor, 0xFF00FF00u);
  MsgContentBuf stay = command(CMD_Msg_Rss_WebReport_stay_count);
  stay.x = 5;
  stay.y = 5;
  stay.width = 50;
  stay.height = 50;
  nv::set("STATUS", "playing");
  run(stay);
  EXPECT_EQ(ticker_y, 660);  // the report took the band
  EXPECT_EQ(content_number, 2);
  EXPECT_EQ(rss_content_number, 1);
  EXPECT_TRUE(nv::is("REPORT_STATE_STAY", "NULL"));
  // The counter has no report server here: it shows "00" and stays until
  // it is told to end.
  EXPECT_TRUE(wait_until([&] { return pixel(1279, 719) == 0xFF203040u; }, 10000));
  EXPECT_TRUE(nv::is("WEB_REPORT_STAY_PLAYING", "YES"));
  nv::set("REPORT_STATE_STAY", "STOP_REPORT");
  EXPECT_TRUE(wait_until([] { return nv::is("WEB_REPORT_STAY_PLAYING", "NO"); }, 3000));
  nv::set("REPORT_STATE_STAY", "NULL");

  run(command(CMD_CLR_MSG_MEDIA));
  EXPECT_EQ(ticker_x + ticker_y + ticker_width + ticker_height, 0);
  EXPECT_TRUE(nv::is("TICKER_STATE", "NULL"));
  std::string log = out.text();
  EXPECT_NE(log.find("COPY ticker info ...."), std::string::npos) << log;
  EXPECT_NE(log.find("Web Report URL is /App/Counter_Signage_Tally.php"), std::string::npos) << log;
}

TEST_F(CommandLoop, StoppingATickerWritesThePipeAndStopsTheScrollers) {
  // Scrollers that play until they are stopped: the horizontal one ends on
  // the pipe, the vertical one only on its stop.
  ASSERT_EQ(atomicfile::write(root.path("/etc/standin.conf"), "SCROLL_PASS_MS=600000\n"), 0);
  pid_t horizontal = launcher::start({"play_gfx_13_Hori_Rss"});
  ASSERT_GT(horizontal, 0);
  ASSERT_GT(launcher::start({"play_gfx_12_Vertical"}), 0);
  // The horizontal scroller listens on the pipe before the ticker is stopped.
  ASSERT_TRUE(wait_until([&] { return holds_open(horizontal, root.path("/dev/HOriFifo")); }));
  nv::set("TICKER_PLAYING", "YES");
  // The ticker ends once both scrollers have.
  std::thread ender([] {
    wait_until([] {
      return !launcher::is_running("play_gfx_13_Hori_Rss") && !launcher::is_running("play_gfx_12_Vertical");
    });
    nv::set("TICKER_PLAYING", "NO");
  });
  run(command(CMD_CLR_MSG_MEDIA));
  ender.join();
  EXPECT_TRUE(nv::is("TICKER_STATE", "NULL"));
  EXPECT_FALSE(launcher::is_running("play_gfx_13_Hori_Rss"));
  EXPECT_FALSE(launcher::is_running("play_gfx_12_Vertical"));
  EXPECT_TRUE(wait_until([] { return !journal::of("play_gfx_13_Hori_Rss:stopped-by-fifo").empty(); }));
}

TEST_F(CommandLoop, ScheduleTryAndLockRelease) {
  nv::set("STATUS", "CHG_RES");
  Printed out;
  run(command(CMD_SCHEDULE_TRY));
  EXPECT_TRUE(sent().empty());
  nv::set("STATUS", "copyFilefromCMS");
  run(command(CMD_SCHEDULE_TRY));
  EXPECT_TRUE(sent().empty());
  nv::set("STATUS", "gotoMenu");
  run(command(CMD_SCHEDULE_TRY));
  std::vector<Message> m = sent();
  ASSERT_EQ(m.size(), 1u + 13u + 1u);  // DHCP item, 13 display items, the state
  EXPECT_EQ(m.front().item, uint32_t(CFG_DHCPC_LAN));
  EXPECT_EQ(m.back().state, uint32_t(Schedule_try));
  EXPECT_TRUE(nv::is("STATUS", "try_to_play"));

  run(command(CMD_LOCK_RELEASE));  // no server firmware waits: only the state
  EXPECT_TRUE(nv::is("STATUS", "Locking"));
  EXPECT_TRUE(sent().empty());

  run(command(CMD_CMS_FW_UPGRADE));
  EXPECT_TRUE(nv::is("CMS_FW_UPGRADE", "YES"));
  nv::set("STATUS", "playing");
  run(command(CMD_BACKTO_MENU));
  EXPECT_EQ(states(), (std::vector<uint32_t>{menu_state, lock_state}));
  EXPECT_TRUE(nv::is("STATUS", "copyFilefromCMS"));
  EXPECT_TRUE(nv::is("CMS_FW_UPGRADE", "NO"));
  run(command(CMD_LOCK_RELEASE));
  EXPECT_TRUE(nv::is("STATUS", "Locking"));
  // The server's firmware update is not built yet: it ends as a failed one.
  EXPECT_EQ(states(), std::vector<uint32_t>{menu_state});
  EXPECT_NE(out.text().find("Now Change Resolution STSTE"), std::string::npos);
  EXPECT_NE(out.text().find("Now CMS FW UPGARDE STSTE"), std::string::npos);
}

TEST_F(CommandLoop, PowerOffAndOn) {
  nv::set("STATUS", "playing");
  run(command(CMD_SET_POWER));
  EXPECT_EQ(states(), std::vector<uint32_t>{power_off_state});
  EXPECT_TRUE(nv::is("STATUS", "PowerOff"));
  EXPECT_EQ(calls("set_outports").back(), (std::vector<std::string>{"-audio_engine", "0", "-MutePCM", "1"}));
  boxtext::copy_text(display_audio_volume, "5");
  run(command(CMD_SET_POWER));
  EXPECT_EQ(states(), std::vector<uint32_t>{menu_state});
  EXPECT_TRUE(nv::is("STATUS", "gotoMenu"));
  EXPECT_EQ(calls("set_outports").back(),
            (std::vector<std::string>{"-keep_display_config", "-audio_engine", "0", "-Volume", "-4", "-MutePCM", "0"}));
}

TEST_F(CommandLoop, SettingsCommandsBoundTheirTexts) {
  // A page_name without its terminating byte.
  MsgContentBuf loc = command(CMD_BOX_LOCATION_CHANGE);
  std::memset(loc.page_name, 'L', sizeof loc.page_name);
  run(loc);
  EXPECT_EQ(std::strlen(box_location), sizeof box_location - 1);
  std::vector<Message> m = sent();
  ASSERT_EQ(m.size(), 13u);
  EXPECT_EQ(m[8].item, uint32_t(CFG_BOX_LOCATION));
  EXPECT_NE(read("/kyx/config.ini").find("BOX_LOCATION=LLLL"), std::string::npos);

  MsgContentBuf info = command(CMD_CMS_TXTINFO);
  std::memset(info.page_name, 'S', sizeof info.page_name);
  run(info);
  EXPECT_EQ(strnlen(cms_status_txt, sizeof cms_status_txt), sizeof cms_status_txt - 1);
  info = command(CMD_CMS_TXTINFO);
  boxtext::copy_text(info.page_name, "Online");
  run(info);
  EXPECT_STREQ(cms_status_txt, "Online");
}

TEST_F(CommandLoop, AnOutputModeIsSavedWithBothScriptsAndRebootsTheBox) {
  MsgContentBuf mode = command(CMD_HDMI_720p);
  boxtext::copy_text(mode.page_name, "HDMI");
  boxtext::copy_text(mode.filename, "720p");
  run(mode);
  EXPECT_STREQ(output_port_type, "HDMI");
  EXPECT_STREQ(output_resolution, "720p");
  EXPECT_NE(read("/kyx/config.ini").find("OUTPORT_RESOLUTION=720p\n"), std::string::npos);
  EXPECT_NE(read("/kyx/SDK/chg_resolution.sh").find("HDMI_720p59"), std::string::npos);
  EXPECT_NE(read("/kyx/SDK/init_display_params.sh").find("osd_resolution='1280x720'"), std::string::npos);
  EXPECT_EQ(calls("reboot").size(), 1u);
}

TEST_F(CommandLoop, TheOverlayIsDrawnAndClearedOnlyOnTheScreen) {
  font_init();
  fill_screen(0xFFFFFFFFu);
  MsgContentBuf add = command(CMD_ADD_OVERTXT);
  std::memset(add.page_name, 'T', sizeof add.page_name);  // no terminating byte
  add.x = 100;
  add.y = 100;
  add.width = 400;
  add.height = 60;
  run(add);
  // The 8-bit text is drawn as 16-bit units, in the overlay's colour, inside
  // its rectangle only.
  int ink = 0, outside = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      if (pixel(x, y) != 0xFFAAAA44u) continue;
      (x >= 100 && x < 500 && y >= 100 && y < 160 ? ink : outside)++;
    }
  EXPECT_GT(ink, 50);
  EXPECT_EQ(outside, 0);
  MsgContentBuf clr = command(CMD_CLR_OVERTXT);
  clr.x = 1200;
  clr.y = 700;
  clr.width = 200;
  clr.height = 200;
  run(clr);
  EXPECT_EQ(pixel(1200, 700), 0u);
  EXPECT_EQ(pixel(1279, 719), 0u);
  EXPECT_EQ(pixel(1199, 700), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(1200, 699), 0xFFFFFFFFu);
  clr.x = -50;
  clr.y = -50;
  clr.width = 60;
  clr.height = 60;
  run(clr);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(9, 9), 0u);
  EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);

  nv::unset("FontSize");
  EXPECT_EQ(overlay_text_size(), 42);  // the size of a 1280 x 720 screen
  nv::set("FontSize", "42");
  EXPECT_EQ(overlay_text_size(), 42);
}

TEST_F(CommandLoop, EveryOtherCodeIsHandled) {
  // Codes whose only effects are saved records and counters.
  MsgContentBuf bg = command(CMD_BG_Media);
  bg.x = 7;
  run(bg);
  EXPECT_EQ(BG_exist, 1);
  EXPECT_EQ(BG_ContentBuffer.x, 7);
  run(command(CMD_Weather_Media));
  run(command(CMD_Msg_Rss_Media_New));
  run(command(CMD_Media_Currency));
  MsgContentBuf csv = command(CMD_Media_CurrencyCSV);
  boxtext::copy_text(csv.filename, "/opt/rates.csv");
  run(csv);
  EXPECT_STREQ(CUCSV_ContentBuffer.filename, "/opt/rates.csv");
  EXPECT_EQ(weather_content_number, 1);
  EXPECT_EQ(rss_content_number, 1);
  EXPECT_EQ(currency_content_number, 2);
  EXPECT_EQ(content_number, 2);
  MsgContentBuf in = command(CMD_Msg_Rss_WebReport_in_count);
  run(in);
  EXPECT_EQ(content_number, 3);
  run(command(CMD_CONTENT_PLAY));  // the weather and currency threads start (and, not built yet, end)
  EXPECT_EQ(states(), std::vector<uint32_t>{play_state});
  EXPECT_TRUE(nv::is("STATUS", "playing"));
}

TEST_F(CommandLoop, FactorySettingsLockAndReboot) {
  run(command(CMD_LOAD_DEFAULT));
  EXPECT_EQ(states(), std::vector<uint32_t>{lock_state});
  EXPECT_NE(read("/kyx/config.ini").find("OUTPORT_RESOLUTION=1024x768\n"), std::string::npos);
  EXPECT_EQ(calls("reboot").size(), 1u);
}

TEST_F(CommandLoop, TheLoopReceivesFromTheContentQueue) {
  boxq::OpenResult q = boxq::open(QUEUE_CONTENT);
  ASSERT_GE(q.qid, 0);
  qid_content_recv = q.qid;
  MsgContentBuf start = command(CMD_CONTENT_START);
  start.y = 90;
  ASSERT_EQ(boxq::send(q.qid, start), 0);
  ASSERT_EQ(boxq::send(q.qid, command(CMD_CONTENT_PLAY)), 0);
  EXPECT_TRUE(content_loop_step());
  EXPECT_EQ(Is_Rotate, 90);
  EXPECT_TRUE(content_loop_step());
  EXPECT_TRUE(nv::is("STATUS", "playing"));
  EXPECT_EQ(states(), std::vector<uint32_t>{play_state});
  // A record of another length is dropped and the next one is taken.
  char shorter[100] = {};
  ASSERT_EQ(boxq::send_raw(q.qid, 1, shorter, sizeof shorter, false), 0);
  MsgContentBuf end = command(CMD_CONTENT_END);
  ASSERT_EQ(boxq::send(q.qid, end), 0);
  Printed out;
  EXPECT_TRUE(content_loop_step());
  EXPECT_NE(out.text().find("CMD_CONTENT_END"), std::string::npos) << out.text();
}

}  // namespace
