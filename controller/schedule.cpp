#include "schedule.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"
#include "namedvalues.h"
#include "procs.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"
#include "stagehand_names.h"
#include "statemachine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// ------------------------------------------------------ process-wide values --
int open_day[SCHEDULE_DAYS];
int open_select_day[SCHEDULE_DAYS];
PowerOnOff power_onoff[SCHEDULE_RECORDS];
int sch_end_hr = 0;
int sch_end_min = 0;
int next_start = 0;
int next_end = 0;
char next_log_name[SCHEDULE_NAME_LEN];
char next_avi_log[SCHEDULE_NAME_LEN];
int next_avi_log_start = 0;
int next_avi_log_end = 0;

std::recursive_mutex& schedule_lock() {
  static std::recursive_mutex m;
  return m;
}

namespace {

const char kScheduleDir[] = "/opt/Schedule";
const char kScenarioDir[] = "/opt/Scenario";
const char kScenarioFile[] = "mv210.xml";
const char kLoopVideoName[] = "Loop_Video";

// The schedule files have short lines (127 characters on the box); a longer
// one, as a damaged card may hold, is cut here so that it never fills the
// box's memory.
constexpr size_t kLineLimit = 4096;

// One line of a text file, without its line feed and cut to kLineLimit
// characters (the rest of the line is passed over). False at the end.
bool read_line(FILE* f, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line->size() < kLineLimit) line->push_back(char(c));
  }
  return any;
}

bool readable(const char* box_dir) { return access(box::path(box_dir).c_str(), R_OK) == 0; }

void clear_next_record() {
  next_start = 0;
  next_end = 0;
  std::memset(next_log_name, 0, sizeof next_log_name);
}

// One record of a schedule log: "HHMM HHMM name" in fixed columns.
struct LogRecord {
  int start = 0;
  int end = 0;
  std::string name;
  std::string start_text, end_text;
};

bool four_digits(const std::string& s, size_t at, int* out) {
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// False (with the reason) for a line too short for its columns or with a
// time that is not four digits.
bool parse_record(const std::string& line, LogRecord* rec, const char** why) {
  rec->start_text = line.substr(0, 4);
  rec->end_text = line.size() > 5 ? line.substr(5, 4) : std::string();
  if (line.size() < 11) {
    *why = "too short for its columns";
    return false;
  }
  if (!four_digits(line, 0, &rec->start) || !four_digits(line, 5, &rec->end)) {
    *why = "times are not HHMM digits";
    return false;
  }
  size_t stop = line.find_first_of("\t\n\r ", 10);
  rec->name = line.substr(10, stop == std::string::npos ? std::string::npos : stop - 10);
  if (rec->name.empty()) {
    *why = "no name";
    return false;
  }
  if (rec->name.size() >= size_t(SCHEDULE_NAME_LEN)) rec->name.resize(SCHEDULE_NAME_LEN - 1);
  return true;
}

void copy_name(char* out, const std::string& name) {
  std::memset(out, 0, SCHEDULE_NAME_LEN);
  std::memcpy(out, name.data(), std::min(name.size(), size_t(SCHEDULE_NAME_LEN - 1)));
}

}  // namespace

bool schedule_name_is_plain(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
         std::strstr(name, "..") == nullptr;
}

