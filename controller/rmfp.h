// Control of the platform's media player test_rmfp.
//
// Three queues connect the controller and the player: the player command
// queue (50) carries its command-line words, its file list and the start
// command; the player key queue (51) the quit key; the player report queue
// (52) brings back what it plays. The player thread fun_RMFP starts the
// player when asked (TurnRMFP "ON") and shuts it down (TurnRMFP "OFF"); the
// report thread fun_MsgPoll turns the player's reports into play reports on
// queue 100. The thread bodies, Register_RMFP_ON/OFF, Register_ADV_Msg,
// Turn_On_Rmfp, Clear_RMFPQueue and fun_RTSP_Play are declared in
// stagehand.h; this header adds what the playback set-up and tests share.
#pragma once

#include "boxmsg.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// The one player record the content threads build their messages in (the
// scenario and the loop-video thread never run at the same time).
extern MsgRmfpBuf MyRMFPVCTBuf;

// Sends one player command on the player command queue, built in
// MyRMFPVCTBuf from zero: its kind, text (cut to the field; none for
// nullptr), value and, for a camera file entry, stream control port.
void Send_Player(int32_t kind, const char* text, int32_t value, int port = 0);

// 1 while the scenario content thread sets its playback up, 0 otherwise;
// the player thread reads it (and the loop-video thread's Tag_fun_LoopParser)
// when it shuts the player down.
extern std::atomic<int> Tag_fun_XMLParser;

// 1 while fun_RTSP_Play runs.
extern std::atomic<int> rtsp_entry;

// The marker file the player keeps while it accepts the quit key.
constexpr const char* RMFP_RECORD_FILE = "/tmp/rmfp.record";

// The settings file of the live-stream routine's default camera login
// (RTSP_DEFAULT_USER, RTSP_DEFAULT_PASSWD; "admin" each when absent). The
// box installs it readable by its owner only; no program of the box writes
// it, so no settings save of the menus can take it away.
constexpr const char* RTSP_SETTINGS_FILE = "/kyx/rtsp.ini";

// One pass of the player thread (everything but its 500 ms wait).
void rmfp_pass();

// The player thread's shutdown state, for tests: handling flag (0 idle, 1
// shutting down), stage (0-3) and the count of quit attempts.
struct RmfpShutdownState {
  int handling;
  int stage;
  int count;
};
RmfpShutdownState rmfp_shutdown_state();
void rmfp_reset_shutdown_state();

// Empties a queue the controller itself writes (the player command queue
// before each new set, the play-report queue before a firmware update): as
// many messages of `text_len` as it counts, each received without waiting,
// with the box's lines naming the queue ("RMFP", "CMS"); `what` names it in
// the line of a dropped message. 1, or 0 when the count cannot be read.
int Clear_Queue(int qid, size_t text_len, const char* name, const char* what);

// ------------------------------------------------------------ start order --
// A playback's start and every stop of playback are ordered. The mode that
// asks for content begins a playback (Begin_Playback); every stop of
// playback (the menu key, a slot end, the modes and reports that stop
// playback) cancels the playback in course (Cancel_Playback), so that the
// steps of its set-up still to come (telling the front end to play,
// starting the player, the player's argument set) are not taken. Such a
// step runs under the lock the cancel takes: a stop either comes first and
// the step is not taken, or comes after it and stops what the step started.
void Begin_Playback();
void Cancel_Playback();
bool Playback_Cancelled();
// Runs `step` unless the playback in course was cancelled; true when it ran.
bool Playback_Step(const std::function<void()>& step);

// Acts on one report of the player, as the report thread does.
void handle_rmfp_report(const MsgRmfpBuf& report);
