// stagehand's process-wide state and the pieces its threads share.
//
// The settings below are written by the main thread (from settings items on
// the state queue) and read by the other threads: the numbers are atomic,
// and the texts are read and written under settings_lock() so that no
// thread sees half of a new value.
#pragma once

#include "boxqueue.h"
#include "boxtext.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

// ------------------------------------------------------------- settings --
extern std::atomic<int> splash_Interval;  // photo interval handed to the player
extern std::atomic<int> output_manner;    // output mode 0-9
extern std::atomic<int> trans_manner;     // transition given to the player
extern std::atomic<int> loop_manner;      // loop-video order: 0 listed, 1 by size, 2 random
extern std::atomic<int> loop_ratio;       // 0 or 1
extern std::atomic<int> CMS_TIMEZONE_S;   // time-zone index last received
extern char FirmVer[64];
extern char CMS_IP_Info[64];
extern char CMS_PORT_Info[64];
extern char CMS_Location[64];
extern char CAM_Login_ID[64];
extern char CAM_Login_PASS[64];
extern char devpoint[64];        // storage kind in, device name out
extern char Play_Mode_File[256]; // file named in play reports
extern char PlayBackPath[256];   // folder of the scenario being played
extern char tid_xml[256];        // scenario file the content thread parses

std::mutex& settings_lock();

// A settings text as it is now, and its replacement (cut to the field).
template <size_t N>
std::string setting_text(const char (&field)[N]) {
  std::lock_guard<std::mutex> l(settings_lock());
  return boxtext::field_text(field);
}

template <size_t N>
void set_setting_text(char (&field)[N], const std::string& value) {
  std::lock_guard<std::mutex> l(settings_lock());
  boxtext::copy_text(field, value.c_str());
}

// One playback is set up at a time: the main loop and the schedule thread
// hold this lock around playback set-up.
std::mutex& playback_lock();

// --------------------------------------------------------- thread bodies --
void* fun_IR(void*);          // remote control
void* fun_MsgPoll(void*);     // media player reports
void* fun_RMFP(void*);        // media player life cycle
void* fun_Schedule(void*);    // schedule and power times
void* fun_XMLParser(void*);   // scenario playback set-up (content thread)
void* fun_LoopParser(void*);  // loop-video playback set-up (content thread)
void* fun_RTSP_Play(void*);   // live RTSP stream (nothing starts it)

// ------------------------------------------------------ media player --
void Register_RMFP_ON();
void Register_RMFP_OFF();
void Register_ADV_Msg(int kind);
int Turn_On_Rmfp();
int Clear_RMFPQueue();

// ------------------------------------------------------------ schedule --
// The schedule's decision now: 1 a scenario (its path in path_out, 256
// bytes), 2 the loop video, negative codes as the schedule gives them.
int Check_schedule_file(char* path_out);

// ------------------------------------------------------------- cameras --
// Starts one streamtap per camera of the list (a box path) in the
// background, the n-th with stream control port 14000 + n; the number
// started, or a negative number when the list cannot be opened.
int bring_up_nvr_client(const char* list_path, int ignored);

// Deciphers `len` bytes (whole 8-byte blocks) of a camera list's login field
// with the key text (up to its first zero byte, at most 16 bytes).
void blowfish_decrypt(const unsigned char* in, const char* key, unsigned char* out, int len);