// ------------------------------------------------------------ PowerSet.txt --
int parse_powerset(int* days, int* selects, PowerOnOff* power, const char* path) {
  std::printf("Open %s to parse shcedule.....\n", path);
  std::memset(days, 0, sizeof(int) * SCHEDULE_DAYS);
  std::memset(selects, 0, sizeof(int) * SCHEDULE_DAYS);
  std::memset(power, 0, sizeof(PowerOnOff) * SCHEDULE_RECORDS);
  FILE* f = std::fopen(box::path(path).c_str(), "re");
  if (f == nullptr) {
    std::printf("open %s fail on parse_powerset.....\n", path);
    return -1;
  }
  std::string line;
  int count = 0, dropped = 0;
  for (int line_no = 1; line_no <= 13 && read_line(f, &line); ++line_no) {
    // Fields separated by ";"; a field's value is its leading number.
    std::vector<int> fields;
    size_t pos = 0;
    for (;;) {
      size_t semi = line.find(';', pos);
      std::string field = line.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      fields.push_back(boxtext::to_int(field.c_str()));
      if (semi == std::string::npos) break;
      pos = semi + 1;
    }
    if (line_no == 1) {
      // Power-on and power-off of schedule 1, then 2, then 3.
      for (size_t i = 0; i < fields.size() && i < size_t(2 * SCHEDULE_RECORDS); ++i) {
        PowerOnOff& p = power[i / 2];
        if (i % 2 == 0) {
          p.on_hr = fields[i] / 100;
          p.on_min = fields[i] % 100;
        } else {
          p.off_hr = fields[i] / 100;
          p.off_min = fields[i] % 100;
        }
      }
      continue;
    }
    int month = line_no - 1;
    for (size_t j = 0; j < fields.size(); ++j) {
      int v = fields[j];
      if (v == 0 || (v >= 28 && v <= 31)) continue;  // no entry (0, or the month's length)
      if (count >= SCHEDULE_DAYS) {
        ++dropped;
        continue;
      }
      days[count] = month * 100 + int(j);
      selects[count] = v;
      ++count;
    }
  }
  std::fclose(f);
  if (dropped > 0)
    std::printf("%s: %d calendar entries past the %d days of a year dropped\n", path, dropped, SCHEDULE_DAYS);
  return 1;
}

// ------------------------------------------------------------ schedule logs --
int Check_schedule_Log(int hour, int minute, const char* log_path, int* end_hr, int* end_min,
                       char* name_out) {
  std::lock_guard<std::recursive_mutex> l(schedule_lock());
  const int t = hour * 100 + minute;
  FILE* f = std::fopen(box::path(log_path).c_str(), "re");
  if (f == nullptr) return -1;
  std::string line;
  if (!read_line(f, &line)) {
    std::fclose(f);
    return -2;
  }
  const int records = boxtext::to_int(line.c_str());
  int result = -1;
  for (int i = 0; i < records && read_line(f, &line); ++i) {
    LogRecord rec;
    const char* why = "";
    bool ok = parse_record(line, &rec, &why);
    std::printf("log start is %s , log end is %s\n", rec.start_text.c_str(), rec.end_text.c_str());
    std::printf("Hrs is is %d, log Mins is %d\n", hour, minute);
    if (!ok) {
      std::printf("%s: record %d skipped: %s\n", log_path, i + 1, why);
      clear_next_record();
      continue;
    }
    if (!(rec.start <= t && t < rec.end)) {
      clear_next_record();
      continue;
    }
    // This record covers the time.
    if (rec.name.find("NULL") != std::string::npos) break;
    if (!schedule_name_is_plain(rec.name.c_str())) {
      std::printf("%s: record %d names [%s], which is no folder name\n", log_path, i + 1, rec.name.c_str());
      break;
    }
    copy_name(name_out, rec.name);
    *end_hr = rec.end / 100;
    *end_min = rec.end % 100;
    if (rec.name == kLoopVideoName)
      std::printf("%s/%s has been selected ... & leaved on %s!\n", "/opt", kLoopVideoName, rec.end_text.c_str());
    else
      std::printf("Scenario/%s has been selected ... & leaved on %s!\n", rec.name.c_str(), rec.end_text.c_str());
    clear_next_record();
    if (i + 1 < records && read_line(f, &line)) {
      LogRecord next;
      if (!parse_record(line, &next, &why)) {
        std::printf("%s: next record skipped: %s\n", log_path, why);
      } else if (!schedule_name_is_plain(next.name.c_str())) {
        std::printf("%s: next record names [%s], which is no folder name\n", log_path, next.name.c_str());
      } else {
        next_start = next.start;
        next_end = next.end;
        copy_name(next_log_name, next.name);
      }
    }
    result = 1;
    break;
  }
  std::fclose(f);
  return result;
}

