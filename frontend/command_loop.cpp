/*
 * Takes messages off a queue one at a time and carries each out on the calling thread:
 * recv_message repeats content_loop_step, which hands a message to execute_content_command, whose
 * switch picks the helper. Most media commands only fill the content buffers, the photo zone lists
 * and the counters; CMD_CONTENT_PLAY then turns that state into running zone threads. Threads are
 * asked to end through shared values such as STATUS, TICKER_STATE and ShowMSG, and photo threads
 * report their exit over a queue of their own, which is waited on before their lists are freed. A
 * playback number tells a zone whether its playback is over.
 */
#include "command_loop.h"

#include "firmware_update.h"
#include "menu_framework.h"
#include "overlay_text.h"
#include "process_helpers.h"
#include "settings_files.h"
#include "settings_items.h"
#include "showdeck_names.h"
#include "startup.h"
#include "system_files.h"
#include "zone_currency.h"
#include "zone_photo.h"
#include "zone_rss.h"
#include "zone_start.h"
#include "zone_ticker.h"
#include "zone_weather.h"
#include "zone_webreport.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"
#include "namedvalues.h"
#include "panelkit.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- globals --
MsgContentBuf getcontentBuffer;
MsgContentBuf Ticker_Contentbuf;
MsgContentBuf RSS_Contentbuf;
MsgContentBuf BG_ContentBuffer;
// 1 while BG_ContentBuffer holds a background that start_playback has to draw.
std::atomic<int> BG_exist{0};
MsgContentBuf Weather_Contentbuf;
MsgContentBuf CU_ContentBuffer;
MsgContentBuf CUCSV_ContentBuffer;
// Filled from index 0 by message_zone, so the first ticker_content_number entries are the valid
// ones. Entry 0 also lends its band to a single ticker text.
MsgContentBuf New_Ticker_Contentbuf[MAX_TICKER_ZONES];

// Counts photos, messages, RSS, web reports and weather alike, but neither backgrounds nor
// currency boards. It is therefore not a photo count, and a nonzero value does not mean that a
// photo zone exists.
std::atomic<int32_t> content_number{0};
std::atomic<int32_t> ticker_content_number{0};
std::atomic<int32_t> rss_content_number{0};
std::atomic<int32_t> weather_content_number{0};
std::atomic<int32_t> currency_content_number{0};
// Entries 0 to zone_number - 1 of zone_item are in use.
std::atomic<int32_t> zone_number{0};
// Mirrors the size of g_live_photo. It is written under g_photo_mu and is atomic so that the
// waiting loop can read it without the lock.
std::atomic<int32_t> photo_thread_count{0};
std::atomic<int32_t> Is_Rotate{0};

// The scrolling band shared by RSS tickers and web reports. A rectangle of four zeros means that
// no band is saved.
int32_t ticker_x = 0, ticker_y = 0, ticker_width = 0, ticker_height = 0;
uint32_t ticker_bgColor = 0, ticker_fgColor = 0;

// Each record owns a linked list of photos from head to cursor, the last node. reset_content_state
// frees the nodes.
zone_record zone_item[MAX_PHOTO_ZONES];
char cms_status_txt[256] = "Offline";

pthread_t play_tick, play_weather, play_Curr, play_report_in, play_report_stay;

std::atomic<int> qid_photoThread_send{-1};
std::atomic<int> qid_photoThread_recv{-1};

