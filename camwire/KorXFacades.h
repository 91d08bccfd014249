// The video, audio and PTZ controllers of a camera object. They translate
// interface calls into the camera connection's operations.
#pragma once

#include "IPCamX.h"
#include "os_comm/os_linux.h"

class IPTZCmdGen;
class KorXConnection;
class KorXObject;

enum { EN_VC_STREAM_0 = 37, EN_VC_STREAM_1 = 38 };

class KorXVideo : public IIPCamXVideo {
 public:
  explicit KorXVideo(KorXConnection* pConn);
  ~KorXVideo() override;

  bool GetVideoType(U32& video_compress_algo, int nIndex, void* pData) override;
  bool SetVideoType(U32 video_compress_algo, int nIndex, void* pData) override;
  bool SetStreamFilePath(char* czFilePath, int nIndex, void* pData) override;
  bool GetStream(bool bStart, int nIndex, void* pData) override;
  bool GetRawData(bool bStart, int nIndex, void* pData) override;
  bool SetVideoResolution(U32 avail_video_fmt, int nIndex, void* pData) override;
  bool GetVideoResolution(U32& avail_video_fmt, int nIndex, void* pData) override;
  bool SetCameraAttribute(VIDEO_ATTRIBUTE cam_info, int nIndex, void* pData) override;
  bool GetCameraAttribute(VIDEO_ATTRIBUTE& cam_info, bool bDefault, int nIndex, void* pData) override;
  bool GetVideoStreamSetting(VIDEO_STREAM_SETTINGS& setting, int nIndex, void* pData) override;
  bool SetVideoStreamSetting(VIDEO_STREAM_SETTINGS setting, int nIndex, void* pData) override;
  bool ReGetKeyFrame(int nIndex, void* pData) override;

 private:
  KorOS::KorSyncLock m_syncLock;
  KorXConnection* m_pConn;
  U32 m_curCodecType;
};

class KorXAudio : public IIPCamXAudio {
 public:
  explicit KorXAudio(KorXConnection* pConn);
  ~KorXAudio() override;

  bool GetStream(bool bStart, int nIndex, void* pData) override;

 private:
  KorOS::KorSyncLock m_syncLock;
  KorXConnection* m_pConn;
};

// The PTZ controller of a camera: the camera passes raw bytes to the dome on
// its RS-485 bus, so the controller builds the frames of the dome's
// protocol itself. One action at a time: the frames of an action are never
// interleaved with another thread's.
class KorXPTZ : public IIPCamXPTZ {
 public:
  explicit KorXPTZ(KorXObject* pObject);
  ~KorXPTZ() override;
  KorXPTZ(const KorXPTZ&) = delete;
  KorXPTZ& operator=(const KorXPTZ&) = delete;

  // Runs the dome query; keeps a copy of the answer, or forgets the dome.
  bool GetPTZInfo(DOME_INFO& dome_info, int nIndex, void* pData) override;
  bool SetPTZInfo(DOME_INFO dome_info, int nIndex, void* pData) override;
  // One PTZ_CONTROL_TYPE action: moves at speed nValue (for a diagonal,
  // pan speed in the high 16 bits, tilt speed in the low 16), or goes to
  // preset nValue. False when the dome is unknown, the action has no frame
  // or a frame is not delivered. Throws std::invalid_argument when the
  // dome's protocol cannot carry its address.
  bool SetPTZAction(int nIndex, int nActionType, int nValue, void* pData) override;
  bool SetPTZAction(int nIndex, int nActionType, int nSpeed, int nX, int nY, int nValue, void* pData) override;
  bool GetPTZTrigger(bool bStart, int nIndex, void* pData) override;
  bool SetPTZPresetName(int nPresetIndex, char* czPresetName, int nIndex, void* pData) override;
  bool GetPTZPresetName(int nPresetIndex, char* czPresetName, int nIndex, void* pData) override;
  bool SetPTZAction(int nIndex, char* pPTZCmd, int nCmdSize, void* pData) override;

  // The dome description of the last successful query.
  DOME_INFO DomeInfo() const;

 private:
  mutable KorOS::KorSyncLock m_syncLock;
  KorXObject* m_pObject;
  IPTZCmdGen* m_pPtzCmdGen;  // chosen at the first action, owned
  DOME_INFO m_dome_info;
};