int get_next_schedule_record(char* name_out, int* start, int* end) {
  std::lock_guard<std::recursive_mutex> l(schedule_lock());
  if (next_start == 0 || next_end == 0 || next_log_name[0] == '\0') return 0;
  copy_name(name_out, next_log_name);
  *start = next_start;
  *end = next_end;
  return 1;
}

// ------------------------------------------------------- the decision now --
int Check_schedule_file(char* path_out) {
  std::lock_guard<std::recursive_mutex> l(schedule_lock());
  if (path_out != nullptr) path_out[0] = '\0';
  if (!readable(kScheduleDir)) return readable(kScenarioDir) ? -6 : -7;

  std::printf("ready to parse powerset.txt\n");
  std::memset(open_day, 0, sizeof open_day);
  std::memset(open_select_day, 0, sizeof open_select_day);
  if (parse_powerset(open_day, open_select_day, power_onoff, "/opt/Schedule/PowerSet.txt") != 1) {
    std::printf("FAIL to parse powerset.txt\n");
    return -1;
  }

  std::printf("Match if the time equals to the powerset\n");
  struct tm lt = boxclock::local_now();  // one reading for the date and the time
  const int today = (lt.tm_mon + 1) * 100 + lt.tm_mday;
  std::printf("find date %d\n", today);
  int entry = -1;
  for (int i = 0; i < SCHEDULE_DAYS; ++i) {
    if (open_day[i] == today) {
      entry = i;
      break;
    }
  }
  if (entry < 0) {
    std::printf("Today %d not in the powerset\n", today);
    return -2;
  }
  const int n = open_select_day[entry];
  std::printf("use record %d on select %dth day\n", n, entry);
  if (n < 1 || n > SCHEDULE_RECORDS) {
    std::printf("Today %d names schedule %d, which is not one of 1-%d\n", today, n, SCHEDULE_RECORDS);
    return -2;
  }

  const PowerOnOff& p = power_onoff[n - 1];
  const int now = lt.tm_hour * 100 + lt.tm_min;
  std::printf("Hr %d ? %d && Hr %d ? %d\n", lt.tm_hour, p.on_hr, lt.tm_hour, p.off_hr);
  std::printf("Min %d ? %d && Min %d ? %d\n", lt.tm_min, p.on_min, lt.tm_min, p.off_min);
  if (now < p.on_hr * 100 + p.on_min) {
    std::printf("Hr is Out of range .......\n");
    return -3;
  }
  if (now >= p.off_hr * 100 + p.off_min) {
    std::printf("Min is Out of range .......\n");
    return -4;
  }

  char log_path[256];
  std::snprintf(log_path, sizeof log_path, "%s%s/Schedule%d.log", "/opt", "/Schedule", n);
  std::printf("Check_schedule_Log\n");
  int end_hr = 0, end_min = 0;
  char name[SCHEDULE_NAME_LEN] = {};
  if (Check_schedule_Log(lt.tm_hour, lt.tm_min, log_path, &end_hr, &end_min, name) != 1) return -5;
  sch_end_hr = end_hr;
  sch_end_min = end_min;
  nv::set(Current_Log, log_path);
  if (std::strcmp(name, kLoopVideoName) == 0) return 2;

  std::string folder = std::string(kScenarioDir) + "/" + name;
  set_setting_text(PlayBackPath, folder);
  std::printf("PlayBackPath is %s\n", folder.c_str());
  if (path_out != nullptr) std::snprintf(path_out, 256, "%s%s/%s/%s", "/opt", "/Scenario", name, kScenarioFile);
  std::printf("finish check Log for schedule .......\n");
  return 1;
}

