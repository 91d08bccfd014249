// KorXObject: the one implementation of the object a connect call hands
// back. Its lock guards the callback pointer and is held during every
// callback delivery, so RegCallback(nullptr) stops all deliveries once it
// has returned.
#pragma once

#include "IPCamX.h"
#include "os_comm/os_linux.h"

class KorXObject : public IIPCamXObject {
 public:
  KorXObject();
  ~KorXObject() override;
  KorXObject(const KorXObject&) = delete;
  KorXObject& operator=(const KorXObject&) = delete;

  bool RegCallback(CIPCamXObjectCallback* pCallback) override;

  // Hands a status event to the registered callback, under the lock; does
  // nothing when none is registered.
  void DeliverEvent(VR_STA_CALLBACK_INFO& info);
  // The same when `stillWanted()`, asked under the lock, agrees.
  template <typename F>
  void DeliverEventIf(VR_STA_CALLBACK_INFO& info, F stillWanted) {
    KorOS::KorAutoLock guard(&m_syncLock);
    if (m_pCallbackCtrl != nullptr && stillWanted()) m_pCallbackCtrl->EventCallback(&info, nullptr);
  }
  // A video or audio frame, under the lock, when a callback is registered.
  void DeliverVideo(VR_CODE_CALLBACK_INFO& info);
  void DeliverAudio(VR_AUD_CALLBACK_INFO& info);

  // The low 32 bits of the object's address, as the callback records carry it.
  ULONG IndexValue() const;

  KorOS::KorSyncLock m_syncLock;
};
