// The controller's send operations. Each sends exactly one message; they
// are called from several threads without further locking.
#pragma once

#include "boxmsg.h"

#include <atomic>

int Call_Adv(int code);
int Call_Adv_MsgBox(int x, const uint16_t* text16);
int Call_Adv_Package(const MsgContentBuf* pkg);
int Call_CMS(unsigned kind, const char* text);
int Call_RMFP(int kind);
int Call_RMFP_Package(const MsgRmfpBuf* pkg);
int Turn_Off_Rmfp();

// Message box K in the current language (option_language).
int Call_MsgBox_Key(int key);

// Play-report state (process-wide). The start and end times of the last
// play are read and written under the report lock: set them with
// Call_CMS_set_times.
extern std::atomic<int> Force_CallCms;
extern unsigned Last_CallCmsCmd;
extern timeb32 rmfp_start;
extern timeb32 rmfp_end;
extern std::atomic<int> option_language;

// The start and end times that the next play reports carry.
void Call_CMS_set_times(const timeb32& start, const timeb32& end);

// The report ring, for inspection by tests.
constexpr int CMS_RING_SIZE = 100;
int Call_CMS_current_index();
const MsgPlayback& Call_CMS_slot(int index);
void Call_CMS_reset();  // tests: back to the start values