namespace {

// True from CMD_CONTENT_DELETE until the next CMD_CONTENT_PLAY, return to the menu or power
// command. A zone that starts meanwhile belongs to the playback still to come.
std::atomic<bool> g_setting_up{false};

// The playbacks started, and the last one that is over.
std::atomic<uint32_t> g_playbacks{0};
std::atomic<uint32_t> g_ended{0};

// Marks every playback started so far as over. Calling it twice does no harm, since it only copies
// the start counter.
void end_playback() { g_ended = g_playbacks.load(); }

// CUCSV_ContentBuffer is also cleared by the currency thread; each
// CMD_Media_CurrencyCSV stored gets the next number.
std::mutex g_currency_mu;
// Identifies the table now in CUCSV_ContentBuffer, so that a thread can clear the table it was
// given without wiping a newer one. Guarded by g_currency_mu.
uint32_t g_currency_serial = 0;

// ------------------------------------------------------------ pages ready --
std::mutex g_ready_mu;
std::condition_variable g_ready_cv;
// Goes from false to true once and is not taken back, so after start-up the wait below returns at
// once.
bool g_ready = false;

// Commands that draw or switch pages wait here until the pages exist.
void wait_pages_ready() {
  // Callers wait here before they take the screen guard. The pages run on the screen loop under
  // that same lock, so waiting with it held could keep them from ever becoming ready.
  std::unique_lock<std::mutex> lock(g_ready_mu);
  if (!g_ready) std::printf("the pages are not built yet: the command waits for them\n");
  g_ready_cv.wait(lock, [] { return g_ready; });
}

// ----------------------------------------------------------- photo threads --
// Each photo thread that this loop starts gets a serial number; its exit
// message carries the number and this process's tag, and only such a
// message of a thread still counted lowers the count. Anything else on the
// queue (a message of an earlier run of showdeck, or of any other sender)
// is dropped with a line.
std::mutex g_photo_mu;
// Serials of the started threads whose exit message has not been taken yet. A set rather than a
// plain counter, so that a repeated message cannot lower the count twice.
std::set<uint32_t> g_live_photo;
uint32_t g_next_serial = 0;
// Set as the first step of each photo thread, so that send_photo_thread_exit, called on that same
// thread, knows which serial to report. It stays 0 on other threads, and 0 is not a serial that is
// handed out.
thread_local uint32_t t_photo_serial = 0;

const std::string& process_tag() {
  // Built once, on first use, and then the same for the life of the process. The random token
  // tells this run apart from an earlier one that had the same process id.
  static const std::string tag = [] {
    uint64_t token = 0;
    // Without random bytes the token is made from the clock in nanoseconds, with the process id
    // mixed into the upper 32 bits.
    if (getrandom(&token, sizeof token, 0) != ssize_t(sizeof token))
      token = uint64_t(boxclock::monotonic() * 1e9) ^ (uint64_t(getpid()) << 32);
    char buf[64];
    // At most 9 + 10 + 1 + 16 = 36 characters. The tag also has to fit vp3 whole, because
    // take_photo_exit compares the complete string.
    std::snprintf(buf, sizeof buf, "showdeck %d %016llx", int(getpid()), static_cast<unsigned long long>(token));
    return std::string(buf);
  }();
  return tag;
}

// Registers the thread before starting it, so that even a thread that ends at once finds its
// serial counted when its exit message is read.
void start_photo_thread(int zone) {
  uint32_t serial;
  {
    std::lock_guard<std::mutex> lock(g_photo_mu);
    serial = ++g_next_serial;
    // Keeps 0 free when the counter wraps: after 4294967295 the increment gives 0, and the second
    // one gives 1.
    if (serial == 0) serial = ++g_next_serial;
    g_live_photo.insert(serial);
    photo_thread_count = int32_t(g_live_photo.size());
  }
  bool ok = start_zone_thread(nullptr, "thread_playPhoto", ZoneSched::Inherited, ZONE_STACK, [zone, serial] {
    t_photo_serial = serial;
    thread_playPhoto(zone);
  });
  // The serial is already counted and no exit message would ever come for it, so a later wait
  // would not end; the process exits instead.
  if (!ok) {
    std::perror("Thread create failed!\n");
    std::fflush(stdout);
    std::exit(1);
  }
}

// True (and the thread no longer counted) for an exit message of one of
// this loop's photo threads.
bool take_photo_exit(const mymsgbuf& m) {
  // vp3 comes from the queue and may lack a terminating zero, so it is compared through a copy
  // that is one byte longer.
  char tag[sizeof m.vp3 + 1];
  std::memcpy(tag, m.vp3, sizeof m.vp3);
  tag[sizeof m.vp3] = '\0';
  if (m.vp1 != 1 || process_tag() != tag) return false;
  std::lock_guard<std::mutex> lock(g_photo_mu);
  // erase gives 0 for a serial that was never handed out or whose exit was already taken; the
  // count then stays as it is.
  if (g_live_photo.erase(m.vp2) == 0) return false;
  photo_thread_count = int32_t(g_live_photo.size());
  return true;
}

// ------------------------------------------------------------------ helpers --
void clear_band() {
  ticker_x = ticker_y = ticker_width = ticker_height = 0;
  ticker_bgColor = ticker_fgColor = 0;
}

// Only the rectangle decides; the two colours are not looked at.
bool band_saved() { return ticker_x != 0 || ticker_y != 0 || ticker_width != 0 || ticker_height != 0; }

void take_band(MsgContentBuf* m) {
  m->x = ticker_x;
  m->y = ticker_y;
  m->width = ticker_width;
  m->height = ticker_height;
  m->rss_txt_bgColor = ticker_bgColor;
  m->rss_txt_fgColor = ticker_fgColor;
}

void save_band(const MsgContentBuf& m) {
  ticker_x = m.x;
  ticker_y = m.y;
  ticker_width = m.width;
  ticker_height = m.height;
  ticker_bgColor = m.rss_txt_bgColor;
  ticker_fgColor = m.rss_txt_fgColor;
}

const char* const kFourScrollers[] = {"play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss",
                                      "play_gfx_13_Hori_Rss_L"};

void stop_four_scrollers() {
  for (const char* s : kFourScrollers) OFF_RunningModules(s);
}

// The settings are the pages' as well, and the pages run on the screen
// loop, which holds the screen lock: the loop changes, saves and sends the
// settings under that lock too.
using SettingsGuard = sp_screen_guard;

void save_config_file() {
  // output_mode, volume_commands_and_save and box_location_change already hold this guard when
  // they call here, so the lock must let the same thread take it again.
  SettingsGuard settings;
  if (save_config("/kyx/config.ini") != 0) std::printf("SAVE config error\n");
}

// The zone threads, each with its own copy of its start record.
using TickerBody = void (*)(const MsgContentBuf&, const ticker::Scene&);

// A ticker thread also gets the scene (message zones, turn, background,
// language) as it is when the thread starts.
void start_ticker_thread(const char* what, TickerBody body, const MsgContentBuf& rec, ZoneSched sched) {
  TICKER_PLAYING.set(nv::YesNo::YES);  // before the thread runs, so the next command sees it
  // The lambda captures its own copies, so later commands may overwrite the global record while
  // the ticker runs.
  MsgContentBuf copy = rec;
  ticker::Scene scene = ticker_scene_now();
  // If the start fails, YES has to be taken back, because every loop that waits for the old ticker
  // runs until the value changes.
  if (!start_zone_thread(&play_tick, what, sched, ZONE_STACK, [body, copy, scene] { body(copy, scene); }))
    TICKER_PLAYING.set(nv::YesNo::NO);
}

// -------------------------------------------------------------- commands --
void forget_scenario() {
  // The order matters: the playback is marked over and STATUS changed so that the photo threads
  // end, then their exits are awaited, and only then does reset_content_state free the photo
  // lists.
  std::printf("CMD_DELETE\n");
  end_playback();
  g_setting_up = true;
  STATUS.set(FrontStatus::GotoMenu);
  wait_photo_thread_all_stop();
  reset_content_state();
}

// A photo zone is known by its exact rectangle: two photos sent for 0,0 640x480 share one list,
// while one for 0,0 640x481 opens a second zone. A photo that matches no zone is dropped when x or
// y is -1 or a side is 0.
void add_photo(const MsgContentBuf& c) {
  std::printf("CMD_Media  MSG content filename = %s\n", c.filename);
  size_t len = strnlen(c.filename, sizeof c.filename);
  // A path of exactly PHOTO_PATH_SIZE characters is refused too, since it would leave no room for
  // the ending zero.
  if (len >= PHOTO_PATH_SIZE) {
    std::printf("CMD_Media: the photo path is longer than %d characters; the photo is dropped\n",
                int(PHOTO_PATH_SIZE - 1));
  } else {
    zone_record* zone = nullptr;
    for (int i = 0; i < zone_number; ++i) {
      zone_record& z = zone_item[i];
      if (z.x == c.x && z.y == c.y && z.width == c.width && z.height == c.height) {
        zone = &z;
        break;
      }
    }
    bool opens = zone == nullptr && c.x != -1 && c.y != -1 && c.width != 0 && c.height != 0;
    if (opens && zone_number >= MAX_PHOTO_ZONES) {
      std::printf("CMD_Media: a zone beyond the %d photo zones (%d,%d %dx%d) is dropped\n", MAX_PHOTO_ZONES, c.x,
                  c.y, c.width, c.height);
    } else if (zone != nullptr || opens) {
      auto* node = new (std::nothrow) photo_node{};
      if (node == nullptr) {
        std::printf("CMD_Media: no memory for the photo; it is dropped\n");
      } else {
        // Only len characters are copied; the ending zero is there because photo_node{} starts out
        // zero-filled.
        std::memcpy(node->file_name, c.filename, len);
        if (zone != nullptr) {
          // Appends behind the cursor and moves it on, which keeps the order of arrival: after A,
          // B and C the head is still A, the links run A, B, C, and the cursor is C.
          node->next = zone->cursor->next;
          zone->cursor->next = node;
          zone->cursor = node;
        } else {
          zone_record& z = zone_item[zone_number];
          z.x = c.x;
          z.y = c.y;
          z.width = c.width;
          z.height = c.height;
          // The first photo sets the interval for the whole zone, and intervals of later photos
          // are not used. 0 selects the display_interval setting.
          z.interval = c.time_interval != 0 ? c.time_interval : boxtext::to_int(display_interval);
          z.head = z.cursor = node;
          // Raised last, when the record is complete, because it is the bound for every walk over
          // zone_item.
          ++zone_number;
        }
      }
    }
  }
  photo_scheme_type = c.transition;
  // Counts the command even when its photo was dropped above.
  ++content_number;
}

void start_playback(const MsgContentBuf& c) {
  std::printf("CMD_CONTENT_PLAY = %d\n", int(content_number));
  send_State_toIR(play_state);
  // Playback starts only from TryToPlay, set by CMD_SCHEDULE_TRY, or from GotoMenu, set by
  // CMD_CONTENT_DELETE among others. In any other state the command just ends the set-up phase.
  if (!STATUS.is(FrontStatus::TryToPlay) && !STATUS.is(FrontStatus::GotoMenu)) {
    g_setting_up = false;
    return;
  }
  wait_pages_ready();
  {
    sp_screen_guard guard;
    // The casts make negative positions count as off the screen: x = -1 becomes 4294967295, which
    // is beyond any width. With no counted items and such a position, the page is shown without
    // being cleaned first.
    bool lone_video = content_number == 0 && uint32_t(c.x) >= uint32_t(main_screen.width) &&
                      uint32_t(c.y) >= uint32_t(main_screen.height);
    if (!lone_video) sp_page_clean();
    adv_show_page(PAGE_MAIN);
  }
  // From here playback_over is true for zones of earlier playbacks. Zones that asked for their
  // number during set-up already hold this new value.
  ++g_playbacks;
  STATUS.set(FrontStatus::Playing);
  g_setting_up = false;
  if (BG_exist == 1) {
    const MsgContentBuf& bg = BG_ContentBuffer;
    {
      sp_screen_guard guard;
      sp_draw_BGimage(bg.filename, bg.x, bg.y, bg.width, bg.height, bg.time_interval, bg.speed, bg.direction,
                      bg.transition);
    }
    std::printf("BG X=%d Y=%d W=%d H=%d\n", bg.time_interval, bg.speed, bg.direction, bg.transition);
  }
  if (content_number != 0) {
    std::printf("\n..........playPhoto.............\n");
    if (photo_thread_count.load() > 0)
      std::printf("%d photo threads of the last playback still run; they are counted on\n",
                  int(photo_thread_count.load()));
    // Set even when content_number comes from messages or weather alone; the loop below then
    // starts no thread.
    PHOTO_PLAYING.set(nv::YesNo::YES);
    for (int i = 0; i < zone_number; ++i) start_photo_thread(i);
    std::printf("PHOTO_PLAYING END : %d\n", int(zone_number));
  }
  if (weather_content_number != 0) {
    // The thread gets copies of the zone and of the background, because the next scenario may
    // overwrite both globals while it still runs.
    MsgContentBuf copy = Weather_Contentbuf;
    WeatherScene scene;
    scene.background = BG_exist == 1;
    scene.background_zone = BG_ContentBuffer;
    scene.playback = playback_of_new_zone();
    start_zone_thread(&play_weather, "thread_playWeather2", ZoneSched::RoundRobin, WEATHER_STACK,
                      [copy, scene] { thread_playWeather2(copy, scene); });
  }
  std::printf("\n..........playTicker:%d.............\n", int(ticker_content_number));
  if (ticker_content_number != 0)
    start_ticker_thread("play_ticker_2", static_cast<TickerBody>(play_ticker_2), Ticker_Contentbuf,
                        ZoneSched::Inherited);
  if (currency_content_number != 0) {
    MsgContentBuf board = CU_ContentBuffer;
    // The table is fetched together with its serial, which the thread needs for
    // clear_currency_table_if.
    CurrencyTable table = currency_table_now();
    uint32_t playback = playback_of_new_zone();
    start_zone_thread(&play_Curr, "thread_currency", ZoneSched::Inherited, ZONE_STACK,
                      [board, table, playback] { thread_currency(board, table, playback); });
  }
  std::printf("CMD_CONTENT_PLAY_All\n");
}

void show_message_box(const MsgContentBuf& c) {
  std::printf("RECV CMD_CONTENT_PAUSE\n");
  if (STATUS.is(FrontStatus::Playing)) {
    ShowMSG.set(nv::YesNo::YES);  // the photo threads end on it
    wait_photo_thread_all_stop();
  }
  // Taken back once the old photo threads are gone, so that threads started later do not end on
  // it.
  ShowMSG.set(nv::YesNo::NO);
  uint16_t text[TEXT_UNITS] = {};
  // The field holds 16-bit units; copying them into a uint16_t array avoids reading a char buffer
  // through a misaligned pointer.
  std::memcpy(text, c.filename, sizeof text - sizeof text[0]);  // the last unit stays 0
  char line[TEXT_UNITS] = {};
  ConvUniCode16ToAscii(line, sizeof line, text);
  std::printf("\n\nSHOW MSG BOX %s\n", line);
  wait_pages_ready();
  show_MSGBox(c.x, c.y, c.width, c.height, text, c.x);
}

// Stops everything before the page is touched: STATUS changes first, then the photo and ticker
// threads are waited for, and only then is the screen cleaned and switched. The photo lists are
// left in place; reset_content_state releases them.
void back_to_menu() {
  std::printf("RECV CMD_BACKTO_MENU\n");
  weather_content_number = rss_content_number = ticker_content_number = currency_content_number = 0;
  content_number = 0;
  BG_exist = 0;
  clear_band();
  std::memset(&getcontentBuffer, 0, sizeof getcontentBuffer);
  send_State_toIR(menu_state);
  end_playback();
  g_setting_up = false;
  STATUS.set(FrontStatus::GotoMenu);  // every zone thread ends on it
  wait_photo_thread_all_stop();
  // Repeats the stop every 2 seconds until the ticker reports its end. The photo wait inside
  // returns at once when no thread is counted.
  while (TICKER_PLAYING.is(nv::YesNo::YES)) {
    std::printf("photo_playing  => %s\n", nv::get(PHOTO_PLAYING).c_str());
    std::printf("ticker playing => %s\n", nv::get(TICKER_PLAYING).c_str());
    stop_four_scrollers();
    boxclock::sleep_ms(2000);
    wait_photo_thread_all_stop();
  }
  wait_pages_ready();
  {
    sp_screen_guard guard;
    sp_page_clean();
    adv_switch_page(PAGE_UNIT);
  }
  // An upgrade announced by CMD_CMS_FW_UPGRADE takes effect only here, once playback has stopped.
  // The request is used up and STATUS becomes CopyFromServer, the state in which CMD_LOCK_RELEASE
  // starts the update.
  if (CMS_FW_UPGRADE.is(nv::YesNo::YES)) {
    send_State_toIR(lock_state);
    CMS_FW_UPGRADE.set(nv::YesNo::NO);
    STATUS.set(FrontStatus::CopyFromServer);
  }
}

void schedule_try() {
  std::printf("RECV CMD_SCHEDULE_TRY\n");
  if (STATUS.is(FrontStatus::CopyFromServer)) {
    std::printf("Now CMS FW UPGARDE STSTE\n");
  } else if (STATUS.is(FrontStatus::ChangingResolution)) {
    std::printf("Now Change Resolution STSTE\n");
  } else {
    // TryToPlay is what lets the CMD_CONTENT_PLAY that follows through. While firmware is being
    // copied or the resolution changes, the state must not be overwritten, so those two cases only
    // print a line.
    STATUS.set(FrontStatus::TryToPlay);
    Send_Network_Config();
    Send_Config();
    send_State_toIR(Schedule_try);
  }
}

void output_mode(const MsgContentBuf& c) {
  {
    // Held from the first copied text to the last script, so that the settings file and both
    // scripts describe the same mode even if a page wants to change a setting meanwhile. A failed
    // write prints a line and the reboot still follows.
    SettingsGuard settings;
    boxtext::copy_text(output_resolution, c.filename);
    boxtext::copy_text(output_port_type, c.page_name);
    save_config_file();
    if (save_chg_resolution_shell("/kyx/SDK/chg_resolution.sh") != 0)
      std::printf("write chg_resolution.sh REEOR~!!\n");
    if (save_restart_shell("/kyx/SDK/init_display_params.sh") != 0) std::printf("save_restart_shell ERROR\n");
  }
  Reboot_Box();  // the new mode takes effect at the next start-up
}

void print_rect(const MsgContentBuf& c) {
  std::printf("getcontentBuffer.x = %d\n", c.x);
  std::printf("getcontentBuffer.y = %d\n", c.y);
  std::printf("getcontentBuffer.width = %d\n", c.width);
  std::printf("getcontentBuffer.height = %d\n", c.height);
}

void add_overlay_text(const MsgContentBuf& c) {
  std::printf("RECV CMD_ADD_OVERTXT\n");
  print_rect(c);
  wait_pages_ready();
  sp_screen_guard guard;
  draw_overlay_text(c.page_name, sizeof c.page_name, c.x, c.y, c.width, c.height);
}

void clear_overlay_text(const MsgContentBuf& c) {
  std::printf("RECV CMD_CLR_OVERTXT\n");
  print_rect(c);
  wait_pages_ready();
  sp_screen_guard guard;
  clear_overlay_rect(c.x, c.y, c.width, c.height);
}

// Keeps the first key press from being measured against the start value 0 of the time below.
bool g_had_volume_up = false;
double g_last_volume_up = 0;

void volume_commands_and_save() {
  SettingsGuard settings;
  apply_volume();
  // Sends -MutePCM 0, the opposite of what CMD_VOL_MUTE sends, so a volume change also lifts a
  // mute.
  launcher::run({"set_outports", "-keep_display_config", "-audio_engine", "0", "-MutePCM", "0"});
  save_config_file();
  Sync_Storage();
}

void volume_up() {
  if (!STATUS.is(FrontStatus::Playing)) return;
  double now = boxclock::monotonic();
  bool held = g_had_volume_up && now - g_last_volume_up < 3.0;
  g_had_volume_up = true;
  // Stored for ignored presses too, so each one restarts the 3 seconds. With presses at 10, 12 and
  // 14 s only the first acts, and the next one to act comes at 17 s or later.
  g_last_volume_up = now;
  if (held) return;  // a held key does nothing until it has been released for 3 s
  {
    SettingsGuard settings;
    int v = audio_volume_index();
    // The index ends at 9: from 8 the level goes to 9, and at 9 the function leaves without
    // running the commands or saving.
    if (v > 8) {
      boxtext::copy_text(display_audio_volume, "9");
      return;
    }
    std::snprintf(display_audio_volume, sizeof display_audio_volume, "%d", v + 1);
  }
  volume_commands_and_save();
}

void volume_down() {
  if (!STATUS.is(FrontStatus::Playing)) return;
  {
    SettingsGuard settings;
    int v = audio_volume_index();
    // Index 1 goes to 0 and 0 stays 0. Unlike the upper end, the lower end still applies and saves
    // the setting, and presses are not filtered by time.
    if (v < 1) boxtext::copy_text(display_audio_volume, "0");
    else std::snprintf(display_audio_volume, sizeof display_audio_volume, "%d", v - 1);
  }
  volume_commands_and_save();
}

void lock_release() {
  std::printf("RECV CMD_LOCK_RELEASE\n");
  if (STATUS.is(FrontStatus::CopyFromServer)) {
    STATUS.set(FrontStatus::Locking);
    wait_pages_ready();
    UpdateFW_FromCMS();
  } else {
    STATUS.set(FrontStatus::Locking);
  }
}

void power() {
  std::printf("RECV CMD_SET_POWER\n");
  // One command serves both directions: in PowerOff it stops what is left, restores the output and
  // shows the menu page; in any other state it ends the playback and switches to PowerOff.
  if (STATUS.is(FrontStatus::PowerOff)) {
    std::printf("start to open set outport\n");
    weather_content_number = ticker_content_number = rss_content_number = content_number = 0;
    send_State_toIR(menu_state);
    end_playback();
    g_setting_up = false;
    STATUS.set(FrontStatus::GotoMenu);
    wait_photo_thread_all_stop();
    while (TICKER_PLAYING.is(nv::YesNo::YES)) {
      std::printf("ticker playing => %s\n", nv::get(TICKER_PLAYING).c_str());
      stop_four_scrollers();
      boxclock::sleep_ms(2000);
    }
    wait_pages_ready();
    {
      sp_screen_guard guard;
      sp_page_clean();
    }
    launcher::run_script("/kyx/SDK/chg_resolution.sh");
    {
      sp_screen_guard guard;
      sp_page_clean();
      adv_switch_page(PAGE_UNIT);
    }
    launcher::run({"set_outports", "-keep_display_config", "-audio_engine", "0", "-Volume",
                   audio_volume[audio_volume_index()], "-MutePCM", "0"});
  } else {
    std::printf("start to close set outport\n");
    send_State_toIR(power_off_state);
    end_playback();
    g_setting_up = false;
    STATUS.set(FrontStatus::PowerOff);
    launcher::run({"set_outports", "-audio_engine", "0", "-MutePCM", "1"});
    wait_pages_ready();
    sp_screen_guard guard;
    sp_page_clean();
  }
}

void box_location_change(const MsgContentBuf& c) {
  std::printf("RECV CMD_BOX_LOCATION_CHANGE\n");
  {
    SettingsGuard settings;
    boxtext::copy_text(box_location, c.page_name);
    save_config_file();
  }
  Sync_Storage();
  // The lock is free while Sync_Storage runs, so the screen loop is not held up by it, and is
  // taken again for sending the settings.
  SettingsGuard settings;
  Send_Config();
}

// A ticker-like command with speed 4 may only start while playback runs.
bool only_while_playing(const MsgContentBuf& c) {
  // True means that the caller must refuse the command. A STATUS that has not been set yet does
  // not refuse it.
  return c.speed == 4 && nv::is_set(STATUS) && !STATUS.is(FrontStatus::Playing);
}

void single_ticker() {
  std::printf("RECV CMD_Msg_Media\n");
  if (only_while_playing(Ticker_Contentbuf)) return;
  if (TICKER_PLAYING.is(nv::YesNo::YES)) {
    stop_running_ticker();
    // stop_running_ticker leaves StopTicker behind; without this reset the new ticker would start
    // with the stop request still standing.
    TICKER_STATE.set(TickerState::Null);
  }
  ++content_number;
  // Speed 4 only marks the command for the check above; the ticker itself is given 0.
  if (Ticker_Contentbuf.speed == 4) Ticker_Contentbuf.speed = 0;
  // The first message zone wins over the RSS record. Without either, the text keeps the position
  // and colours it came with.
  const MsgContentBuf* band = nullptr;
  if (ticker_content_number >= 1) band = &New_Ticker_Contentbuf[0];
  else if (rss_content_number > 0) band = &RSS_Contentbuf;
  if (band != nullptr) {
    // A text from the management server scrolls in the scenario's band.
    Ticker_Contentbuf.x = band->x;
    Ticker_Contentbuf.y = band->y;
    Ticker_Contentbuf.width = band->width;
    Ticker_Contentbuf.height = band->height;
    Ticker_Contentbuf.transition = band->transition;
    Ticker_Contentbuf.rss_txt_bgColor = band->rss_txt_bgColor;
    Ticker_Contentbuf.rss_txt_fgColor = band->rss_txt_fgColor;
  }
  start_ticker_thread("play_ticker", static_cast<TickerBody>(play_ticker), Ticker_Contentbuf, ZoneSched::RoundRobin);
}

void rss_ticker() {
  std::printf("RECV CMD_Msg_Rss_Media\n");
  if (only_while_playing(RSS_Contentbuf)) return;
  if (TICKER_PLAYING.is(nv::YesNo::YES)) {
    TICKER_STATE.set(TickerState::StopTicker);
    while (TICKER_PLAYING.is(nv::YesNo::YES)) {
      std::printf("WAIT OLD TICKER STOP\n!!\n");
      boxclock::sleep_ms(1000);
    }
    TICKER_STATE.set(TickerState::Null);
  }
  // The first RSS record fixes the band and later ones are moved into it: after one at 0,680
  // 1280x40, a record for 0,0 800x60 is also shown at 0,680 1280x40. CMD_CLR_MSG_MEDIA and
  // CMD_BACKTO_MENU forget the band.
  if (!band_saved()) {
    save_band(RSS_Contentbuf);
    std::printf("COPY ticker info ....\n");
  } else {
    take_band(&RSS_Contentbuf);
    std::printf("Use old ticker info instead.... ....\n");
  }
  ++content_number;
  ++rss_content_number;
  if (RSS_Contentbuf.speed == 4) RSS_Contentbuf.speed = 0;
  start_ticker_thread("play_ticker_rss", static_cast<TickerBody>(play_ticker_rss), RSS_Contentbuf,
                      ZoneSched::RoundRobin);
}

void web_report(const MsgContentBuf& in, bool stay) {
  std::printf(stay ? "RECV CMD_Msg_Rss_WebReport_stay_count\n" : "RECV CMD_Msg_Rss_WebReport_in_count\n");
  if (in.speed == 4 && !STATUS.is(FrontStatus::Playing)) return;
  if (stay) {
    if (WEB_REPORT_STAY_PLAYING.is(nv::YesNo::YES)) {
      // Only a stay report is stopped and awaited before its successor starts; an in-count report
      // starts without this step.
      REPORT_STATE_STAY.set(ReportState::StopReport);
      while (WEB_REPORT_STAY_PLAYING.is(nv::YesNo::YES)) {
        std::printf("WAIT WEB REPORT STOP\n!!\n");
        boxclock::sleep_ms(1000);
      }
    }
    REPORT_STATE_STAY.set(ReportState::Null);
  }
  MsgContentBuf copy = in;  // the thread's own record: the receive buffer is reused at once
  if (band_saved()) take_band(&copy);
  // With a saved band this writes the same values back; without one, the report's own rectangle
  // and colours become the band for later tickers.
  save_band(copy);
  ++content_number;
  if (!stay) {
    if (copy.speed == 4) copy.speed = 0;
    start_zone_thread(&play_report_in, "play_report_in_rss", ZoneSched::RoundRobin, ZONE_STACK,
                      [copy] { play_report_in_rss(copy); });
  } else {
    // Set before the thread exists, so that the next stay command sees it and waits, and undone if
    // the start fails.
    WEB_REPORT_STAY_PLAYING.set(nv::YesNo::YES);
    uint32_t playback = playback_of_new_zone();
    if (!start_zone_thread(&play_report_stay, "play_report_stay_rss", ZoneSched::RoundRobin, ZONE_STACK,
                           [copy, playback] { play_report_stay_rss(copy, playback); }))
      WEB_REPORT_STAY_PLAYING.set(nv::YesNo::NO);
  }
}

void clear_ticker_media() {
  std::printf("RECV CMD_CLR_MSG_MEDIA\n");
  if (TICKER_PLAYING.is(nv::YesNo::YES)) stop_running_ticker();
  TICKER_STATE.set(TickerState::Null);
  clear_band();
}

void message_zone(const MsgContentBuf& c) {
  // Zones are only collected here; the ticker starts with CMD_CONTENT_PLAY. A zone beyond the
  // limit is not stored but still raises content_number.
  if (ticker_content_number >= MAX_TICKER_ZONES) {
    std::printf("CMD_Msg_Media_New: a message zone beyond the %d message zones is dropped\n", MAX_TICKER_ZONES);
  } else {
    New_Ticker_Contentbuf[ticker_content_number] = c;
    ++ticker_content_number;
  }
  ++content_number;
}

void unknown(uint32_t code) {
  std::printf("ERROR CMD_TYPE  !!\n");
  std::printf("getcontentBuffer.cmdtype = %d\n", int(code));
  boxclock::sleep_ms(1000);
}

}  // namespace

