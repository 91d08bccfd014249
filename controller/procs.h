// Process helpers of the controller, over the launcher: liveness tests and
// stops by program name, the stop of the players and scrollers that every
// mode change uses, and the box's interface and restart helpers.
#pragma once

#include "boxsys.h"

// 0 when a program of that name runs, -1 when none does.
int Check_Process_On(const char* name);

// SIGUSR1 to the first process of that name, as pidof lists them.
void Off_RunningModules(const char* name);

// Ends every process of that name, as killall does.
void Force_Off_RunningModules(const char* name);

// 0 when the media player test_rmfp runs, else -1.
int Check_RMFP_On();

// get_ifname(), the test for the wireless interface: common/boxsys.h.

// The horizontal scroller ends when "1" arrives on /dev/HOriFifo. The pipe
// is opened read-write without waiting, so a scroller that is not running
// changes nothing; a missing pipe is ignored.
void Stop_HOri_Scroller();

// Stops the media player and the five scrollers (SIGUSR1 to each) and ends
// every streamtap.
void Stop_Players_And_Scrollers();

// The scroller programs, in the order they are stopped.
extern const char* const kScrollerPrograms[5];

// Starts pinset: with "1" (indicator on), "0" (off), or without an argument
// (nullptr: the indicator blinks until pinset is stopped). Only when no
// pinset runs.
void Start_Pinset(const char* arg);

// Sync_Storage (three syncs, as the box does before a reboot or after
// moving content) and Reboot_Box (syncs and reboots): common/boxsys.h.
