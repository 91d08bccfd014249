// The schedule and power times, in process: a fresh box root with its own
// schedule files and a manual clock that moves only when told to (and with
// every wait of the schedule thread).
#include "boxclock.h"
#include "boxqueue.h"
#include "controller_fixture.h"
#include "journal.h"
#include "launcher.h"
#include "namedvalues.h"
#include "queues.h"
#include "schedule.h"
#include "senders.h"
#include "stagehand.h"
#include "statemachine.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using controller_test::calls_of;
using controller_test::indicator_levels;
using controller_test::content_codes;
using controller_test::drain;
using testing_box::TestRoot;

// Builds a clock value from local calendar time, with the month given as 1-12 and the year in
// full: 2025, 3, 5 becomes tm_year 125, tm_mon 2, tm_mday 5.
time_t local_epoch(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1, mktime itself decides whether daylight saving holds on that date, so the hour asked
  // for is the hour the local clock shows.
  t.tm_isdst = -1;
  return mktime(&t);
}

// A PowerSet.txt whose first line is `power` and whose month 3 has the
// schedule numbers `march` (position j = day j).
std::string powerset(const std::string& power, const std::string& march) {
  // The file has 13 lines: the power times, then one line for each month. Months other than March
  // get zeros, which put no day on a schedule.
  std::string s = power + "\n";
  for (int m = 1; m <= 12; ++m) s += (m == 3 ? march : std::string("0;0;0")) + "\n";
  return s;
}

// Fixture for the schedule tests. Each test writes its files into a fresh root, sets the clock
// with at(), and then calls check() for one look at the schedule or pass() for one round of the
// schedule thread's work. The playback threads are replaced by recorders that only count, so a
// test can see what would have been started.
class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    Call_CMS_reset();
    nv::clear_all();
    // The schedule code keeps state between passes, such as a power-off already asked for. Without
    // this reset a test would start with what the one before it left behind.
    schedule_reset_thread_state();
    // The hooks are shared by the whole process, so they are copied before the recorders go in and
    // TearDown can put them back.
    saved_hooks_ = stagehand_hooks();
    stagehand_hooks().scenario_thread = &Schedule::scenario_recorder;
    stagehand_hooks().loop_thread = &Schedule::loop_recorder;
    // The counters are statics that outlive the fixture object, so they have to be set back for
    // each test.
    scenario_runs() = 0;
    loop_runs() = 0;
    lock_was_free() = true;
    // Tests that need a box without a schedule remove this folder again with rmdir, which works
    // only while it is empty, so they do that before writing files.
    mkdir(root_->path("/opt/Schedule").c_str(), 0755);
    at(2025, 3, 5, 8, 0);
  }
  // Puts back the two things that reach past this test, the hooks and the clock source, and then
  // drops the root.
  void TearDown() override {
    stagehand_hooks() = saved_hooks_;
    boxclock::use_system();
    root_.reset();
  }

  // Sets the manual clock to a local time. It may also go backwards, which some tests use to
  // return to a day that is in the calendar.
  void at(int y, int mo, int d, int h, int mi, int s = 0) { boxclock::set_manual(double(local_epoch(y, mo, d, h, mi, s))); }
  void write(const std::string& box_path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and the code under test reads it whole.
    std::ofstream(root_->path(box_path), std::ios::binary) << text;
  }
  // March 5 on schedule 1, powered 0800-2000; Schedule1.log as given.
  void day_schedule(const std::string& log) {
    // Position 5 of the March line holds 1, which puts March 5 on schedule 1. Position 6 holds 0,
    // so March 6 is in no schedule.
    write("/opt/Schedule/PowerSet.txt", powerset("0800;2000", "0;0;0;0;0;1;0"));
    write("/opt/Schedule/Schedule1.log", log);
  }
  // Runs one pass in the calling thread and returns what it printed. Waits inside the pass move
  // the manual clock, so a test measures them as the difference of two clock readings.
  std::string pass() {
    testing::internal::CaptureStdout();
    schedule_pass();
    return testing::internal::GetCapturedStdout();
  }
  // Returns the printed text and hands the result code back through the pointer, so that a test
  // can show the text when the code is not the expected one.
  std::string check(int* code, char* path) {
    testing::internal::CaptureStdout();
    *code = Check_schedule_file(path);
    return testing::internal::GetCapturedStdout();
  }

  // The recorders are plain functions of the thread-start type and have no fixture object to
  // reach, so what they record lives in statics. The counters are atomic because a recorder may
  // run in another thread than the test.
  static std::atomic<int>& scenario_runs() { static std::atomic<int> n{0}; return n; }
  static std::atomic<int>& loop_runs() { static std::atomic<int> n{0}; return n; }
  static std::atomic<bool>& lock_was_free() { static std::atomic<bool> b{true}; return b; }
  static std::string& last_tid() { static std::string s; return s; }
  // Stands in for the scenario thread. It notes whether the playback lock was held and which
  // scenario file was asked for, then counts the run.
  static void* scenario_recorder(void*) {
    // The set-up runs under the one-playback lock.
    if (playback_lock().try_lock()) {
      lock_was_free() = true;
      // The lock was taken only to test it, so it is given back at once. Kept, it would block the
      // next playback.
      playback_lock().unlock();
    } else {
      lock_was_free() = false;
    }
    std::lock_guard<std::mutex> l(settings_lock());
    last_tid() = tid_xml;
    // Counted last, so that a test which sees the new count also finds the file name already
    // stored.
    ++scenario_runs();
    return nullptr;
  }
  static void* loop_recorder(void*) {
    ++loop_runs();
    return nullptr;
  }

  std::unique_ptr<TestRoot> root_;
  // The hooks as they were before SetUp, given back in TearDown.
  StagehandHooks saved_hooks_{};
};

