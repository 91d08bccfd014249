// stagehand's start-up and its main loop on the state queue: the box's mode
// (Adv_State), the settings items from the front end, storage remounts,
// downloads moved into place, and the life of the management processes.
#pragma once

#include "boxmsg.h"

#include <cstddef>

// What the main loop calls for the schedule decision and the content
// threads. The defaults are the controller's own; tests put their own in.
struct StagehandHooks {
  int (*check_schedule)(char* path_out);
  void* (*scenario_thread)(void*);
  void* (*loop_thread)(void*);
};
StagehandHooks& stagehand_hooks();

// The first part of start-up: the default device name, /dev/ir and the
// queues, with the box's failure lines. 0 on success, else the exit status (1).
int stagehand_open();

// The rest of start-up: the remote-control thread, /dev/123, the report,
// schedule and player threads. 0 on success, 1 when a thread could not be
// started.
int stagehand_start_threads();

// Serves the state queue until a receive fails; returns the exit status (1).
int serve_state_queue();

// Acts on one message of the state queue.
void handle_state(const mymsgbuf& m);

// The whole program: start-up, threads, state loop. Returns the exit status.
int stagehand_main();

// ------------------------------------------------- steps shared by modes --
// Clears the overlays and stops the media player, scrollers and streamtaps.
void Stop_Playback();

// Stops mgmt_agent and mgmt_bridge and waits for them (up to 40 rounds of
// 150 ms); records that the settings changed, so that CFG_END starts them.
void Stop_CMS_Modules();

// Up to 40 rounds, while mgmt_agent or mgmt_bridge still runs: stops both
// again and waits 150 ms.
void Wait_CMS_Modules_Off();

// Stops mgmt_agent and mgmt_bridge where they run, without waiting.
void Off_CMS_Modules();

// Starts mgmt_bridge and mgmt_agent when the server address and port are
// known; each setting reaches the program as one argument.
void Start_CMS_Modules();

// True when neither mgmt_agent nor mgmt_bridge runs.
bool CMS_Modules_Off();

// Unmounts /opt and mounts the device of a storage kind there, setting the
// storage status.
void Remount_STOR(const char* kind);

// Plays the loop video: asks the player thread for the player, shows
// message box 6, deletes the front end's zones, empties the player command
// queue and runs the loop-video content thread. `schedule_code` is 2 when
// the schedule names the loop video, -7 when there is no schedule.
void Play_Loop_Video(int schedule_code);

// Runs a content thread (scenario or loop-video set-up) and waits for it.
void Run_Content_Thread(void* (*body)(void*), size_t box_stack_bytes);

// Whether the loop video may play now under the menu power times: with
// `need_on`, on <= now < off; without, now < off. True when no power times
// are set.
bool In_Power_Window(bool need_on);

// The settings-changed flag (a settings item stopped the management
// processes).
bool settings_changed();
void set_settings_changed(bool v);

// Thread stack minimums on the box.
constexpr size_t kStackService = 32 * 1024;
constexpr size_t kStackScenario = 128 * 1024;
constexpr size_t kStackLoop = 64 * 1024;
