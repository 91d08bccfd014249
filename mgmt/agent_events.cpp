// mgmt_agent's server-event handlers: camwire's status thread delivers every
// message the server pushes, and its own link-lost notice, here.
#include "agent.h"
#include "mgmt_log.h"

void StaWillDisconnectProc(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_WILL_DISCONNECT");
  KorOS::KorAutoLock guard(&g_bigLock);
  disconnectedEvent.SetEvent();
}

void MyIPCamXObjectCallback::EventCallback(PVR_STA_CALLBACK_INFO pEventData, void* pData) {
  if (pEventData == nullptr) return;
  switch (pEventData->ulType) {
    case IPCAMX_STA_LINK_LOST:
      StaWillDisconnectProc(pEventData, pData);
      break;
    default:
      MLOG("STA: 0x%x\n", pEventData->ulType);
      break;
  }
}