// ------------------------------------------------------- Check_schedule_file --
TEST_F(Schedule, CodesOfTheDayAtItsPowerTimes) {
  // Two slots that meet at 12:00 inside power times of 0800-2000. The cases stand on both sides of
  // each border: a start minute belongs to its slot and an end minute does not, so 11:59 is still
  // A, 12:00 is the loop and 20:00 is already outside.
  day_schedule("2\n0800 1200 A\n1200 2000 Loop_Video\n");
  // Code 1 is a scenario folder and 2 the loop video. Before the on time the code is -3, and from
  // the off time on it is -4.
  struct Case {
    int h, m;
    int code;
    const char* line;
  } cases[] = {
      {7, 59, -3, "Hr is Out of range ......."},
      {8, 0, 1, "finish check Log for schedule ......."},
      {11, 59, 1, "Scenario/A has been selected ... & leaved on 1200!"},
      {12, 0, 2, "/opt/Loop_Video has been selected ... & leaved on 2000!"},
      {19, 59, 2, nullptr},
      {20, 0, -4, "Min is Out of range ......."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h * 100 + c.m));
    // The 30 seconds show that only hour and minute decide: 11:59:30 still counts as 11:59.
    at(2025, 3, 5, c.h, c.m, 30);
    // Set back for each case, so that the check below can tell a log name written by this call
    // from one left by the case before.
    nv::set("Current_Log", "NULL");
    // Starts as junk to prove that the call clears the path when it has no scenario file to give,
    // as for code 2 and the negative codes.
    char path[256] = "junk";
    int code = 0;
    std::string log = check(&code, path);
    EXPECT_EQ(code, c.code) << log;
    if (c.line != nullptr) { EXPECT_NE(log.find(c.line), std::string::npos) << log; }
    EXPECT_NE(log.find("find date 305\n"), std::string::npos);
    if (c.code == 1) {
      EXPECT_STREQ(path, "/opt/Scenario/A/mv210.xml");
      // PlayBackPath is shared with other threads and is read under the settings lock. It holds
      // the folder, while path holds the file in it.
      std::lock_guard<std::mutex> l(settings_lock());
      EXPECT_STREQ(PlayBackPath, "/opt/Scenario/A");
    } else {
      EXPECT_STREQ(path, "");
    }
    EXPECT_EQ(nv::get("Current_Log"), c.code > 0 ? "/opt/Schedule/Schedule1.log" : "NULL");
    // The slot end is looked at only when a slot was found. Hour and minute are joined as HHMM, so
    // 12 and 0 give 1200.
    if (c.code > 0) {
      std::lock_guard<std::recursive_mutex> l(schedule_lock());
      EXPECT_EQ(sch_end_hr * 100 + sch_end_min, c.code == 1 ? 1200 : 2000);
    }
  }
}

