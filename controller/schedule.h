// The schedule of a content package and the box's power times.
//
// /opt/Schedule/PowerSet.txt holds the calendar (a schedule number for each
// date) and the daily power-on and power-off time of each of the three
// schedules; /opt/Schedule/Schedule<N>.log lists the time slots of schedule
// N, each naming a scenario folder, the loop video or nothing.
//
// Check_schedule_file (declared in stagehand.h) answers what should play now;
// the schedule thread fun_Schedule runs once a second, reports the box's
// mode, ends and chains slots, and powers the box off and on.
//
// All values below are process-wide; the main thread and the schedule thread
// both ask the schedule, so every reader and writer holds schedule_lock().
#pragma once

#include <cstdint>
#include <mutex>

// -------------------------------------------------------------- tables --
constexpr int SCHEDULE_DAYS = 366;    // calendar entries
constexpr int SCHEDULE_RECORDS = 3;   // power records (schedules 1-3)
constexpr int SCHEDULE_NAME_LEN = 128;

struct PowerOnOff {
  int32_t on_hr;
  int32_t on_min;
  int32_t off_hr;
  int32_t off_min;
};

extern int open_day[SCHEDULE_DAYS];         // date keys month * 100 + day
extern int open_select_day[SCHEDULE_DAYS];  // schedule number of the same entry
extern PowerOnOff power_onoff[SCHEDULE_RECORDS];

// The slot now playing ends at sch_end_hr:sch_end_min.
extern int sch_end_hr;
extern int sch_end_min;

// The record after the one that covered the last look-up (all zero when
// there is none), and the schedule thread's copy of it.
extern int next_start;
extern int next_end;
extern char next_log_name[SCHEDULE_NAME_LEN];
extern char next_avi_log[SCHEDULE_NAME_LEN];
extern int next_avi_log_start;
extern int next_avi_log_end;

std::recursive_mutex& schedule_lock();

// ----------------------------------------------------------- functions --
// Paths are box paths (mapped through the box root here).
//
// Parses a PowerSet.txt into the calendar (SCHEDULE_DAYS entries
// each) and the power table (SCHEDULE_RECORDS records). 1 when read, -1 when
// the file cannot be opened. Entries past the calendar's room are dropped.
int parse_powerset(int* days, int* selects, PowerOnOff* power, const char* path);

// Looks a schedule log up at hour * 100 + minute (minute may be
// -1, meaning the last minute of the hour before). 1 with the covering
// record's name (SCHEDULE_NAME_LEN bytes) and end; -1 when the file cannot
// be opened, no record covers the time, or the record names nothing ("NULL")
// or a name that is no plain folder name; -2 when the first line cannot be
// read. Also refreshes the next record.
int Check_schedule_Log(int hour, int minute, const char* log_path, int* end_hr, int* end_min,
                       char* name_out);

// 1 and the next record (name of SCHEDULE_NAME_LEN bytes) when its start,
// end and name are all set; else 0.
int get_next_schedule_record(char* name_out, int* start, int* end);

// True when a schedule name can stand for a folder under /opt/Scenario:
// not empty, no "/" and no "..".
bool schedule_name_is_plain(const char* name);

// -------------------------------------------------- the schedule thread --
// One pass of the schedule thread (everything but its 1 s wait).
void schedule_pass();

// Asks fun_Schedule to end after its current pass (tests).
void schedule_request_stop();

// When it chains slots, the schedule thread runs the content threads of
// stagehand_hooks() (statemachine.h), as the main loop does.

// Forgets the schedule thread's memory of power-off and menu requests
// already made (tests).
void schedule_reset_thread_state();