// --------------------------------------------------------------- the loop --
void content_loop_pages_ready() {
  {
    // The flag changes under the mutex, so a command that has just tested it and is about to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(g_ready_mu);
    g_ready = true;
  }
  g_ready_cv.notify_all();
}

// Has to be called on the photo thread that is ending, because the serial it sends is
// thread-local. After a failed send the thread remains counted.
int send_photo_thread_exit() {
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = 0;
  m.vp1 = 1;  // one thread has ended
  m.vp2 = t_photo_serial;
  boxtext::copy_text(m.vp3, process_tag().c_str());
  return boxq::send(qid_photoThread_send.load(), m) == 0 ? 0 : -1;
}

// The only place where exits are taken off the count. It has no time limit, so the caller must
// first set the value that makes the photo threads end. With no thread counted it returns without
// touching the queue.
int wait_photo_thread_all_stop() {
  while (photo_thread_count.load() > 0) {
    mymsgbuf m;
    boxq::RecvResult r = boxq::recv(qid_photoThread_recv.load(), &m, true, "wait_photo_thread_all_stop");
    if (r == boxq::RecvResult::NoMessage) {
      boxclock::sleep_s(0.0005);
      continue;
    }
    if (r == boxq::RecvResult::Error) {
      boxclock::sleep_ms(5);
      continue;
    }
    // Foreign messages are taken off the queue and reported, but the count changes only through
    // take_photo_exit.
    if (m.KeyVal != 0) {
      std::printf("ERROR CMDTYPE from wait_photo_thread_all_stop \n");
    } else if (!take_photo_exit(m)) {
      std::printf("wait_photo_thread_all_stop: an exit message not from a photo thread of this process is dropped\n");
    }
    std::printf("\nNOW STILL %d PHOTO THREAD ALIVE\n", int(photo_thread_count.load()));
  }
  std::printf("wait_photo_thread_all_stop return 1 \n");
  return 1;
}