TEST_F(Schedule, CodesForMissingAndBadScheduleData) {
  // All cases run at 08:30 on March 5. For schedule 2 the second pair of times must be used:
  // 0800-0900 covers 08:30, so the check gets as far as the missing log and gives -5, where the
  // first pair, 0700-0730, would have put it outside the power times. Schedule 3 has no third pair
  // and ends with -4.
  struct Case {
    const char* what;
    std::string powerset;  // empty: no PowerSet.txt
    std::string log;       // empty: no Schedule1.log
    int code;
    const char* line;
  } cases[] = {
      {"no PowerSet.txt", "", "1\n0800 2000 A\n", -1, "FAIL to parse powerset.txt"},
      {"today not in the calendar", powerset("0800;2000", "0;0;0;0;0;0;1"), "1\n0800 2000 A\n", -2,
       "Today 305 not in the powerset"},
      {"schedule 4 of 3", powerset("0800;2000", "0;0;0;0;0;4"), "1\n0800 2000 A\n", -2, "not one of 1-3"},
      {"schedule -1", powerset("0800;2000", "0;0;0;0;0;-1"), "1\n0800 2000 A\n", -2, "not one of 1-3"},
      {"no log", powerset("0800;2000", "0;0;0;0;0;1"), "", -5, nullptr},
      {"no record covers now", powerset("0800;2000", "0;0;0;0;0;1"), "1\n0900 1000 A\n", -5, nullptr},
      {"NULL record", powerset("0800;2000", "0;0;0;0;0;1"), "1\n0800 2000 NULL\n", -5, nullptr},
      {"name climbs out", powerset("0800;2000", "0;0;0;0;0;1"), "1\n0800 2000 ../../kyx\n", -5, "no folder name"},
      {"name with a slash", powerset("0800;2000", "0;0;0;0;0;1"), "1\n0800 2000 A/B\n", -5, "no folder name"},
      {"empty log", powerset("0800;2000", "0;0;0;0;0;1"), "\x01", -5, nullptr},
      {"log too short", powerset("0800;2000", "0;0;0;0;0;1"), "1\n0800 20\n", -5, "too short for its columns"},
      {"times not digits", powerset("0800;2000", "0;0;0;0;0;1"), "1\n08x0 2000 A\n", -5, "not HHMM digits"},
      {"schedule 2 with its own times", powerset("0700;0730;0800;0900", "0;0;0;0;0;2"), "", -5, nullptr},
      {"schedule 3 without times", powerset("0800;2000", "0;0;0;0;0;3"), "1\n0800 2000 A\n", -4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files go first, since a case without one of them must not find the file of the case
    // before.
    unlink(root_->path("/opt/Schedule/PowerSet.txt").c_str());
    unlink(root_->path("/opt/Schedule/Schedule1.log").c_str());
    if (!c.powerset.empty()) write("/opt/Schedule/PowerSet.txt", c.powerset);
    // An empty text already means that no file is written, so the single byte 1 marks the other
    // case, a log that exists but holds nothing.
    if (!c.log.empty()) write("/opt/Schedule/Schedule1.log", c.log == "\x01" ? "" : c.log);
    at(2025, 3, 5, 8, 30);
    int code = 0;
    char path[256];
    std::string out = check(&code, path);
    EXPECT_EQ(code, c.code) << out;
    if (c.line != nullptr) { EXPECT_NE(out.find(c.line), std::string::npos) << out; }
  }
}

TEST_F(Schedule, WithoutAScheduleFolderTheScenarioOrNothing) {
  int code = 0;
  char path[256];
  // Nothing has been written yet, so the folder is empty and rmdir can remove it.
  rmdir(root_->path("/opt/Schedule").c_str());
  check(&code, path);
  EXPECT_EQ(code, -6);  // the sample package has /opt/Scenario
  // With neither a schedule nor a scenario folder the code changes from -6 to -7.
  std::filesystem::remove_all(root_->path("/opt/Scenario"));
  check(&code, path);
  EXPECT_EQ(code, -7);
}

// ------------------------------------------------------------ parse_powerset --
TEST_F(Schedule, PowerSetFillsTheCalendarAndThePowerTable) {
  // The first line holds pairs of on and off times as HHMM, one pair for each schedule: 0930;1745
  // becomes on 9:30, off 17:45 in power[1].
  std::string text = "0800;2000;0930;1745;0000;2359;1111;2222\n";  // the 4th pair is ignored
  // A day is stored as month * 100 + position, and its schedule number goes to the same index in
  // sel. Position 9 holds 2, so it gives 109 with 2. The zeros and the values 28 to 31 leave no
  // entry, so 109 follows straight after 103.
  text += "0;1;2;3;0;28;29;30;31;2\n";                          // January
  // The carriage return must not spoil the number: the entry is 200 with schedule 3.
  text += "3\r\n";                                              // February: day 0 holds 3
  // March to November are empty lines. They give no days but still count as months, which is why
  // the 1 at position 25 of the last line becomes 1225 and not a day of an earlier month.
  for (int m = 3; m <= 12; ++m) text += (m == 12 ? "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1" : "") + std::string("\n");
  text += "1;1;1;1;1\n";  // a 14th line is not read
  write("/opt/Schedule/PowerSet.txt", text);
  int days[SCHEDULE_DAYS], sel[SCHEDULE_DAYS];
  PowerOnOff power[SCHEDULE_RECORDS];
  // Fills the table with a value that is not zero, so that the zero expected in days[6] proves the
  // parser cleared it.
  std::memset(days, 0x55, sizeof days);
  testing::internal::CaptureStdout();
  int r = parse_powerset(days, sel, power, "/opt/Schedule/PowerSet.txt");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 1);
  EXPECT_NE(out.find("Open /opt/Schedule/PowerSet.txt to parse shcedule.....\n"), std::string::npos);
  const int want_days[] = {101, 102, 103, 109, 200, 1225};
  const int want_sel[] = {1, 2, 3, 2, 3, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(days[i], want_days[i]) << i;
    EXPECT_EQ(sel[i], want_sel[i]) << i;
  }
  EXPECT_EQ(days[6], 0);  // cleared, not left from before
  EXPECT_EQ((std::vector<int>{power[0].on_hr, power[0].on_min, power[0].off_hr, power[0].off_min}),
            (std::vector<int>{8, 0, 20, 0}));
  EXPECT_EQ((std::vector<int>{power[1].on_hr, power[1].on_min, power[1].off_hr, power[1].off_min}),
            (std::vector<int>{9, 30, 17, 45}));
  EXPECT_EQ((std::vector<int>{power[2].on_hr, power[2].on_min, power[2].off_hr, power[2].off_min}),
            (std::vector<int>{0, 0, 23, 59}));

  testing::internal::CaptureStdout();
  // A file that cannot be opened gives -1, which the caller can tell from the 1 of a parsed file.
  EXPECT_EQ(parse_powerset(days, sel, power, "/opt/Schedule/none.txt"), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("open /opt/Schedule/none.txt fail on parse_powerset.....\n"),
            std::string::npos);
}

