// Scenario playback and the media player's control come with their own
// change; until then these log and fail as the controller expects.
#include "stagehand.h"

#include "namedvalues.h"

#include <cstdio>

void* fun_MsgPoll(void*) {
  std::printf("fun_MsgPoll: media player reports are not handled in this build\n");
  return nullptr;
}

void* fun_RMFP(void*) {
  std::printf("fun_RMFP: media player control is not part of this build\n");
  return nullptr;
}

void* fun_XMLParser(void*) {
  std::printf("fun_XMLParser: scenario playback is not part of this build\n");
  return nullptr;
}

void* fun_RTSP_Play(void*) { return nullptr; }

void Register_RMFP_ON() { nv::set("TurnRMFP", "ON"); }
void Register_RMFP_OFF() { nv::set("TurnRMFP", "OFF"); }
void Register_ADV_Msg(int kind) {
  nv::set("ADV_Msg", kind == 5 ? "CMD_CONTENT_PLAY" : kind == 7 ? "CMD_BACKTO_MENU" : "NULL");
}

int Turn_On_Rmfp() {
  std::printf("Turn_On_Rmfp: the media player is not started in this build\n");
  return -1;
}

int Clear_RMFPQueue() { return -1; }