// ------------------------------------------------------ the schedule thread --
namespace {

std::atomic<bool> g_stop{false};

// The front end answers CMD_SET_POWER and CMD_BACKTO_MENU with a new state;
// until the mode changes, the same request is not made again (a second
// CMD_SET_POWER would turn the box back on).
struct Asked {
  bool pending = false;
  std::string mode;
} g_asked;

bool asked_already() { return g_asked.pending; }
void mark_asked(const std::string& mode) {
  g_asked.pending = true;
  g_asked.mode = mode;
}

void report_play_mode() {
  std::string f = setting_text(Play_Mode_File);
  Call_CMS(PLAY_MODE, f.empty() ? nullptr : f.c_str());
}

// Powers the box off from playback, or from the menu at the off time.
void power_off(const std::string& mode) {
  if (asked_already()) return;
  Stop_Playback();
  Wait_CMS_Modules_Off();
  Call_Adv(CMD_SET_POWER);
  Start_Pinset("0");
  mark_asked(mode);
}

// Powers the box off from the menu when the schedule says nothing plays.
void power_off_from_menu(const std::string& mode) {
  if (asked_already()) return;
  Call_Adv(CMD_SET_POWER);
  Start_Pinset("0");
  mark_asked(mode);
}

void reboot_to_play() {
  Sync_Storage();
  launcher::run({"ifconfig", "ra0", "down"});
  Reboot_Box();
}

bool power_times_set(std::string* on, std::string* off) {
  return nv::get(SYS_SCHEDULE_ON, on) && nv::get(SYS_SCHEDULE_OFF, off);
}

// The idle schedule try from the menu.
void menu_schedule_try(const std::string& mode, const char* line) {
  if (asked_already()) return;
  char path[256];
  int code = Check_schedule_file(path);
  if (code == -3 || code == -4 || code == -5) {
    power_off_from_menu(mode);
    return;
  }
  Call_Adv(CMD_SCHEDULE_TRY);
  Call_CMS(MENU_MODE, nullptr);
  std::printf("%s\n", line);
  boxclock::sleep_s(61);
}

// The end of the slot now playing, kept across the passes it takes: its
// playback stopped once, then the passes that waited for the player to go.
struct SlotEnd {
  bool stopped = false;
  int passes = 0;
};
SlotEnd g_slot_end;

// The passes a player that does not quit is given before it is killed, as
// the player thread gives one that ignores the quit key.
constexpr int kPlayerQuitPasses = 4;

// True once the media player is gone. A player still there after its stop
// is signalled again on each pass; after four passes it is killed.
bool player_gone_at_slot_end() {
  if (Check_RMFP_On() != 0) return true;
  if (++g_slot_end.passes < kPlayerQuitPasses) {
    std::printf("RMFP_EXIT is not done under schedule...\n");
    Off_RunningModules("test_rmfp");
    return false;  // tried again on the next pass
  }
  std::printf("RMFP_EXIT is not done under schedule after %d passes: the player is killed\n", g_slot_end.passes);
  Force_Off_RunningModules("test_rmfp");
  for (int i = 0; i < 20; ++i) {
    if (Check_RMFP_On() != 0) return true;
    boxclock::sleep_ms(50);
  }
  return false;
}

// The slot now playing is over: chain the next one, go to the menu, or
// power off.
void end_of_slot(const std::string& mode, int now) {
  if (asked_already()) return;
  if (!g_slot_end.stopped) {
    Stop_Playback();
    // The next slot's playback begins here: a stop from now on (the menu
    // key) cancels it.
    Begin_Playback();
    g_slot_end = SlotEnd{true, 0};
  }
  int start = 0, end = 0;
  char name[SCHEDULE_NAME_LEN] = {};
  int have = get_next_schedule_record(name, &start, &end);
  {
    std::lock_guard<std::recursive_mutex> l(schedule_lock());
    std::memcpy(next_avi_log, name, sizeof next_avi_log);
    next_avi_log_start = start;
    next_avi_log_end = end;
  }
  if (have != 1) {
    g_slot_end = SlotEnd{};
    std::printf("Next Record :%s - %d - %d\n", name, start, end);
    std::printf("Time is over under PLAY_MODE -- No next record\n");
    power_off(mode);
    return;
  }
  if (start > now) {
    g_slot_end = SlotEnd{};
    std::printf("Not Reach Next Record :%s - %d - %d\n", name, start, end);
    Call_Adv(CMD_BACKTO_MENU);
    mark_asked(mode);
    return;
  }
  std::printf("\n.....Next Schedule Continues upon Current.......\n");
  if (!player_gone_at_slot_end()) return;
  g_slot_end = SlotEnd{};
  if (Playback_Cancelled()) {
    std::printf("the next slot was stopped before it began: it does not start\n");
    mark_asked(mode);
    return;
  }
  if (std::strstr(name, "NULL") != nullptr) {
    // The next slot plays nothing: the box waits in the menu.
    std::printf("Next Record :%s names nothing -- back to the menu\n", name);
    Call_Adv(CMD_BACKTO_MENU);
    mark_asked(mode);
    return;
  }
  {
    std::lock_guard<std::mutex> play(playback_lock());
    if (std::strcmp(name, kLoopVideoName) == 0) {
      Play_Loop_Video(2);
    } else {
      std::string folder = std::string(kScenarioDir) + "/" + name;
      set_setting_text(PlayBackPath, folder);
      set_setting_text(tid_xml, folder + "/" + kScenarioFile);
      Run_Content_Thread(stagehand_hooks().scenario_thread, kStackScenario);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> l(schedule_lock());
    sch_end_hr = end / 100;
    sch_end_min = end % 100;
  }
  std::string log = nv::get(Current_Log);
  int found_hr = 0, found_min = 0;
  char found[SCHEDULE_NAME_LEN] = {};
  int r = Check_schedule_Log(end / 100, end % 100 - 1, log.c_str(), &found_hr, &found_min, found);
  if (r == 1) {
    if (found_hr != end / 100) std::printf("Strange Comaparison...HR\n");
    else if (found_min != end % 100) std::printf("Strange Comaparison...MIN\n");
    std::printf("update Next Schedule Record Successful.....\n");
  } else {
    std::printf("update Next Schedule Record FAIL.....\n");
  }
  boxclock::sleep_s(61);
}

}  // namespace

void schedule_reset_thread_state() {
  g_asked = Asked{};
  g_slot_end = SlotEnd{};
  g_stop = false;
}

void schedule_request_stop() { g_stop = true; }

namespace {

// The schedule's decision in a mode; `mode` is the mode's text as this pass
// saw it (a request is made once until it changes).
void decide_in_play(const std::string& mode) {
  std::string on, off, log;
  if (nv::get(Current_Log, &log) && log != kNoLog) {
    int end;
    {
      std::lock_guard<std::recursive_mutex> l(schedule_lock());
      end = sch_end_hr * 100 + sch_end_min;
    }
    int now = boxclock::hhmm_now();
    if (now >= end) end_of_slot(mode, now);
    else g_slot_end = SlotEnd{};
  } else {
    g_slot_end = SlotEnd{};
    std::printf("Check Power On/Off from Menu under PLAY_MODE \n");
    if (power_times_set(&on, &off) && off != kNoPowerTime) {
      std::printf("SYS_SCHEDULE_ON:%s\n,SYS_SCHEDULE_OFF:%s\n", on.c_str(), off.c_str());
      if (boxclock::hhmm_now() >= boxtext::to_int(off.c_str())) power_off(mode);
    }
  }
  report_play_mode();
}

void decide_in_menu(const std::string& mode) {
  std::string on, off;
  bool on_set = nv::get(SYS_SCHEDULE_ON, &on);
  bool off_set = nv::get(SYS_SCHEDULE_OFF, &off);
  if (!on_set || !off_set) {
    if (MENU_TIMEOUT.is(nv::YesNo::YES)) menu_schedule_try(mode, "MENU MODE_Schedule_TRY_2");
    else std::printf("MENU is under operation.........not polling by shcedule_2\n");
    Call_CMS(MENU_MODE, nullptr);
  } else if (off == kNoPowerTime) {
    if (MENU_TIMEOUT.is(nv::YesNo::YES)) menu_schedule_try(mode, "MENU MODE_Schedule_TRY_1");
    else Call_CMS(MENU_MODE, nullptr);
  } else if (on != kNoPowerTime) {
    std::printf("SYS_SCHEDULE_ON:%s\n,SYS_SCHEDULE_OFF:%s\n", on.c_str(), off.c_str());
    if (boxclock::hhmm_now() >= boxtext::to_int(off.c_str())) power_off(mode);
  }
}

void decide_in_power_off(const std::string&) {
  std::string on, off;
  char path[256];
  int code = Check_schedule_file(path);
  if (code == 1 || code == 2) {
    reboot_to_play();
    boxclock::sleep_s(61);
  } else {
    if (power_times_set(&on, &off) && on != kNoPowerTime && off != kNoPowerTime) {
      std::printf("SYS_SCHEDULE_ON:%s\n,SYS_SCHEDULE_OFF:%s\n", on.c_str(), off.c_str());
      int now = boxclock::hhmm_now();
      if (boxtext::to_int(on.c_str()) <= now && now < boxtext::to_int(off.c_str())) reboot_to_play();
    }
    boxclock::sleep_s(60);
  }
  Call_CMS(POWER_OFF, nullptr);
}

// A wireless box that lost its interface while playing brings it up again.
void keep_wireless_up() {
  if (!SYS_NETWORK_LAN.is(NetworkKind::DhcpWlan) || get_ifname() == 1) return;
  Force_Off_RunningModules("udhcpc");
  std::printf("++++Bring Up Ra0 & DHCP+++++\n");
  launcher::run({"ifconfig", "ra0", "up"});
  launcher::start({"udhcpc", "-i", "ra0"});
}

constexpr unsigned kNoReport = ~0u;

// What the schedule thread does in each mode: its decision, then the play
// report that says the mode as it is at the end of the pass.
struct ModeSteps {
  AdvMode mode;
  void (*decide)(const std::string& mode);  // null: no decision in this mode
  unsigned report;                           // the play report's kind, or kNoReport
};
const ModeSteps kModeSteps[] = {
    {AdvMode::Play, decide_in_play, PLAY_MODE},
    {AdvMode::Menu, decide_in_menu, MENU_MODE},
    {AdvMode::PowerOff, decide_in_power_off, POWER_OFF},
    {AdvMode::DownloadChange, nullptr, CONTENT_SWITCH},
    {AdvMode::Config, nullptr, kNoReport},
};

const ModeSteps* steps_of(std::optional<AdvMode> mode) {
  for (const ModeSteps& row : kModeSteps)
    if (row.mode == mode) return &row;
  return nullptr;
}

}  // namespace

void schedule_pass() {
  std::string mode = nv::get(Adv_State);
  if (g_asked.pending && g_asked.mode != mode) g_asked = Asked{};  // the front end answered
  if (!Adv_State.is(AdvMode::Play)) g_slot_end = SlotEnd{};
  const ModeSteps* steps = steps_of(Adv_State.of(mode));
  if (steps != nullptr && steps->decide != nullptr) steps->decide(mode);

  // Report the mode as it is now.
  std::optional<AdvMode> now = Adv_State.of(nv::get(Adv_State));
  steps = steps_of(now);
  if (steps == nullptr) return;
  std::printf("%s.......\n", std::string(Adv_State.text(*now)).c_str());
  if (steps->report == PLAY_MODE) {
    report_play_mode();
    keep_wireless_up();
  } else if (steps->report != kNoReport) {
    Call_CMS(steps->report, nullptr);
  }
}

void* fun_Schedule(void*) {
  while (!g_stop) {
    schedule_pass();
    boxclock::sleep_s(1);
  }
  return nullptr;
}