TEST_F(Schedule, CalendarEntriesPastAYearAreDropped) {
  // 12 months of 40 set fields: 480 entries for 366 places.
  std::string month;
  // Position 0 holds 0 and the other 39 fields hold 1, so a month adds 39 entries. Twelve months
  // make 468, and 468 - 366 = 102 are dropped.
  for (int j = 0; j < 40; ++j) month += (j ? ";" : "") + std::string(j == 0 ? "0" : "1");
  std::string text = "0800;2000\n";
  for (int m = 1; m <= 12; ++m) text += month + "\n";
  write("/opt/Schedule/PowerSet.txt", text);
  // Eight places more than the parser may fill. They are checked at the end, so a write past the
  // table shows up as a changed guard value.
  int days[SCHEDULE_DAYS + 8], sel[SCHEDULE_DAYS + 8];
  for (int& d : days) d = -7;  // guard entries past the table
  PowerOnOff power[SCHEDULE_RECORDS];
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_powerset(days, sel, power, "/opt/Schedule/PowerSet.txt"), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Open /opt/Schedule/PowerSet.txt"), std::string::npos);
  EXPECT_NE(out.find("102 calendar entries past the 366 days of a year dropped"), std::string::npos) << out;
  EXPECT_EQ(days[0], 101);
  // Nine months use 9 * 39 = 351 places. The 15 left go to October, whose last stored entry is
  // therefore 1015.
  EXPECT_EQ(days[SCHEDULE_DAYS - 1], 1015);  // 9 full months of 39 days, then October 1-15
  for (int i = SCHEDULE_DAYS; i < SCHEDULE_DAYS + 8; ++i) EXPECT_EQ(days[i], -7);
}

TEST_F(Schedule, AnOverlongLineIsCutAndTheNextLinesKeepTheirPlaces) {
  // 16 MiB without a line end, as a damaged card may hold: January's empty
  // fields, then schedule 1 on a day far past the cut; February 1 is on
  // schedule 2. The same in a log: a long first record, then a good one.
  const std::string chunk(1 << 20, ';');
  {
    std::ofstream f(root_->path("/opt/Schedule/PowerSet.txt"), std::ios::binary);
    // The second pair, 0900;2100, is checked below to show that the line before the long one was
    // read in full.
    f << "0800;2000;0900;2100\n";
    for (int i = 0; i < 16; ++i) f << chunk;
    // The 1 ends January's line, far past the cut, and must not appear. February then has position
    // 1 on schedule 2, so the first entry of the calendar has to be 201.
    f << "1\n0;2\n";
    std::ofstream log(root_->path("/opt/Schedule/S.log"), std::ios::binary);
    // The first record has good times and a 16 MiB name. It must still be usable, with the name
    // cut, and the record after it must still be found.
    log << "2\n0800 1200 ";
    for (int i = 0; i < 16; ++i) log << std::string(1 << 20, 'x');
    log << "\n1200 1300 B\n";
  }
  int days[SCHEDULE_DAYS], sel[SCHEDULE_DAYS];
  PowerOnOff power[SCHEDULE_RECORDS];
  struct rusage before, after;
  // ru_maxrss is a peak that never goes down, so the growth between the two readings shows the
  // most memory the calls added. Holding one 16 MiB line whole would pass the 8 MiB limit.
  getrusage(RUSAGE_SELF, &before);
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_powerset(days, sel, power, "/opt/Schedule/PowerSet.txt"), 1);
  int eh = 0, em = 0;
  char name[SCHEDULE_NAME_LEN] = {};
  int r1 = Check_schedule_Log(9, 0, "/opt/Schedule/S.log", &eh, &em, name);
  // Copied now, because the second call writes its own name into the same buffer.
  std::string first(name);
  int r2 = Check_schedule_Log(12, 30, "/opt/Schedule/S.log", &eh, &em, name);
  testing::internal::GetCapturedStdout();
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(days[0], 201);
  EXPECT_EQ(sel[0], 2);
  EXPECT_EQ(days[1], 0);
  EXPECT_EQ(power[1].off_hr, 21);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(first.size(), size_t(SCHEDULE_NAME_LEN - 1));  // the long name, cut to its field
  EXPECT_EQ(r2, 1);
  EXPECT_STREQ(name, "B");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024);  // KiB: the long lines were never held whole
}

