/*
 * Turns interface calls for video, audio and PTZ into operations of a camera connection, and the
 * result codes into true or false. For video and audio, a start first stops what is running; a
 * stop ignores the camera index. A PTZ action goes through three stages: a dome query if no dome
 * is known yet, the choice of a frame generator by the dome's name and address, then the frames
 * sent over RS-485 with a pause after each. Video and audio hold a connection they do not own,
 * while PTZ looks it up through the object on each use.
 */
#include "KorXFacades.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "PTZCmdGen.h"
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

// The lock stays held while the camera is asked to switch, so the remembered type and the camera's
// stream change as one step for concurrent callers. The type becomes a zero-based index: 38 - 37 =
// 1. A failed switch leaves the old type in place, and asking for the current type sends nothing.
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
    // The result is ignored on purpose of the start: the stop only clears what may be running, and
    // the start's own result is the one reported.
    m_pConn->StopStreaming();
    U32 codec;
    {
      // The type is copied out so that the lock is free again before the start command waits for
      // the camera.
      KorOS::KorAutoLock guard(&m_syncLock);
      codec = m_curCodecType;
    }
    return m_pConn->StartStreaming(codec, static_cast<U32>(nIndex)) == ERR_OK;
  }
  return m_pConn->StopStreaming() == ERR_OK;
}

// Operations not carried out by this controller answer false and leave their output arguments
// unwritten.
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

// A stop needs no index because the connection remembers which camera's audio it switched on.
bool KorXAudio::GetStream(bool bStart, int nIndex, void*) {
  if (bStart) {
    m_pConn->DisableAudioStreaming();
    return m_pConn->EnableAudioStreaming(static_cast<U32>(nIndex)) == ERR_OK;
  }
  return m_pConn->DisableAudioStreaming() == ERR_OK;
}

// ------------------------------------------------------------------- PTZ --
namespace {

typedef IPTZCmdGen::CMD_DATA CMD_DATA;

// The speed of both focus actions, which take no speed of their own.
const int kFocusSpeed = PTZ_SPEED_3;

// Lets the generator build the frames of one action; actions without a
// generator operation leave cmdData empty.
void FillAction(IPTZCmdGen& gen, int nActionType, int nValue, CMD_DATA& d) {
  // A diagonal carries the pan speed in the high 16 bits (signed) and the
  // tilt speed in the low 16.
  const int panSpeed = static_cast<int16_t>(static_cast<uint32_t>(nValue) >> 16);
  // With nValue 0xFFFE0003 the pan speed is -2 and the tilt speed 3. The split is computed for
  // every action but used by the four diagonals alone; the others take nValue whole or not at all.
  const int tiltSpeed = static_cast<int>(static_cast<uint32_t>(nValue) & 0xFFFF);
  switch (nActionType) {
    case PTZ_UP: gen.TiltUp(nValue, d); break;
    case PTZ_DOWN: gen.TiltDown(nValue, d); break;
    case PTZ_LEFT: gen.PanLeft(nValue, d); break;
    case PTZ_RIGHT: gen.PanRight(nValue, d); break;
    case PTZ_ZOOMIN: gen.ZoomIn(nValue, d); break;
    case PTZ_ZOOMOUT: gen.ZoomOut(nValue, d); break;
    case PTZ_FOCUSIN: gen.FocusNear(kFocusSpeed, d); break;
    case PTZ_FOCUSOUT: gen.FocusFar(kFocusSpeed, d); break;
    case PTZ_PRESET_GO: gen.PresetGo(static_cast<unsigned>(nValue), d); break;
    case PTZ_HOME: gen.Home(d); break;
    case PTZ_DOWNLEFT: gen.SlopeLeftDown(panSpeed, tiltSpeed, d); break;
    case PTZ_DOWNRIGHT: gen.SlopeRightDown(panSpeed, tiltSpeed, d); break;
    case PTZ_UPLEFT: gen.SlopeLeftUp(panSpeed, tiltSpeed, d); break;
    case PTZ_UPRIGHT: gen.SlopeRightUp(panSpeed, tiltSpeed, d); break;
    case PTZ_AUTO_FOCUS_ON: gen.AutoFocus(d); break;
    case PTZ_PAN_STOP: gen.PanStop(d); break;
    case PTZ_TILT_STOP: gen.TiltStop(d); break;
    case PTZ_ZOOM_STOP: gen.ZoomStop(d); break;
    case PTZ_FOCUS_STOP: gen.FocusStop(d); break;
    case PTZ_SLOPE_STOP: gen.SlopeStop(d); break;
    default: break;  // presets are not stored; no iris, auto-iris or speed settings
  }
}

}  // namespace

