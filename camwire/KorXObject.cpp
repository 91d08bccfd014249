/*
 * Passes status, video and audio records to the one registered callback, with registration and
 * delivery sharing a lock.
 */
#include "KorXObject.h"

#include <cstdint>

KorXObject::KorXObject() = default;

KorXObject::~KorXObject() = default;

bool KorXObject::RegCallback(CIPCamXObjectCallback* pCallback) {
  KorOS::KorAutoLock guard(&m_syncLock);
  m_pCallbackCtrl = pCallback;
  return true;
}

// The callback runs inside the lock, so a slow one also holds up deliveries from other threads and
// any RegCallback call made there.
void KorXObject::DeliverEvent(VR_STA_CALLBACK_INFO& info) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (m_pCallbackCtrl != nullptr) m_pCallbackCtrl->EventCallback(&info, nullptr);
}

void KorXObject::DeliverVideo(VR_CODE_CALLBACK_INFO& info) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (m_pCallbackCtrl != nullptr) m_pCallbackCtrl->VideoRawCallback(&info, nullptr);
}

void KorXObject::DeliverAudio(VR_AUD_CALLBACK_INFO& info) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (m_pCallbackCtrl != nullptr) m_pCallbackCtrl->AudioRawCallback(&info, nullptr);
}

ULONG KorXObject::IndexValue() const {
  return static_cast<ULONG>(reinterpret_cast<uintptr_t>(this));
}