// -------------------------------------------------------- Check_schedule_Log --
TEST_F(Schedule, LogRecordsCoverFromStartUpToEnd) {
  // The name ends at the tab, so the comment after A is not part of it, and the carriage return
  // after B is left out as well. The times of each slot run from the start minute up to, but not
  // including, the end minute.
  write("/opt/Schedule/S.log", "4\n0800 1200 A\tcomment\n1200 1300 B\r\n1300 1400 NULL\n1400 1500 C\n");
  // The next fields are what get_next_schedule_record must give after the lookup. A NULL record is
  // still handed over as the next one, as after B, though a lookup at its own time finds nothing
  // to play.
  struct Case {
    int h, m;
    int result;
    const char* name;
    int end;
    int next_start, next_end;
    const char* next;
  } cases[] = {
      {7, 59, -1, "", 0, 0, 0, ""},
      {8, 0, 1, "A", 1200, 1200, 1300, "B"},
      {11, 59, 1, "A", 1200, 1200, 1300, "B"},
      {12, -1, 1, "A", 1200, 1200, 1300, "B"},  // the minute before 12:00
      {12, 0, 1, "B", 1300, 1300, 1400, "NULL"},
      {13, 0, -1, "", 0, 0, 0, ""},  // NULL: nothing plays
      {14, 59, 1, "C", 1500, 0, 0, ""},  // the last record has no next
      {15, 0, -1, "", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h * 100 + c.m));
    int eh = -1, em = -1;
    char name[SCHEDULE_NAME_LEN] = {};
    testing::internal::CaptureStdout();
    int r = Check_schedule_Log(c.h, c.m, "/opt/Schedule/S.log", &eh, &em, name);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.result);
    char nn[SCHEDULE_NAME_LEN] = {};
    int ns = 0, ne = 0;
    // The next record comes from state left by the last successful lookup, so it is asked for only
    // when this one found a slot.
    if (r == 1) {
      EXPECT_STREQ(name, c.name);
      EXPECT_EQ(eh * 100 + em, c.end);
      if (c.next[0] != '\0') {
        ASSERT_EQ(get_next_schedule_record(nn, &ns, &ne), 1);
        EXPECT_STREQ(nn, c.next);
        EXPECT_EQ(ns, c.next_start);
        EXPECT_EQ(ne, c.next_end);
      } else {
        EXPECT_EQ(get_next_schedule_record(nn, &ns, &ne), 0);
      }
    }
  }
  int eh, em;
  char name[SCHEDULE_NAME_LEN];
  // A log that cannot be opened gives -1 and an empty one -2. The first is the same code as for a
  // time that no record covers.
  EXPECT_EQ(Check_schedule_Log(9, 0, "/opt/Schedule/none.log", &eh, &em, name), -1);
  write("/opt/Schedule/E.log", "");
  EXPECT_EQ(Check_schedule_Log(9, 0, "/opt/Schedule/E.log", &eh, &em, name), -2);
}

TEST_F(Schedule, BadLogLinesAreSkippedAndNeverReadPastTheirEnd) {
  // A count larger than the file, short lines, non-digit times, a long name.
  std::string long_name(300, 'n');
  // The count says 9 but 7 lines follow, so the reader has to stop at the end of the file. Only
  // the line from 0900 to 1000 is a usable slot.
  write("/opt/Schedule/S.log", "9\n08\n0800\n0800 0900\n0800 09x0 X\nab:c 1000 Y\n0900 1000 " + long_name +
                                   "\n1000 1100 ../up\n");
  int eh = 0, em = 0;
  char name[SCHEDULE_NAME_LEN] = {};
  testing::internal::CaptureStdout();
  // At 08:30 each record that might cover the time is too short or has a time that is not digits,
  // so nothing is found.
  EXPECT_EQ(Check_schedule_Log(8, 30, "/opt/Schedule/S.log", &eh, &em, name), -1);
  // The slot at 09:30 is accepted although the record after it is refused: a bad next record does
  // not spoil the current one.
  int r = Check_schedule_Log(9, 30, "/opt/Schedule/S.log", &eh, &em, name);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(std::strlen(name), size_t(SCHEDULE_NAME_LEN - 1));  // cut to the field
  EXPECT_NE(out.find("record 1 skipped: too short for its columns"), std::string::npos) << out;
  EXPECT_NE(out.find("record 4 skipped: times are not HHMM digits"), std::string::npos) << out;
  EXPECT_NE(out.find("next record names [../up], which is no folder name"), std::string::npos) << out;
  char nn[SCHEDULE_NAME_LEN];
  int ns, ne;
  EXPECT_EQ(get_next_schedule_record(nn, &ns, &ne), 0);  // the climbing name is no next record
}

