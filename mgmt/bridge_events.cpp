// mgmt_bridge's status thread: the status blocks the agent sends.
//
// Not built yet: the server's events are not acted on; every status block
// but the bridge's own exit is logged with its code.
#include <cstdio>

#include "bridge.h"
#include "mgmt_log.h"

void* sta_thread_proc(void*) {
  for (;;) {
    CMS_MSG_BLOCK_STA sta;
    if (!RecvStaMsg(sta)) break;
    if (sta.sta_type == CMS_IPC_STA_EXIT) {
      std::printf("STA thread will exit now\n");
      break;
    }
    const char* name = CmsIpcStaName(sta.sta_type);
    MLOG("Status %d (%s) is not acted on in this build", static_cast<int>(sta.sta_type),
         name != nullptr ? name : "unknown");
  }
  return nullptr;
}

void GetServerTime(kor_timeb&) { MLOG("the server time is not asked for in this build"); }