bool scenario_being_set_up() { return g_setting_up.load(); }

// With 4 playbacks started, a zone created during set-up gets 5, the number the coming
// CMD_CONTENT_PLAY will assign; one created while playback 4 runs gets 4.
uint32_t playback_of_new_zone() { return g_playbacks.load() + (g_setting_up.load() ? 1 : 0); }

// With 5 started and 4 ended, playback 4 is over and 5 is not; after end_playback 5 is over as
// well, while 6, still being set up, is not. The test n > 0 keeps a zone from before the first
// playback from counting as over at once, since g_ended also starts at 0.
bool playback_over(uint32_t n) { return g_playbacks.load() > n || (n > 0 && g_ended.load() >= n); }

void clear_currency_table_if(uint32_t serial) {
  std::lock_guard<std::mutex> lock(g_currency_mu);
  // A thread that was given table 3 must not wipe table 4 that arrived meanwhile; the serials then
  // differ and nothing is cleared.
  if (g_currency_serial == serial) std::memset(&CUCSV_ContentBuffer, 0, sizeof CUCSV_ContentBuffer);
}

CurrencyTable currency_table_now() {
  std::lock_guard<std::mutex> lock(g_currency_mu);
  return CurrencyTable{CUCSV_ContentBuffer, g_currency_serial};
}