// ------------------------------------------------------------ fun_Schedule --
TEST_F(Schedule, SlotEndChainsIntoTheNextScenario) {
  // A ends at the minute B starts, so the end of the first slot must lead straight into the second
  // without the menu.
  day_schedule("2\n0800 1200 A\n1200 2000 B\n");
  at(2025, 3, 5, 11, 59, 50);
  int code;
  char path[256];
  // This lookup stores the slot end and the next record, which the passes below compare with the
  // clock. Without it they would have no slot to end.
  check(&code, path);
  ASSERT_EQ(code, 1);
  // Adv_State is how the front end tells its mode. A pass takes its branch from this value, so the
  // test plays the front end by setting it.
  nv::set("Adv_State", "PLAY_MODE");
  {
    std::lock_guard<std::mutex> l(settings_lock());
    std::strcpy(Play_Mode_File, "/opt/Scenario/A/Zone0/clip1.mp4");
  }
  // At 11:59:50 the slot is still on, so the pass may only report. Nothing is started and nothing
  // goes to the content queue.
  std::string out = pass();  // 11:59: the slot goes on
  EXPECT_EQ(scenario_runs(), 0);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{});
  auto reports = drain<MsgPlayback>(qid_cms_send);
  ASSERT_EQ(reports.size(), 1u);  // PLAY_MODE once: the second report of the pass repeats it
  EXPECT_EQ(reports[0].cmdtype, unsigned(PLAY_MODE));
  EXPECT_STREQ(reports[0].filename, "/opt/Scenario/A/Zone0/clip1.mp4");

  boxclock::advance(10);  // 12:00:00
  double before = boxclock::now_precise();
  out = pass();
  EXPECT_EQ(scenario_runs(), 1) << out;
  // The recorder saw the file of B, so the set-up was given the new scenario before its thread
  // started.
  EXPECT_EQ(last_tid(), "/opt/Scenario/B/mv210.xml");
  EXPECT_FALSE(lock_was_free());  // set up under the one-playback lock
  {
    std::lock_guard<std::mutex> l(settings_lock());
    // The shared playback folder must have moved on together with the file given to the thread.
    EXPECT_STREQ(PlayBackPath, "/opt/Scenario/B");
  }
  EXPECT_NE(out.find(".....Next Schedule Continues upon Current......."), std::string::npos);
  EXPECT_NE(out.find("update Next Schedule Record Successful....."), std::string::npos);
  EXPECT_EQ(out.find("Strange"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{CMD_CLR_MSG_MEDIA});
  EXPECT_NEAR(boxclock::now_precise() - before, 61, 1);  // waits 61 s after a chain
  {
    // The slot end is now that of B. If it had stayed at 1200, the next pass would end the new
    // slot at once.
    std::lock_guard<std::recursive_mutex> l(schedule_lock());
    EXPECT_EQ(sch_end_hr * 100 + sch_end_min, 2000);
  }
  char nn[SCHEDULE_NAME_LEN];
  int ns, ne;
  EXPECT_EQ(get_next_schedule_record(nn, &ns, &ne), 0);  // B is the last record
}

TEST_F(Schedule, SlotEndBeforeTheNextStartGoesToTheMenuOnce) {
  // An hour lies between the slots. At 12:00 there is a next record, but its time has not come, so
  // playback stops and the menu is asked for.
  day_schedule("2\n0800 1200 A\n1300 2000 B\n");
  at(2025, 3, 5, 11, 0);
  int code;
  char path[256];
  check(&code, path);
  ASSERT_EQ(code, 1);
  nv::set("Adv_State", "PLAY_MODE");
  at(2025, 3, 5, 12, 0);
  std::string out = pass();
  EXPECT_NE(out.find("Not Reach Next Record :B - 1300 - 2000"), std::string::npos) << out;
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_BACKTO_MENU}));
  EXPECT_EQ(scenario_runs(), 0);
  // Until the front end answers, the request is not made again.
  pass();
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{});
  // The menu answers: Current_Log goes back to "NULL".
  nv::set("Adv_State", "MENU_MODE");
  nv::set("Current_Log", "NULL");
  // The menu is in use, so a pass leaves it alone and sends no schedule try.
  nv::set("MENU_TIMEOUT", "NO");
  out = pass();
  EXPECT_NE(out.find("MENU is under operation.........not polling by shcedule_2"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{});
}

TEST_F(Schedule, LastSlotEndPowersOffWithPinsetOnce) {
  // The slot ends at 1800 though the power times run to 2000. With no record after it the box goes
  // off at 18:00 and does not wait for the off time.
  day_schedule("1\n0800 1800 A\n");
  at(2025, 3, 5, 17, 0);
  int code;
  char path[256];
  check(&code, path);
  ASSERT_EQ(code, 1);
  nv::set("Adv_State", "PLAY_MODE");
  at(2025, 3, 5, 18, 0);
  std::string out = pass();
  EXPECT_NE(out.find("Time is over under PLAY_MODE -- No next record"), std::string::npos) << out;
  // The slot's stop, then the power-off's own stop.
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_CLR_MSG_MEDIA, CMD_SET_POWER}));
  // The pinset program is started as its own process, so its effect may come after the pass has
  // returned and has to be waited for.
  EXPECT_TRUE(testing_box::wait_until([&] { return !indicator_levels().empty(); }));
  EXPECT_EQ(indicator_levels(), std::vector<int>{0});
  pass();  // a second CMD_SET_POWER would turn the box back on
  pass();
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{});

  // The front end powers off; the box reboots when the schedule next plays.
  nv::set("Adv_State", "POWER_OFF_MODE");
  double before = boxclock::now_precise();
  // While off, a pass reports the state and waits a minute. March 5 at 18:00 has no slot, so there
  // is no reboot.
  out = pass();
  EXPECT_NEAR(boxclock::now_precise() - before, 60, 1);
  EXPECT_TRUE(calls_of("reboot").empty());
  auto reports = drain<MsgPlayback>(qid_cms_send);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().cmdtype, unsigned(POWER_OFF));

  at(2025, 3, 6, 7, 59);  // the next day is not in the calendar: -2
  pass();
  EXPECT_TRUE(calls_of("reboot").empty());
  // The clock goes back to March 5, the one day in the calendar. At 08:00 the slot covers the time
  // again, and this is what brings the reboot.
  at(2025, 3, 5, 8, 0);
  before = boxclock::now_precise();
  out = pass();
  EXPECT_NEAR(boxclock::now_precise() - before, 61, 1);
  // The network interface is taken down before the box restarts. The call list holds just this one
  // entry, so the earlier passes while off did not touch it.
  EXPECT_EQ(calls_of("ifconfig"), (std::vector<std::vector<std::string>>{{"ra0", "down"}}));
  EXPECT_EQ(calls_of("reboot").size(), 1u);
  EXPECT_GE(calls_of("sync").size(), 4u);
}

