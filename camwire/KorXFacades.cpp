#include "KorXFacades.h"

#include <cstring>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "os_comm/debug_linux.h"

namespace {
const char kTag[] = "MGMT_AGENT";
}

// ----------------------------------------------------------------- video --
KorXVideo::KorXVideo(KorXConnection* pConn) : m_pConn(pConn), m_curCodecType(EN_VC_STREAM_0) {}

KorXVideo::~KorXVideo() = default;

bool KorXVideo::GetVideoType(U32& video_compress_algo, int, void*) {
  KorOS::KorAutoLock guard(&m_syncLock);
  video_compress_algo = m_curCodecType;
  return true;
}

bool KorXVideo::SetVideoType(U32 video_compress_algo, int, void*) {
  if (video_compress_algo < EN_VC_STREAM_0) return false;
  KorOS::KorAutoLock guard(&m_syncLock);
  if (video_compress_algo == m_curCodecType) return true;
  const U32 rc = m_pConn->ChangeVideoStream(static_cast<U16>(video_compress_algo - EN_VC_STREAM_0));
  if (rc != ERR_OK) return false;
  m_curCodecType = video_compress_algo;
  return true;
}

bool KorXVideo::SetStreamFilePath(char*, int, void*) { return false; }

bool KorXVideo::GetStream(bool bStart, int nIndex, void*) {
  if (bStart) {
    m_pConn->StopStreaming();
    U32 codec;
    {
      KorOS::KorAutoLock guard(&m_syncLock);
      codec = m_curCodecType;
    }
    return m_pConn->StartStreaming(codec, static_cast<U32>(nIndex)) == ERR_OK;
  }
  return m_pConn->StopStreaming() == ERR_OK;
}

bool KorXVideo::GetRawData(bool, int, void*) { return false; }
bool KorXVideo::SetVideoResolution(U32, int, void*) { return false; }
bool KorXVideo::GetVideoResolution(U32&, int, void*) { return false; }
bool KorXVideo::SetCameraAttribute(VIDEO_ATTRIBUTE, int, void*) { return false; }
bool KorXVideo::GetCameraAttribute(VIDEO_ATTRIBUTE&, bool, int, void*) { return false; }
bool KorXVideo::GetVideoStreamSetting(VIDEO_STREAM_SETTINGS&, int, void*) { return false; }
bool KorXVideo::SetVideoStreamSetting(VIDEO_STREAM_SETTINGS, int, void*) { return false; }
bool KorXVideo::ReGetKeyFrame(int, void*) { return true; }

// ----------------------------------------------------------------- audio --
KorXAudio::KorXAudio(KorXConnection* pConn) : m_pConn(pConn) {}

KorXAudio::~KorXAudio() = default;

bool KorXAudio::GetStream(bool bStart, int nIndex, void*) {
  if (bStart) {
    m_pConn->DisableAudioStreaming();
    return m_pConn->EnableAudioStreaming(static_cast<U32>(nIndex)) == ERR_OK;
  }
  return m_pConn->DisableAudioStreaming() == ERR_OK;
}

// ------------------------------------------------------------------- PTZ --
KorXPTZ::KorXPTZ(KorXObject* pObject) : m_pObject(pObject), m_dome_info() {}

KorXPTZ::~KorXPTZ() = default;

bool KorXPTZ::GetPTZInfo(DOME_INFO& dome_info, int, void*) {
  KorXConnection* conn = dynamic_cast<KorXConnection*>(m_pObject->m_pConnCtrl);
  if (conn != nullptr && conn->GetDomeInfo(dome_info) == ERR_OK) {
    m_dome_info = dome_info;
    return true;
  }
  std::memset(&m_dome_info, 0, sizeof(m_dome_info));
  return false;
}

// The dome command generators are not part of this build yet: an action
// logs and fails without sending anything.
bool KorXPTZ::SetPTZAction(int, int nActionType, int, void*) {
  _PrintString(kTag, "SetPTZAction", "PTZ action %d not available: no dome command generator", nActionType);
  return false;
}

bool KorXPTZ::SetPTZInfo(DOME_INFO, int, void*) { return false; }
bool KorXPTZ::SetPTZAction(int, int, int, int, int, int, void*) { return false; }
bool KorXPTZ::GetPTZTrigger(bool, int, void*) { return false; }
bool KorXPTZ::SetPTZPresetName(int, char*, int, void*) { return false; }
bool KorXPTZ::GetPTZPresetName(int, char*, int, void*) { return false; }
bool KorXPTZ::SetPTZAction(int, char*, int, void*) { return false; }