void stop_running_ticker() {
  std::string fifo = box::path("/dev/HOriFifo");
  // On Linux, opening a FIFO for reading and writing does not wait for another end, and O_NONBLOCK
  // keeps a full FIFO from blocking the write. O_NOFOLLOW makes the open fail when the name is a
  // symbolic link.
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    // Checks the opened descriptor rather than the name, so the byte goes to exactly the object
    // that was tested.
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      ssize_t w = write(fd, "1", 1);  // the horizontal scroller ends on it
      (void)w;
    } else {
      std::printf("/dev/HOriFifo is not a FIFO; nothing written\n");
    }
    close(fd);
  }
  // The request stays set when the function returns; each caller puts TICKER_STATE back to Null.
  TICKER_STATE.set(TickerState::StopTicker);
  while (TICKER_PLAYING.is(nv::YesNo::YES)) {
    std::printf("WAIT OLD TICKER STOP\n!!\n");
    stop_four_scrollers();
    OFF_RunningModules("play_gfx_13_Hori_Rss_Multi");
    boxclock::sleep_ms(1000);
  }
}

// Call it only after wait_photo_thread_all_stop, since the nodes are deleted without a lock.
// Clearing each record also drops its head and cursor, so no pointer to a freed node remains.
void reset_content_state() {
  for (int i = 0; i < zone_number && i < MAX_PHOTO_ZONES; ++i) {
    for (photo_node* n = zone_item[i].head; n != nullptr;) {
      photo_node* next = n->next;
      delete n;
      n = next;
    }
    std::memset(&zone_item[i], 0, sizeof zone_item[i]);
  }
  Is_Rotate = 0;
  rss_content_number = weather_content_number = currency_content_number = 0;
  // zone_number is the bound of the loop above, so it may only go to 0 after the lists are freed.
  zone_number = content_number = ticker_content_number = 0;
  std::memset(&Weather_Contentbuf, 0, sizeof Weather_Contentbuf);
}