TEST_F(Schedule, NextLoopVideoSlotPlaysTheLoopAndANullSlotGoesToTheMenu) {
  // The three kinds of slot follow each other: a scenario, the loop video, and a NULL record that
  // plays nothing.
  day_schedule("3\n0800 1000 A\n1000 1100 Loop_Video\n1100 1200 NULL\n");
  at(2025, 3, 5, 9, 0);
  int code;
  char path[256];
  check(&code, path);
  ASSERT_EQ(code, 1);
  nv::set("Adv_State", "PLAY_MODE");
  at(2025, 3, 5, 10, 0);
  pass();
  EXPECT_EQ(loop_runs(), 1);
  EXPECT_EQ(scenario_runs(), 0);
  EXPECT_EQ(nv::get("TurnRMFP"), "ON");
  // The whole messages are taken here and not just their codes, because the text in the second one
  // is compared too.
  auto got = drain<MsgContentBuf>(qid_adv_send);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cmdtype, unsigned(CMD_CLR_MSG_MEDIA));
  EXPECT_EQ(got[1].cmdtype, unsigned(CMD_CONTENT_PAUSE));  // "Play Loop Video"
  // The text is 16 bits per character, so 256 bytes are 128 characters. Language 0 is used for the
  // comparison.
  EXPECT_EQ(std::memcmp(got[1].filename, lan_msg(0, LAN_MSG_PLAY_LOOP_VIDEO).text16, 256), 0);
  EXPECT_EQ(got[2].cmdtype, unsigned(CMD_CONTENT_DELETE));
  {
    std::lock_guard<std::recursive_mutex> l(schedule_lock());
    EXPECT_EQ(sch_end_hr * 100 + sch_end_min, 1100);
  }
  // At 11:00 the loop's slot is over and the NULL record is next. It covers the time but names
  // nothing, so the menu is asked for and neither counter moves.
  at(2025, 3, 5, 11, 0);
  std::string out = pass();
  EXPECT_NE(out.find("names nothing"), std::string::npos) << out;
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_BACKTO_MENU}));
  EXPECT_EQ(loop_runs(), 1);
  EXPECT_EQ(scenario_runs(), 0);
}

TEST_F(Schedule, IdleMenuTriesTheScheduleOrPowersOff) {
  // The only slot ends at 1200 while the power times go on to 2000, so at 12:00 the box is within
  // its power times but has nothing to play.
  day_schedule("1\n0800 1200 A\n");
  nv::set("Adv_State", "MENU_MODE");
  // With the menu timed out, a slot that covers the time leads to a schedule try and a wait of 61
  // seconds. The other codes lead to a power-off without a wait. Without the timeout the menu is
  // left alone.
  struct Case {
    int h, m;
    const char* timeout;
    std::vector<uint32_t> codes;
    double waited;
    bool pinset;
  } cases[] = {
      {9, 0, "NO", {}, 0, false},
      {9, 0, "YES", {CMD_SCHEDULE_TRY}, 61, false},
      {7, 0, "YES", {CMD_SET_POWER}, 0, true},   // -3
      {12, 0, "YES", {CMD_SET_POWER}, 0, true},  // -5: nothing covers 12:00
      {20, 0, "YES", {CMD_SET_POWER}, 0, true},  // -4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h * 100 + c.m) + c.timeout);
    // A power-off is asked for only once, so without this reset the cases after the first
    // power-off would send nothing.
    schedule_reset_thread_state();
    at(2025, 3, 5, c.h, c.m);
    nv::set("MENU_TIMEOUT", c.timeout);
    double before = boxclock::now_precise();
    // The list of levels grows over the cases. The new entry is therefore found by comparing with
    // the count from before the pass.
    size_t pinsets = indicator_levels().size();
    std::string out = pass();
    EXPECT_EQ(content_codes(), c.codes) << out;
    EXPECT_NEAR(boxclock::now_precise() - before, c.waited, 0.5);
    if (c.codes.size() == 1 && c.codes[0] == CMD_SCHEDULE_TRY) {
      EXPECT_NE(out.find("MENU MODE_Schedule_TRY_2"), std::string::npos);
    }
    if (c.pinset) {
      ASSERT_TRUE(testing_box::wait_until([&] { return indicator_levels().size() == pinsets + 1; }));
      EXPECT_EQ(indicator_levels().back(), 0);
      // Waits for the program to end, so that the next case does not start while the one from this
      // case is still running.
      EXPECT_TRUE(testing_box::wait_until([] { return !launcher::is_running("pinset"); }));
      pass();  // asked once until the front end answers
      EXPECT_EQ(content_codes(), std::vector<uint32_t>{});
    }
    auto reports = drain<MsgPlayback>(qid_cms_send);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().cmdtype, unsigned(MENU_MODE));
    // The same kind of report is not sent twice in a row. The reset lets the next case see its own
    // MENU_MODE report.
    Call_CMS_reset();
  }
  // Power times from the menus with the off time "NULL": the try says _1.
  schedule_reset_thread_state();
  nv::set("SYS_SCHEDULE_ON", "NULL");
  nv::set("SYS_SCHEDULE_OFF", "NULL");
  at(2025, 3, 5, 9, 0);
  std::string out = pass();
  EXPECT_NE(out.find("MENU MODE_Schedule_TRY_1"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{CMD_SCHEDULE_TRY});
}

