// The controller's send operations. Each sends exactly one message; they
// are called from several threads without further locking.
#pragma once

#include "boxmsg.h"

int Call_Adv(int code);
int Call_Adv_MsgBox(int x, const uint16_t* text16);
int Call_Adv_Package(const MsgContentBuf* pkg);
int Call_CMS(unsigned kind, const char* text);
int Call_RMFP(int kind);
int Call_RMFP_Package(const MsgRmfpBuf* pkg);
int Turn_Off_Rmfp();

// Message box K in the current language (option_language).
int Call_MsgBox_Key(int key);

// Play-report state (process-wide).
extern int Force_CallCms;
extern unsigned Last_CallCmsCmd;
extern timeb32 rmfp_start;
extern timeb32 rmfp_end;
extern int option_language;

// The report ring, for inspection by tests.
constexpr int CMS_RING_SIZE = 100;
int Call_CMS_current_index();
const MsgPlayback& Call_CMS_slot(int index);
void Call_CMS_reset();  // tests: back to the start values