void execute_content_command(const MsgContentBuf& in) {
  getcontentBuffer = in;
  // The helpers get a reference to this global, which is cleared at the end of the command;
  // whatever has to outlive the command must be copied.
  MsgContentBuf& c = getcontentBuffer;
  // Texts from the queue are ended inside their fields; the message box's
  // text is 16-bit units and ends with a 0 unit.
  c.page_name[sizeof c.page_name - 1] = '\0';
  if (c.cmdtype == CMD_CONTENT_PAUSE) {
    c.filename[sizeof c.filename - 2] = '\0';
    c.filename[sizeof c.filename - 1] = '\0';
  } else {
    c.filename[sizeof c.filename - 1] = '\0';
  }

  switch (c.cmdtype) {
    case CMD_CONTENT_START:
      std::printf("CMD_CONTENT_START\n");
      // For this command y carries the rotation, not a position.
      Is_Rotate = c.y;
      break;
    case CMD_CONTENT_END: std::printf("CMD_CONTENT_END\n"); break;
    case CMD_CONTENT_DELETE: forget_scenario(); break;
    case CMD_Media: add_photo(c); break;
    case CMD_Msg_Media:
      Ticker_Contentbuf = c;
      single_ticker();
      break;
    case CMD_CONTENT_PLAY: start_playback(c); break;
    case CMD_CONTENT_PAUSE: show_message_box(c); break;
    case CMD_BACKTO_MENU: back_to_menu(); break;
    case CMD_SCHEDULE_TRY: schedule_try(); break;
    // All eight modes are handled alike, since the resolution and port texts come in the message
    // itself and the code is not passed on.
    case CMD_VGA_640_480:
    case CMD_VGA_1024_768:
    case CMD_VGA_1280_768:
    case CMD_VGA_1366_768:
    case CMD_HDMI_480p:
    case CMD_HDMI_720p:
    case CMD_HDMI_1080i:
    case CMD_HDMI_1080p: output_mode(c); break;
    case CMD_ADD_OVERTXT: add_overlay_text(c); break;
    case CMD_CLR_OVERTXT: clear_overlay_text(c); break;
    case CMD_VOL_UP: volume_up(); break;
    case CMD_VOL_DW: volume_down(); break;
    case CMD_VOL_MUTE:
      launcher::run({"set_outports", "-keep_display_config", "-audio_engine", "0", "-MutePCM", "1"});
      break;
    case CMD_LOCK_RELEASE: lock_release(); break;
    case CMD_SET_POWER: power(); break;
    case CMD_CMS_TXTINFO: {
      SettingsGuard settings;
      boxtext::copy_text(cms_status_txt, c.page_name);
      break;
    }
    case CMD_CMS_FW_UPGRADE:
      std::printf("RECV CMD_CMS_FW_UPGRADE\n");
      // Only noted here; back_to_menu acts on it.
      CMS_FW_UPGRADE.set(nv::YesNo::YES);
      break;
    case CMD_LOAD_DEFAULT:
      std::printf("RECV CMD_LOAD_DEFAULT\n");
      send_State_toIR(lock_state);
      load_default_config();  // rewrites the scripts and reboots
      break;
    case CMD_BOX_LOCATION_CHANGE: box_location_change(c); break;
    case CMD_CLR_MSG_MEDIA: clear_ticker_media(); break;
    case CMD_BG_Media:
      BG_ContentBuffer = c;
      BG_exist = 1;
      break;
    case CMD_Msg_Rss_Media:
      RSS_Contentbuf = c;
      rss_ticker();
      break;
    case CMD_Msg_Rss_WebReport_in_count: web_report(c, false); break;
    case CMD_Msg_Rss_WebReport_stay_count: web_report(c, true); break;
    case CMD_Weather_Media:
      std::printf("RECV CMD_Weather_Media\n");
      Weather_Contentbuf = c;
      ++weather_content_number;
      ++content_number;
      break;
    case CMD_Msg_Media_New: message_zone(c); break;
    // Raises the counters without storing the record.
    case CMD_Msg_Rss_Media_New:
      ++rss_content_number;
      ++content_number;
      break;
    case CMD_Media_Currency:
      CU_ContentBuffer = c;
      ++currency_content_number;
      std::printf("CMD_Media_Currency\n");
      break;
    case CMD_Media_CurrencyCSV:
      {
        // The table and its serial change under one lock, so currency_table_now cannot pair a new
        // table with an old number.
        std::lock_guard<std::mutex> lock(g_currency_mu);
        CUCSV_ContentBuffer = c;
        ++g_currency_serial;
      }
      ++currency_content_number;
      std::printf("CMD_Media_CurrencyCSV filename = %s\n", c.filename);
      break;
    default:  // 17, 18, 19, 20, 37 and every code above 42
      unknown(c.cmdtype);
      break;
  }
  std::memset(&getcontentBuffer, 0, sizeof getcontentBuffer);
}

bool content_loop_step() {
  MsgContentBuf m;
  boxq::RecvResult r = boxq::recv(qid_content_recv.load(), &m, false, "recv_message");
  if (r != boxq::RecvResult::Got) {
    std::perror("msgrcv error from recv_message!\n");
    std::perror("MSG QUEUE EMPTY\n");
    // A short pause, so that a receive that keeps failing does not spin.
    boxclock::sleep_ms(5);
    return false;
  }
  // Runs to its end before the next message is received, so a helper that waits for threads or
  // pages holds up all later commands.
  execute_content_command(m);
  return true;
}

// Has the signature of a pthread start routine and does not return; a failed step is simply
// followed by the next one.
void* recv_message(void*) {
  for (;;) content_loop_step();
  return nullptr;
}