TEST_F(Schedule, MenuPowerTimesPowerOffAtTheOffTimeAndRebootInTheWindow) {
  rmdir(root_->path("/opt/Schedule").c_str());  // no schedule: the menus' power times govern
  // The menus may store the time without a leading zero: 800 is 08:00, as the reboot further down
  // shows.
  nv::set("SYS_SCHEDULE_ON", "800");
  nv::set("SYS_SCHEDULE_OFF", "2000");
  nv::set("Adv_State", "MENU_MODE");
  nv::set("MENU_TIMEOUT", "YES");
  at(2025, 3, 5, 19, 59);
  std::string out = pass();
  EXPECT_NE(out.find("SYS_SCHEDULE_ON:800\n,SYS_SCHEDULE_OFF:2000\n"), std::string::npos);
  EXPECT_EQ(content_codes(), std::vector<uint32_t>{});  // no schedule try with both times set
  // The off time itself already counts: nothing happens at 19:59, and at 20:00 playback is stopped
  // and the power-off sent.
  at(2025, 3, 5, 20, 0);
  pass();
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_SET_POWER}));

  nv::set("Adv_State", "POWER_OFF_MODE");
  // The time off runs over midnight. 21:00, 23:59 and 07:59 of the next day all lie in it, so none
  // of them may reboot the box.
  for (int hm : {2100, 2359}) {
    at(2025, 3, 5, hm / 100, hm % 100);
    pass();
  }
  at(2025, 3, 6, 7, 59);
  pass();
  EXPECT_TRUE(calls_of("reboot").empty());
  // The on time is the first minute of the power window, and here the pass reboots.
  at(2025, 3, 6, 8, 0);
  double before = boxclock::now_precise();
  pass();
  EXPECT_EQ(calls_of("reboot").size(), 1u);
  EXPECT_NEAR(boxclock::now_precise() - before, 60, 1);

  // While playing without a schedule, the off time powers off too.
  schedule_reset_thread_state();
  nv::set("Adv_State", "PLAY_MODE");
  // One minute past the off time is enough, so the pass tests a range and not just the exact
  // minute.
  at(2025, 3, 6, 20, 1);
  out = pass();
  EXPECT_NE(out.find("Check Power On/Off from Menu under PLAY_MODE "), std::string::npos);
  EXPECT_EQ(content_codes(), (std::vector<uint32_t>{CMD_CLR_MSG_MEDIA, CMD_SET_POWER}));
}

TEST_F(Schedule, EachModeIsReported) {
  // The kinds are the reports that one pass sends for a mode. CONFIG_MODE and LOCK_MODE send none.
  struct Case {
    const char* mode;
    std::vector<uint32_t> kinds;
  } cases[] = {
      {"Download_CHANGE_MODE", {CONTENT_SWITCH}},
      {"CONFIG_MODE", {}},
      {"LOCK_MODE", {}},
      {"PLAY_MODE", {PLAY_MODE}},
  };
  rmdir(root_->path("/opt/Schedule").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Forgets the last kind reported, so that a report in one case cannot hold back one in the
    // next.
    Call_CMS_reset();
    nv::set("Adv_State", c.mode);
    std::string out = pass();
    std::vector<uint32_t> kinds;
    for (const auto& r : drain<MsgPlayback>(qid_cms_send)) kinds.push_back(r.cmdtype);
    EXPECT_EQ(kinds, c.kinds);
    if (std::string(c.mode) != "LOCK_MODE") { EXPECT_NE(out.find(std::string(c.mode) + "......."), std::string::npos); }
  }
}

TEST_F(Schedule, TheThreadPassesOnceASecondUntilStopped) {
  rmdir(root_->path("/opt/Schedule").c_str());
  nv::set("Adv_State", "CONFIG_MODE");
  // The manual clock moves with each wait of the thread, so five seconds on it pass without five
  // seconds of real time.
  double before = boxclock::monotonic();
  testing::internal::CaptureStdout();
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, fun_Schedule, nullptr), 0);
  EXPECT_TRUE(testing_box::wait_until([&] { return boxclock::monotonic() - before >= 5; }));
  // The stop has to be asked for before the join, since the thread goes on passing until then and
  // the join would not return.
  schedule_request_stop();
  pthread_join(t, nullptr);
  // The capture began before the thread was created and is read after the join, so it holds all
  // the thread printed.
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CONFIG_MODE.......\n"), std::string::npos);
}

}  // namespace