KorXPTZ::KorXPTZ(KorXObject* pObject) : m_pObject(pObject), m_pPtzCmdGen(nullptr), m_dome_info() {}

KorXPTZ::~KorXPTZ() { delete m_pPtzCmdGen; }

// On failure the stored description is zeroed, so its name starts with 0 and the next SetPTZAction
// queries the dome again instead of using an old answer.
bool KorXPTZ::GetPTZInfo(DOME_INFO& dome_info, int, void*) {
  KorOS::KorAutoLock guard(&m_syncLock);
  KorXConnection* conn = dynamic_cast<KorXConnection*>(m_pObject->m_pConnCtrl);
  if (conn != nullptr && conn->GetDomeInfo(dome_info) == ERR_OK) {
    m_dome_info = dome_info;
    return true;
  }
  std::memset(&m_dome_info, 0, sizeof(m_dome_info));
  return false;
}

DOME_INFO KorXPTZ::DomeInfo() const {
  KorOS::KorAutoLock guard(&m_syncLock);
  return m_dome_info;
}

// The lock is held for the whole action, pauses included, so the frames of
// one action reach the dome together and the generator is chosen once.
bool KorXPTZ::SetPTZAction(int, int nActionType, int nValue, void*) {
  KorOS::KorAutoLock guard(&m_syncLock);
  if (m_dome_info.name[0] == 0) {
    DOME_INFO dome;
    // GetPTZInfo takes m_syncLock, which this thread already holds, so the lock has to allow a
    // second entry by its owner.
    if (!GetPTZInfo(dome, 0, nullptr)) return false;
  }
  if (m_pPtzCmdGen == nullptr) {
    m_pPtzCmdGen = CreatePTZCmdGen(m_dome_info.name, static_cast<int>(m_dome_info.address));
    if (m_pPtzCmdGen == nullptr) {
      _PrintString(kTag, "SetPTZAction", "No PTZ protocol for dome \"%.32s\"",
                   reinterpret_cast<const char*>(m_dome_info.name));
      return false;
    }
  }
  CMD_DATA cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  FillAction(*m_pPtzCmdGen, nActionType, nValue, cmd);
  // The record was zeroed before FillAction, so a count of 0 means that the action produced no
  // frame.
  if (cmd.cmdCount == 0) return false;
  KorXConnection* conn = dynamic_cast<KorXConnection*>(m_pObject->m_pConnCtrl);
  if (conn == nullptr) return false;
  for (U32 i = 0; i < cmd.cmdCount && i < 4; ++i) {
    if (conn->SendRS485Cmd(cmd.cmd[i], static_cast<int>(cmd.cmdLen[i])) != ERR_OK) return false;
    // The pause also follows the last frame, still under the lock, which keeps the next action at
    // the same distance. Two frames with an interval of 50 give send, 50 ms, send, 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(cmd.cmdInterval));
  }
  return true;
}

bool KorXPTZ::SetPTZInfo(DOME_INFO, int, void*) { return false; }
bool KorXPTZ::SetPTZAction(int, int, int, int, int, int, void*) { return false; }
bool KorXPTZ::GetPTZTrigger(bool, int, void*) { return false; }
bool KorXPTZ::SetPTZPresetName(int, char*, int, void*) { return false; }
bool KorXPTZ::GetPTZPresetName(int, char*, int, void*) { return false; }
bool KorXPTZ::SetPTZAction(int, char*, int, void*) { return false; }
