// mgmt_agent's request dispatcher: one request of the bridge at a time,
// each answered with exactly one reply (but the agent's own exit request).
#include "agent.h"
#include "mgmt_log.h"

namespace {

// The reply to a code the agent does not serve: an all-zero record.
void ReplyUnsupported(const CMS_MSG_BLOCK_CMD& req) {
  CMS_MSG_BLOCK_REP rep;
  rep.cmd_serial = req.cmd_serial;
  rep.cmd = req.cmd;
  rep.cmd_result = CMS_IPC_RESULT_UNSUPPORT_CMD;
  SendRepMsg(rep);
}

void HandleRequest(const CMS_MSG_BLOCK_CMD& req) {
  if (req.cmd == CMS_IPC_CMD_EXIT) return;  // the loop then finds bExit set
  if (req.cmd >= CMS_IPC_CMD_GET_PKG_INFO && req.cmd <= CMD_IPC_CMD_GET_SERVER_TIME && ConnectedCms() == nullptr) {
    SendNotConnectedRepMsg(req.cmd, req.cmd_serial);
    return;
  }
  ReplyUnsupported(req);
}

}  // namespace

void* MessageQueueThreadProc(void*) {
  for (;;) {
    CMS_MSG_BLOCK_CMD req;
    if (bExit.load()) break;
    MLOG("Waiting Recv Message Queue Cmd...");
    if (!RecvCmdMsg(req)) {
      MLOG("msgrcv return error");
      break;
    }
    g_bigLock.Lock();
    HandleRequest(req);
    g_bigLock.Unlock();
  }
  return nullptr;
}
