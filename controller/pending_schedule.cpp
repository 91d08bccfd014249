// The schedule, loop video and camera launch come with their own change;
// until then these log and fail as the controller expects.
#include "stagehand.h"

#include <cstdio>

void* fun_Schedule(void*) {
  std::printf("fun_Schedule: the schedule is not part of this build\n");
  return nullptr;
}

void* fun_LoopParser(void*) {
  std::printf("fun_LoopParser: loop video is not part of this build\n");
  return nullptr;
}

int Check_schedule_file(char* path_out) {
  if (path_out != nullptr) path_out[0] = '\0';
  std::printf("Check_schedule_file: the schedule is not part of this build\n");
  return -1;
}

int bring_up_nvr_client(const char*, int) {
  std::printf("bring_up_nvr_client: camera zones are not part of this build\n");
  return -1;
}
