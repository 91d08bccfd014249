// The session side of a link: tear-down, the status thread (pushed
// messages, keep-alive answers, the link-lost event), the data connection
// and its thread (video and audio frames), the streaming commands and the
// Extend operations.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "korx_socket.h"
#include "korx_stream.h"
#include "os_comm/debug_linux.h"

// Logs under the name of the enclosing function. Methods that log under another name, such as
// _StaLoop with "_StaThreadProc", call _PrintString themselves.
#define KLOG(...) _PrintString("MGMT_AGENT", __func__, __VA_ARGS__)

using korx::MakeHeader;

namespace {
// 100 rounds of 100 ms make the 10 seconds that _Disconnect waits for another thread before it
// gives up.
constexpr useconds_t kDisconnectRoundUs = 100 * 1000;
constexpr int kDisconnectRounds = 100;
constexpr U32 kEnVcStream0 = 37;  // EN_VC_STREAM_0; EN_VC_STREAM_1 follows
// Only the first two streams of a camera can be chosen.
constexpr U16 kChoosableStreams = 2;

// Shutting a socket down wakes a thread blocked on it but keeps the descriptor number reserved;
// closing is left to a later step, when nobody uses the number any more.
void ShutdownIfOpen(int s) {
  if (s != -1) shutdown(s, SHUT_RDWR);
}

// Two codes that are named as errors also count as acceptance here, so the caller goes on to open
// its data connection for them as well.
bool AcceptedDataAnswer(U32 error) {
  return error == 0 || error == ERR_OK || error == IPCAMX_ERR_DATA_ALREADY_OPEN || error == IPCAMX_ERR_DATA_ACCEPTED;
}
}  // namespace

// ---------------------------------------------------------------- tear-down --
KorXConnection::~KorXConnection() {
  // A disconnect running on another thread must end before the connection
  // goes, however long it takes.
  for (;;) {
    Disconnect(nullptr);
    {
      KorOS::KorAutoLock guard(&m_syncLock);
      // The state alone is not enough: a disconnect on another thread sets DISCONNECTED while it
      // still holds locks of this object and has its count to lower. Both conditions are read
      // under one lock, so the members outlive their last user.
      if (m_curState == STATE_DISCONNECTED && m_disconnectsRunning == 0) break;
    }
    usleep(kDisconnectRoundUs / 10);
  }
  // Closed after the loop because _Disconnect still sends its wake-up byte through this socket.
  if (m_connExitSocket != -1) {
    shutdown(m_connExitSocket, SHUT_RDWR);
    close(m_connExitSocket);
    m_connExitSocket = -1;
  }
}

int KorXConnection::DisconnectsInProgress() {
  KorOS::KorAutoLock guard(&m_syncLock);
  return m_disconnectsRunning;
}

// The count brackets the whole of _Disconnect, including its waits, and is what the destructor
// watches. Do not call this from a callback on the status or data thread: the disconnect joins
// those threads, and the callback's own thread could not end.
bool KorXConnection::Disconnect(void*) {
  KLOG("Start...");
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    ++m_disconnectsRunning;
  }
  const bool done = _Disconnect();
  KorOS::KorAutoLock guard(&m_syncLock);
  --m_disconnectsRunning;
  return done;
}

// Waits until the link is either down or fully up, then takes it down in a fixed order: state,
// socket shutdown, thread joins, socket close. Returns true at once when already disconnected, and
// false when another thread's connect or disconnect has not finished after 100 rounds. On that
// false return nothing of the link has been torn down by this call.
bool KorXConnection::_Disconnect() {
  const char* func = "Disconnect";
  for (int round = 1;; ++round) {
    m_syncLock.Lock();
    const STATE state = m_curState;
    if (state == STATE_DISCONNECTED) {
      _PrintString("MGMT_AGENT", func, "Already disconnected.");
      m_syncLock.Unlock();
      return true;
    }
    if (state == STATE_CONNECTED) break;  // leave the loop holding the lock
    if (state == STATE_DISCONNECTING) {
      _PrintString("MGMT_AGENT", func, "Another thread disconnecting now...");
    } else {
      // A connect is in progress on another thread, which owns its sockets:
      // wake its connect wait through the exit socket and make its pending
      // receive fail; it then closes its sockets and reports failure.
      _PrintString("MGMT_AGENT", func, "current connecting now. Send 'Exit' to Internal Socket");
      m_bAbortConnect = true;
      const char zero = 0;
      sendto(m_connExitSocket, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&m_connExitSocketAddr),
             sizeof(m_connExitSocketAddr));
      ShutdownIfOpen(m_cmdSocket);
      ShutdownIfOpen(m_staSocket);
    }
    m_syncLock.Unlock();
    usleep(kDisconnectRoundUs);
    if (round >= kDisconnectRounds) {
      _PrintString("MGMT_AGENT", func, "retry count over 10 sec");
      return false;
    }
  }

  _PrintString("MGMT_AGENT", func, "\t 1.Set state to DISCONNECTING");
  // Set before the sockets are shut down, because the shutdown ends the status loop, and
  // _DeliverLinkLost reports a lost link only while the state is CONNECTED. In the reverse order a
  // wanted disconnect could be reported as a lost link.
  m_curState = STATE_DISCONNECTING;
  _PrintString("MGMT_AGENT", func, "\t 2.Shutdown all sockets");
  ShutdownIfOpen(m_staSocket);
  ShutdownIfOpen(m_cmdSocket);
  ShutdownIfOpen(m_dataSocket);
  // This socket is shut down but not closed here. It belongs to _InitStreamDataReceiving on
  // another thread, whose login then fails and which closes the socket itself.
  ShutdownIfOpen(m_dataSocketOpening);
  // A data connection may be waiting for its TCP connect.
  const char zero = 0;
  sendto(m_connExitSocket, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&m_connExitSocketAddr),
         sizeof(m_connExitSocketAddr));
  // The thread objects are this call's from here on: only it joins and
  // deletes them.
  KorOS::KorThread* sta = m_pStaThread;
  KorOS::KorThread* data = m_pDataThread;
  m_pStaThread = nullptr;
  m_pDataThread = nullptr;
  // The lock must be free before the joins: both threads take it on their way out, the status
  // thread to test the state and the data thread to close its socket. Joining with the lock held
  // would leave each side waiting for the other.
  m_syncLock.Unlock();

  _PrintString("MGMT_AGENT", func, "\t 3.Waiting STA thread exit");
  if (sta != nullptr) {
    sta->Join();
    delete sta;
  }
  _PrintString("MGMT_AGENT", func, "\t 4.Waiting DATA thread exit");
  if (data != nullptr) {
    data->Join();
    delete data;
  }

  // A command still running on another thread holds the command connection;
  // its receive fails on the shut-down socket, and only then may the
  // sockets be closed (their numbers would otherwise be reused under it).
  KorOS::KorAutoLock io(&m_ioLock);
  KorOS::KorAutoLock guard(&m_syncLock);
  _PrintString("MGMT_AGENT", func, "\t 5.Closing all sockets");
  _CloseSocketLocked(m_staSocket);
  _CloseSocketLocked(m_cmdSocket);
  _CloseSocketLocked(m_dataSocket);
  // The link's records return to their idle values in the same locked stretch that sets
  // DISCONNECTED, so a thread that sees this state also finds the sockets closed. A camera index
  // of -1 stands for no camera streaming.
  KorXResetDeviceInfo(m_devInfo);
  m_bRecvingVideoData = false;
  m_bRecvingAudioData = false;
  m_streamingVideoCamIndexZero = -1;
  m_streamingAudioCamIndexZero = -1;
  m_bOutOfStep = false;
  m_curState = STATE_DISCONNECTED;
  _PrintString("MGMT_AGENT", func, "\t 6.Successfully disconnect.");
  return true;
}

// ------------------------------------------------------------ status thread --
void* KorXConnection::_StaThreadProc(void* param) {
  static_cast<KorXConnection*>(param)->_StaLoop();
  return nullptr;
}

// Builds the record on the stack and delivers it before returning, so data has to stay valid just
// for the duration of the call. Zeroing first gives fields not set here the value 0. Without an
// object the event is dropped. The camera number passed on is zero-based.
void KorXConnection::_DeliverStatus(U32 type, void* data, U32 length, int camIndexZero) {
  if (m_pObject == nullptr) return;
  VR_STA_CALLBACK_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.iIndex = m_pObject->IndexValue();
  info.iCamNum = static_cast<ULONG>(camIndexZero);
  info.ulType = type;
  info.pData = data;
  info.ulDataLength = length;
  GetLocalTime(&info.Time);
  m_pObject->DeliverEvent(info);
}

// Called once, when the status loop ends for whatever reason; the state test separates a broken
// link from a requested disconnect. The lock order here is the object's lock first, then
// m_syncLock, so code that holds m_syncLock must not wait for the object's lock, for example by
// delivering an event.
void KorXConnection::_DeliverLinkLost(int camIndexZero) {
  if (m_pObject == nullptr) return;
  VR_STA_CALLBACK_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.iIndex = m_pObject->IndexValue();
  info.iCamNum = static_cast<ULONG>(camIndexZero);
  info.ulType = IPCAMX_STA_LINK_LOST;
  GetLocalTime(&info.Time);
  // Asked under the object's lock: a disconnect that has begun (and the
  // RegCallback(null) before it) stops the event.
  m_pObject->DeliverEventIf(info, [this] {
    KorOS::KorAutoLock guard(&m_syncLock);
    return m_curState == STATE_CONNECTED;
  });
}

U32 KorXConnection::_VsKeepAliveAnswer() {
  command_header_stru req;
  rep_result_stru rep;
  // The answer's reply is not tested.
  korx::Exchange ex = korx::Command("_StaThreadProc", req, korx::CMD_KEEP_ALIVE_ACK, rep);
  return _Command(ex);
}

// Reads status messages until the socket fails or a header is unusable, and hands each one on
// complete with its header. There is no resynchronising: after a bad sync word or size the start
// of the next message is unknown, so the loop ends. The link's state stays CONNECTED afterwards
// and its sockets stay open until Disconnect runs.
void KorXConnection::_StaLoop() {
  const char* func = "_StaThreadProc";
  int s;
  int cam;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    // Copied once under the lock. The copy stays usable for the whole loop because _Disconnect
    // closes the status socket after it has joined this thread.
    s = m_staSocket;
    cam = m_devInfo.camIndexZero;
  }
  if (s != -1) {
    // The message buffer grows to the largest message and is reused.
    std::vector<U8> buf;
    for (;;) {
      reply_header_stru h;
      if (!_Rrecv(s, &h, sizeof(h), 0, 0)) break;
      // The size counts the header too. Rejecting smaller values keeps the subtraction that gives
      // the body length below from wrapping.
      if (h.sync != korx::kSyncReply || h.size < sizeof(h)) {
        _PrintString("MGMT_AGENT", func, "Invalid STA header");
        break;
      }
      if (h.size > korx::kMaxStatusMessageSize) {
        _PrintString("MGMT_AGENT", func, "STA message of %u bytes over limit", h.size);
        break;
      }
      if (h.rep_id != STA_CMS_FS_DATA) _PrintString("MGMT_AGENT", func, "STA Type: %04x", h.rep_id);
      // The answer goes out before the rest of the message is read and before the callback runs,
      // so a slow callback does not delay it. If it fails, the link counts as lost.
      if (h.rep_id == IPCAMX_STA_KEEP_ALIVE && _VsKeepAliveAnswer() != ERR_OK) break;
      if (buf.size() < h.size) buf.resize(h.size);
      // The header is put back in front of the body, so the callback sees the message as it was
      // sent. After a message of 500 bytes, one of 200 reuses the same buffer and is passed with
      // length 200; the bytes behind it are left over from the earlier message.
      std::memcpy(buf.data(), &h, sizeof(h));
      if (!_Rrecv(s, buf.data() + sizeof(h), static_cast<int>(h.size - sizeof(h)), 0, 0)) break;
      _DeliverStatus(h.rep_id, buf.data(), h.size, cam);
    }
  }
  _DeliverLinkLost(cam);
}

// -------------------------------------------------------------- data thread --
void* KorXConnection::_DataThreadProc(void* param) {
  static_cast<KorXConnection*>(param)->_DataLoop();
  return nullptr;
}

// Reads packets from the data connection and turns them into video and audio callbacks, one at a
// time on this thread. A packet is a header, an optional extension and a payload. The payload is
// read even for packets that are then skipped, since the next header starts right after it.
void KorXConnection::_DataLoop() {
  const char* func = "_DataThreadProc";
  int s;
  int cam;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    s = m_dataSocket;
    cam = m_devInfo.camIndexZero;
  }
  const ULONG index = m_pObject != nullptr ? m_pObject->IndexValue() : 0;
  {
    korx::video_server_saved_file_header_stru2 fileHead;
    // The stream opens with this file header. It is read to get past it, and its content is not
    // used.
    _Rrecv(s, &fileHead, sizeof(fileHead), 0, 0);
  }
  // Frames are delivered from this buffer, which grows to the largest frame
  // and is reused.
  std::vector<U8> payload;
  U32 lastSerial = 0;
  int videoType = -1;
  U32 fourcc = 0;
  int audioType = -1;
  U32 audioCodec = 0;
  for (;;) {
    korx::kor_ps_stream_header2 ph;
    if (!_Rrecv(s, &ph, sizeof(ph), 0, 0)) break;
    // No byte-wise search: the next 36 bytes are taken as the next header.
    if (ph.h.sync != korx::kSyncStream) continue;
    if (ph.h.vin_id == korx::kVinVideoLost) _PrintString("MGMT_AGENT", func, "Cam(%d) Video Lost", cam + 1);
    const U16 type = ph.h.stream_data_type;
    const korx::StreamKind kind = korx::_StreamTypeIs(type);
    korx::kor_ps_stream_header2_ext ext;
    std::memset(&ext, 0, sizeof(ext));
    const bool extended = ph.video_format == korx::kVideoFormatExtended;
    U32 headLength = sizeof(ph);
    // The extension has to be taken off the stream before the payload, and its length joins
    // headLength so that it is not counted as payload.
    if (extended) {
      if (!_Rrecv(s, &ext, sizeof(ext), 0, 0)) break;
      headLength += sizeof(ext);
    }
    // This test protects the unsigned subtraction below: a size of 20 with the 36-byte header
    // would give a payload of 4294967280 bytes instead of an error. The upper limit is tested
    // before the buffer grows, so a wrong size does not cause a huge allocation.
    if (ph.h.size < headLength) {
      _PrintString("MGMT_AGENT", func, "Stream packet of %u bytes shorter than its headers", ph.h.size);
      break;
    }
    if (ph.h.size > korx::kMaxStreamPacketSize) {
      _PrintString("MGMT_AGENT", func, "Stream packet of %u bytes over limit", ph.h.size);
      break;
    }
    // For example, a packet of 1036 bytes without the extension carries 1036 - 36 = 1000 bytes of
    // payload.
    const U32 n = ph.h.size - headLength;
    if (payload.size() < n) payload.resize(n);
    if (!_Rrecv(s, payload.data(), static_cast<int>(n), 0, 0)) break;
    // A checksum of 0 means there is none to test. A mismatch is logged and the packet still goes
    // on to delivery.
    if (extended && ext.dwCheckSum != 0 && !korx::_StreamDataChecksum(payload.data(), n, ext.dwCheckSum)) {
      _PrintString("MGMT_AGENT", func, "Stream Data Checksum Error!");
    }
    if (type == korx::SDT_VIDEO_KEEP_ALIVE) {
      _PrintString("MGMT_AGENT", func, "==>Lost or Keep Alive\n");
      continue;
    }
    // Reported as a status event without data rather than as a frame; it does not touch
    // lastSerial, so the gap test below is unaffected.
    if (type == korx::SDT_VIDEO_LOST) {
      _DeliverStatus(IPCAMX_STA_VIDEO_LOST, nullptr, 0, cam);
      continue;
    }
    if (kind == korx::STREAM_VIDEO) {
      // After a gap, frames wait for the next key frame.
      if (ph.serial != lastSerial + 1 && ph.serial != 0 && ph.vop_type != 0) {
        _PrintString("MGMT_AGENT", func, "==>Wait I Frame\n");
        continue;
      }
      // A skipped frame does not get here, which keeps the gap open. After serial 7, frames 9 and
      // 10 with a nonzero vop_type are both dropped, key frame 12 is accepted, and 13 then follows
      // normally. Serial 0 passes without this test, so a count that restarts is not taken for a
      // gap.
      lastSerial = ph.serial;
      if (ph.vop_type == 0) {
        _PrintString("MGMT_AGENT", func, "Video KeyFrame: %d, Serial %d, Size: %d\n", 1, static_cast<int>(ph.serial),
                     static_cast<int>(n));
      }
      // The code is looked up again only when the stream type changes, not for every frame.
      if (type != videoType) {
        videoType = type;
        fourcc = korx::GetVideoCodecFccID(type);
      }
      VR_CODE_CALLBACK_INFO v;
      std::memset(&v, 0, sizeof(v));
      v.iIndex = index;
      v.iCamNum = static_cast<ULONG>(cam);
      v.pData = payload.data();
      v.ulDataLength = n;
      v.BmpHeader.biSize = sizeof(BITMAPINFOHEADER);
      // The extension states width and height itself; without it, video_format is an index-like
      // code that VideoFormatSize turns into a size.
      if (extended) {
        v.BmpHeader.biWidth = static_cast<LONG>(ext.width);
        v.BmpHeader.biHeight = static_cast<LONG>(ext.height);
      } else {
        const korx::VIDEO_FORMAT_MAPPING size = korx::VideoFormatSize(ph.video_format);
        v.BmpHeader.biWidth = size.width;
        v.BmpHeader.biHeight = size.height;
      }
      v.BmpHeader.biCompression = fourcc;
      v.BmpHeader.biSizeImage = n;
      v.IsKeyFrame = ph.vop_type == 0 ? 1 : 0;
      v.SerialNum = ph.serial;
      if (m_pObject != nullptr) m_pObject->DeliverVideo(v);
    } else if (kind == korx::STREAM_AUDIO) {
      if (type != audioType) {
        U32 codec;
        // An unknown audio type skips the packet and leaves audioType as it was, so the codec kept
        // from before is never attached to a type it does not belong to.
        if (!korx::_GetAudioCompressCodecByStreamDataType(type, codec)) continue;
        audioType = type;
        audioCodec = codec;
      }
      const korx::AudioFormat format = korx::_ParseAudioFormatType(ph.audio_format);
      // This record and the payload buffer are lent to the callback: extra goes away at the end of
      // this pass, and the next packet overwrites the payload. A callback that needs them later
      // has to copy them.
      VR_AUD_EXTRA_INFO1 extra = {audioCodec, ph.audio_format, 0, 0};
      VR_AUD_CALLBACK_INFO a;
      std::memset(&a, 0, sizeof(a));
      a.iIndex = index;
      a.iAudioNum = static_cast<ULONG>(cam);
      a.pData = payload.data();
      a.ulDataLength = n;
      a.ulChannels = format.channels;
      a.ulSampleRate = format.sampleRate;
      a.ulBitPerSample = static_cast<int>(format.bitsPerSample);
      GetLocalTime(&a.Time);
      a.Tick = GetTickCount();
      a.Status = 0;
      a.ulReserve1 = AUD_EXTRA_DATA1;
      a.pReserve1 = &extra;
      if (m_pObject != nullptr) m_pObject->DeliverAudio(a);
    }
  }
  // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
  std::vector<U8>().swap(payload);
  // The data connection is gone while the link may stay: closed here and
  // marked so, the next video or audio start opens a new one.
  KorOS::KorAutoLock guard(&m_syncLock);
  // Once this is closed, _VsStartVideo and _VsTransmitAudio see -1 and open a new connection. The
  // thread object stays in m_pDataThread until the next opening or a disconnect joins it.
  if (m_dataSocket == s) _CloseSocketLocked(m_dataSocket);
}

// ---------------------------------------------------------- data connection --
U32 KorXConnection::_InitStreamDataReceiving() {
  const char* func = "_InitStreamDataReceiving";
  {
    // The caller holds m_ioLock, so no second opening can run beside this one. The order is fixed:
    // announce the stream on the command connection, connect and log in on a new socket, start
    // video, then publish the socket together with its thread. Until that last step a failure
    // closes the new socket and leaves m_dataSocket at -1.
    KorOS::KorAutoLock guard(&m_syncLock);
    if (m_dataSocket != -1) return IPCAMX_ERR_DATA_ALREADY_OPEN;
  }
  command_header_stru req;
  korx::rep_connect_video_stru rep;
  korx::Exchange ex = korx::Command(func, req, korx::CMD_CONNECT_VIDEO_STREAM, rep);
  ex.checks = korx::RESULT_WORD;
  ex.resultAt = offsetof(korx::rep_connect_video_stru, error);
  ex.recvFailed = "recv REP_CONNECT_VIDEO_STREAM failed";
  U32 rc = _Command(ex);
  // Without an answer, rc describes the failed exchange. With one, it is the device's own error
  // word, taken from the place set in resultAt, and AcceptedDataAnswer decides whether to go on.
  if (!ex.answered) return rc;
  if (!AcceptedDataAnswer(rc)) return rc;

  // The data connection goes to the link's own address and port (the
  // reply's port is not used). This thread holds m_ioLock on a link that is
  // up, so the link's records stay as they are.
  const _DeviceInfo& di = m_devInfo;
  // A separate record for the data login, so that the link's own m_devInfo is not overwritten
  // while it is in use.
  _DeviceInfo dataInfo;
  int ds = -1;
  rc = _CreateVsConnection0(di.svrIP, di.port, di.user, di.pw, di.isSuperUser, korx::LOGIN_TYPE_DATA,
                            di.conn_timeout, di.recv_timeout, di.send_timeout, di.clientID, ds, dataInfo);
  if (rc != ERR_OK) {
    _PrintString("MGMT_AGENT", func, "Create Data Socket failed...");
    return rc;
  }
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    // Published so that a disconnect can shut the socket down during the login; otherwise the
    // disconnect would have to wait for the login to end by itself, since both need m_ioLock.
    m_dataSocketOpening = ds;
  }
  // Forgets and closes the socket in one locked step, so a disconnect never shuts down a number
  // that has been closed and given to something else. The last use below calls it with m_syncLock
  // already held, which requires a lock its owner can enter again.
  auto dropOpening = [this, &ds]() {
    KorOS::KorAutoLock guard(&m_syncLock);
    m_dataSocketOpening = -1;
    _CloseSocketLocked(ds);
  };
  _SetSocketTcpNoDelay(ds, true);
  U32 clientID = di.clientID;
  rc = _CreateVsConnection1(ds, di.user, di.pw, di.isSuperUser, korx::LOGIN_TYPE_DATA, clientID, dataInfo);
  if (rc != ERR_OK) {
    dropOpening();
    _PrintString("MGMT_AGENT", func, "Data Socket Login failed...");
    return rc;
  }
  command_header_stru start;
  rep_result_stru started;
  korx::Exchange sex = korx::Command(func, start, korx::CMD_START_VIDEO, started);
  sex.recvFailed = "recv CMD_START_VIDEO failed";
  // Whatever the reason, a failed start is reported as a connection error; the device's code is
  // not passed on.
  if (_Command(sex) != ERR_OK) {
    dropOpening();
    return IPCAMX_ERR_CONNECTION;
  }

  // A data thread whose connection broke has marked it closed and is
  // ending: it is joined and a new one runs on the new connection.
  KorOS::KorThread* old;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    // Taken out under the lock, so either this method or a disconnect gets the pointer, not both,
    // and the thread is joined and deleted once. The join happens outside the lock because the
    // ending thread needs it to close its socket.
    old = m_pDataThread;
    m_pDataThread = nullptr;
  }
  if (old != nullptr) {
    old->Join();
    delete old;
  }
  KorOS::KorAutoLock guard(&m_syncLock);
  // The link is tested in the same locked stretch that publishes the socket and the thread. A
  // disconnect that came first is noticed here, and one that comes later finds both and takes them
  // down.
  if (!_LinkUpLocked()) {
    dropOpening();
    return IPCAMX_ERR_CONNECTION;
  }
  // Ownership moves from the opening slot to m_dataSocket; from here the socket is closed by the
  // data thread or by a disconnect. m_dataSocket is set before Run because _DataLoop reads it as
  // its first step.
  m_dataSocketOpening = -1;
  m_dataSocket = ds;
  m_pDataThread = new KorOS::KorThread();
  try {
    m_pDataThread->Run(&KorXConnection::_DataThreadProc, this);
  } catch (...) {
    // If the thread cannot start, no one would read the socket. Both are removed before the
    // exception goes on, so a later disconnect does not join a thread that never ran.
    delete m_pDataThread;
    m_pDataThread = nullptr;
    _CloseSocketLocked(m_dataSocket);
    throw;
  }
  return ERR_OK;
}

// ---------------------------------------------------------------- streaming --
bool KorXConnection::_IsServerClass() {
  KorOS::KorAutoLock guard(&m_syncLock);
  return korx::IsServerClass(m_devInfo.device_type);
}

// Sends one command whose reply is a plain result record. With resultWord the reply's result is
// checked as well. answered may be null; it tells a refusal by the device from a missing reply,
// which rc alone does not.
U32 KorXConnection::_VsSwitch(const char* func, void* cmd, U32 size, U32 cmdId, const char* recvFailed,
                              bool resultWord, bool* answered) {
  rep_result_stru rep;
  korx::Exchange ex(func, cmd, size, cmdId, &rep, sizeof(rep));
  ex.recvFailed = recvFailed;
  if (resultWord) ex.checks = korx::RESULT_WORD;
  const U32 rc = _Command(ex);
  if (answered != nullptr) *answered = ex.answered;
  return rc;
}

// Expects m_ioLock to be held and the link to be up. The data connection is opened first if
// needed, so that frames have somewhere to arrive before the camera is told to transmit.
U32 KorXConnection::_VsStartVideo(U32 camIndexZero) {
  const char* func = "_VsStartVideo";
  _PrintString("MGMT_AGENT", func, "Start Video of Camera %d(1-based).", static_cast<int>(camIndexZero + 1));
  bool open;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    open = m_dataSocket != -1;
  }
  if (!open) {
    const U32 rc = _InitStreamDataReceiving();
    if (rc != ERR_OK) return rc;
  }
  // 1 << index exists for the first 32 cameras only; the others, and every
  // camera of a server-class device, are switched by number.
  U32 rc;
  if (_IsServerClass() || camIndexZero >= 32) {
    korx::cmd_enable_camera_transmit_stru2 cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.camera_num = camIndexZero;
    cmd.bEnable = 1;
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMITTED_CAMERA2, "recv CMD_SET_TRANSMITTED_CAMERA2 failed",
                   false);
  } else {
    korx::cmd_enable_camera_transmit_stru cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    // Camera 5 gives 1 << 5 = 32, and camera 31 gives 0x80000000, which is why the shifted 1 is
    // unsigned.
    cmd.camera_mask = 1u << camIndexZero;
    cmd.stream_mask = 0;
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMITTED_CAMERA, "recv CMD_SET_TRANSMITTED_CAMERA failed",
                   false);
  }
  if (rc != ERR_OK) return rc;
  // Recorded only after the device has agreed. _VsStopVideo and _VsChangeVideoStream rely on this
  // pair to know what is running and for which camera.
  m_bRecvingVideoData = true;
  m_streamingVideoCamIndexZero = static_cast<int>(camIndexZero);
  // Audio that was on is requested again, which restores it when the data connection had to be
  // opened anew. Its result is not reported, so a video start succeeds even if this fails.
  if (m_bRecvingAudioData) _VsTransmitAudio(true, static_cast<U32>(m_streamingAudioCamIndexZero));
  _PrintString("MGMT_AGENT", func, "End...");
  return ERR_OK;
}

// Does nothing and succeeds when no video is running, so it can be called before every start. If
// the command fails, the flag and the camera number stay, and a later stop tries again.
U32 KorXConnection::_VsStopVideo() {
  const char* func = "_VsStopVideo";
  if (!m_bRecvingVideoData) return ERR_OK;
  _PrintString("MGMT_AGENT", func, "Stop Video of Camera %d(1-based).", m_streamingVideoCamIndexZero + 1);
  U32 rc;
  if (_IsServerClass()) {
    korx::cmd_enable_camera_transmit_stru2 cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.camera_num = static_cast<U32>(m_streamingVideoCamIndexZero);
    cmd.bEnable = 0;
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMITTED_CAMERA2, "Recv _VsStopVideo failed", false);
  } else {
    korx::cmd_enable_camera_transmit_stru cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMITTED_CAMERA, "recv CMD_SET_TRANSMITTED_CAMERA failed",
                   false);
  }
  if (rc != ERR_OK) return rc;
  // The data connection stays open.
  m_streamingVideoCamIndexZero = -1;
  m_bRecvingVideoData = false;
  return ERR_OK;
}

// Switches audio on or off for one camera. Switching on opens the data connection when there is
// none; switching off does not open one just to end a stream.
U32 KorXConnection::_VsTransmitAudio(bool on, U32 camIndexZero) {
  const char* func = "_VsTransmitAudio";
  bool open;
  {
    KorOS::KorAutoLock guard(&m_syncLock);
    open = m_dataSocket != -1;
  }
  if (!open) {
    if (!on) return ERR_OK;
    const U32 rc = _InitStreamDataReceiving();
    if (rc != ERR_OK) return rc;
  }
  // As for video: by number on server-class devices and past camera 31.
  U32 rc;
  bool answered = false;
  if (_IsServerClass() || camIndexZero >= 32) {
    korx::cmd_set_transmitted_audio_stru2 cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.audio_num = camIndexZero;
    cmd.bEnable = on ? 1 : 0;
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMIT_AUDIO2, "recv CMD_SET_TRANSMIT_AUDIO2 failed", true,
                   &answered);
  } else {
    korx::cmd_set_transmitted_audio_stru cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    // Camera 3 gives the mask 8 when switched on. Off is an empty mask, so the camera number plays
    // no part in it.
    cmd.codec_mask = on ? 1u << camIndexZero : 0;
    rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_SET_TRANSMIT_AUDIO, "recv CMD_SET_TRANSMIT_AUDIO2 failed", true,
                   &answered);
  }
  // The records follow whether the device answered, not what it answered: after a reply they are
  // set even if rc holds an error, and without a reply they stay as they were.
  if (!answered) return rc;
  m_bRecvingAudioData = on;
  m_streamingAudioCamIndexZero = on ? static_cast<int>(camIndexZero) : -1;
  return rc;
}

// codec_no carries a camera bit here: camera 3 gives 8. The same bit is sent for on and off, and
// the enable field tells them apart. Cameras from 32 on have no bit, so nothing is sent for them
// and the call succeeds.
U32 KorXConnection::_VsAudioEnable(bool enable, U32 camIndexZero) {
  if (camIndexZero >= 32) return ERR_OK;
  korx::cmd_enable_audio_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.codec_no = 1u << camIndexZero;
  cmd.enable = enable ? 1 : 0;
  korx::rep_enable_audio_stru rep;
  korx::Exchange ex = korx::Command("_VsAudioEnable", cmd, korx::CMD_AUDIO_ENABLE, rep);
  ex.recvFailed = "recv REP_AUDIO_ENABLE failed";
  return _Command(ex);
}

// Sends one command for each of the two streams, since choosing one also means stopping the other.
// For index 1, format 37 goes out with stop_streaming 1, then format 38 with 0. The first failure
// ends the loop, so the second stream may then not have been told.
U32 KorXConnection::_VsChooseCameraCodec(U16 streamIndexZero) {
  const char* func = "_VsChooseCameraCodec";
  for (U32 fmt = kEnVcStream0; fmt <= kEnVcStream0 + 1; ++fmt) {
    const bool chosen = fmt == kEnVcStream0 + streamIndexZero;
    _PrintString("MGMT_AGENT", func, "iStream(%d) Enable %d", static_cast<int>(fmt - kEnVcStream0), chosen ? 1 : 0);
    korx::cmd_choose_codec_for_camera_stru cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.camera_no = static_cast<U32>(m_devInfo.camIndexZero);
    cmd.codec_fmt = fmt;
    cmd.codec_fmt_ext = 0;
    cmd.stop_streaming = chosen ? 0 : 1;
    const U32 rc = _VsSwitch(func, &cmd, sizeof(cmd), korx::CMD_CHOOSE_CAMERA_CODEC,
                             "recv CMD_CHOOSE_CAMERA_CODEC failed", false);
    if (rc != ERR_OK) return rc;
  }
  return ERR_OK;
}

U32 KorXConnection::_VsChangeVideoStream(U16 streamIndexZero) {
  const char* func = "_VsChangeVideoStream";
  // The choice can name only the first two streams: a later one would leave
  // no stream chosen.
  if (streamIndexZero >= kChoosableStreams) {
    _PrintString("MGMT_AGENT", func, "Stream %u can not be chosen", static_cast<unsigned>(streamIndexZero));
    return IPCAMX_ERR_NOT_SUPPORT;
  }
  korx::cmd_get_stream_codec_info_stru req;
  std::memset(&req, 0, sizeof(req));
  req.camera_no = static_cast<U32>(m_devInfo.camIndexZero);
  korx::rep_get_stream_codec_info_stru rep;
  korx::Exchange ex = korx::Command(func, req, korx::CMD_GET_STREAM_CODEC_INFO, rep);
  ex.recvFailed = "Recv CAMERA_STREAM_STRU failed";
  const U32 got = _Command(ex);
  if (got != ERR_OK) return got;
  // The device reports how many streams it has: with a total of 1, index 1 is refused before
  // anything running is interrupted.
  if (streamIndexZero >= rep.stream.stream_total) return IPCAMX_ERR_NOT_SUPPORT;

  // Copied before the stops, which reset the flags and set the camera numbers to -1; the restarts
  // below need the old values.
  const bool video = m_bRecvingVideoData;
  const bool audio = m_bRecvingAudioData;
  const int videoCam = m_streamingVideoCamIndexZero;
  const int audioCam = m_streamingAudioCamIndexZero;
  if (video) _VsStopVideo();
  if (audio) _VsTransmitAudio(false, static_cast<U32>(audioCam));
  // Only this result is returned. What was running is started again even if the choice failed, so
  // a refused change does not also end the picture and sound.
  const U32 rc = _VsChooseCameraCodec(streamIndexZero);
  if (video) _VsStartVideo(static_cast<U32>(videoCam));
  if (audio) _VsTransmitAudio(true, static_cast<U32>(audioCam));
  return rc;
}

// The first argument is not used: which stream is sent depends on the last ChangeVideoStream.
// m_ioLock is held over the whole sequence of commands so that those of another thread cannot fall
// in between. Where both locks are needed, m_ioLock comes before m_syncLock, as in _Disconnect.
U32 KorXConnection::StartStreaming(U32, U32 camIndexZero) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  return _VsStartVideo(camIndexZero);
}

U32 KorXConnection::StopStreaming() {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  return _VsStopVideo();
}

U32 KorXConnection::ChangeVideoStream(U16 streamIndexZero) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  return _VsChangeVideoStream(streamIndexZero);
}

U32 KorXConnection::EnableAudioStreaming(U32 camIndexZero) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) {
    KLOG("Not connected now.");
    return IPCAMX_ERR_CONNECTION;
  }
  // The result is not tested; whether audio starts is decided by the transmit command that
  // follows.
  _VsAudioEnable(true, camIndexZero);
  return _VsTransmitAudio(true, camIndexZero);
}

U32 KorXConnection::DisableAudioStreaming() {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  if (!m_bRecvingAudioData) return 0;
  // The camera is the one remembered from the start, so the caller does not have to name it.
  return _VsTransmitAudio(false, static_cast<U32>(m_streamingAudioCamIndexZero));
}

// -------------------------------------------------------- Extend operations --
U32 KorXConnection::_GetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  return _VsGetStreamCodecInfo(info);
}

// Asks the device for the resolution of one stream of the link's camera. The link is tested first
// because the capability flag and the camera number come from m_devInfo, which a disconnect
// resets. Valid stream indexes are 0 to 7. reso is written on success only.
U32 KorXConnection::_GetReso2(U16 streamIndex, CAMERA_RESOLUTION_STRU& reso) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  if (streamIndex > 7) return IPCAMX_ERR_OUT_OF_RANGE;
  if (m_devInfo.cap2.support_change_codec == 0) return IPCAMX_ERR_NOT_SUPPORT;
  korx::cmd_get_camera_resolution_stru req;
  std::memset(&req, 0, sizeof(req));
  req.camera_no = static_cast<U16>(m_devInfo.camIndexZero);
  req.stream_no = streamIndex;
  korx::rep_get_camera_resolution_stru rep;
  std::memset(&rep, 0, sizeof(rep));
  korx::Exchange ex;
  korx::ReplyTail tail;
  // Prepares the exchange for a reply of varying length, with tail giving the length received. The
  // request fields are filled in afterwards, on top of what this call sets.
  _VsRepSpec(ex, tail, &rep, sizeof(rep));
  ex.func = "_GetReso2";
  ex.request = &req;
  ex.requestSize = sizeof(req);
  ex.cmdId = korx::CMD_GET_CAMERA_RESOLUTION;
  const U32 rc = _Command(ex);
  if (rc != ERR_OK) return rc;
  // A bare header passes as a completed exchange but carries neither a resolution nor an error
  // code, so it is turned into a connection error.
  if (tail.size == sizeof(reply_header_stru)) {
    _PrintString("MGMT_AGENT", "_VsRepRecv", "Only recved REP_HEADER!");
    return IPCAMX_ERR_CONNECTION;
  }
  // A short reply is a result record carrying the device's error.
  if (tail.size < sizeof(rep)) {
    U32 error;
    // The error word lies directly behind the header, where a full reply has other content, so it
    // is copied out by position instead of through a field of rep.
    std::memcpy(&error, reinterpret_cast<const U8*>(&rep) + sizeof(reply_header_stru), sizeof(error));
    return error;
  }
  reso = rep.reso;
  return ERR_OK;
}

U32 KorXConnection::_SetReso2(const CAMERA_RESOLUTION_STRU& reso) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) return IPCAMX_ERR_CONNECTION;
  if (m_devInfo.cap2.support_change_codec == 0) return IPCAMX_ERR_NOT_SUPPORT;
  korx::cmd_set_camera_resolution_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  // The caller supplies the resolution record, but the camera is set from the link itself, so this
  // changes only the camera the link was opened for.
  cmd.reso = reso;
  cmd.camera_no = static_cast<U16>(m_devInfo.camIndexZero);
  return _VsSwitch("_SetReso2", &cmd, sizeof(cmd), korx::CMD_SET_CAMERA_RESOLUTION, nullptr, true);
}

U32 KorXConnection::_SetPortMapping(const open_port_info& in, upnp_port_stru& out) {
  const char* func = "_SetPortMapping";
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) {
    _PrintString("MGMT_AGENT", func, "Not connected state. cur state: %d", static_cast<int>(GetState()));
    return IPCAMX_ERR_CONNECTION;
  }
  korx::cmd_port_mapping_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.portInfo = in;
  std::unique_ptr<korx::rep_port_mapping_stru> rep(new korx::rep_port_mapping_stru);
  korx::Exchange ex = korx::Command(func, cmd, korx::CMD_PORT_MAPPING, *rep);
  // This exchange asks for more checks than the others here: sync word, client id and reply id as
  // well as the result. The device answers with the command's own id, hence repId below.
  ex.checks = korx::CHECK_SYNC | korx::CHECK_CLIENT_ID | korx::CHECK_REP_ID | korx::RESULT_WORD;
  ex.repId = korx::CMD_PORT_MAPPING;
  ex.sendFailed = "send command fail. errno: %d";
  ex.recvFailed = "recv response fail. errno: %d";
  ex.badSync = "Response sync invalid";
  ex.badClientId = "Response client id not match";
  ex.badRepId = "Response rep_id not match";
  const U32 rc = _Command(ex);
  // The mapping data is handed over whenever there was an answer, even if rc reports an error, so
  // the caller can see what the device returned. Without an answer, out is left alone.
  if (ex.answered) out = rep->ret_Data;
  return rc;
}

// Sends a record encrypted, for content such as passwords. record must begin with room for a
// command header, which is written here over whatever it holds, and size covers the header and the
// content together. Devices without the capability are refused before anything is sent; there is
// no fallback to plain text.
U32 KorXConnection::_VsSecretCommand(const char* func, void* record, U32 size, U32 cmdId) {
  KorOS::KorAutoLock io(&m_ioLock);
  if (!_LinkUp()) {
    _PrintString("MGMT_AGENT", func, "Not connected state. cur state: %d", static_cast<int>(GetState()));
    return IPCAMX_ERR_CONNECTION;
  }
  if (!m_devInfo.cap2.support_encrypt_command) {
    _PrintString("MGMT_AGENT", func, "Not support encrypt command");
    return IPCAMX_ERR_NOT_SUPPORT;
  }
  _VsUpdateClientKey();
  // The header needs the client id of the current link, which is why callers leave it blank and it
  // is filled in here, under m_ioLock.
  const command_header_stru h = MakeHeader(cmdId, size, m_devInfo.clientID);
  std::memcpy(record, &h, sizeof(h));
  U8* data = nullptr;
  U32 length = 0;
  korx::Exchange ex;
  const U32 rc = _VsEncryptCommand(record, size, korx::ENCP_USE_CLIENT_KEY | korx::ENCP_USE_SERVER_KEY, &data,
                                   &length, &ex);
  if (!ex.answered) {
    _PrintString("MGMT_AGENT", func, ex.sent ? "Recv encrypt response fail" : "Send encrypt command fail");
  }
  // The reply data is allocated by _VsEncryptCommand and belongs to this method, which has no use
  // for the content and releases it. It can be present or null whatever rc says, so the pointer
  // decides.
  if (data != nullptr) {
    std::memset(data, 0, length);
    std::free(data);
  }
  return rc;
}

namespace {
// Wipes camwire's copy of a record that holds passwords or keys.
void Wipe(void* record, size_t size) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores, which it could
  // do for a local record that is not read again.
  volatile U8* p = static_cast<volatile U8*>(record);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}
}  // namespace

U32 KorXConnection::_RegisterPortal(const PORTAL_INFO_STRU& portal) {
  korx::cmd_set_register_portal_info_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.portalInfo = portal;
  const U32 rc = _VsSecretCommand("_RegisterPortal", &cmd, sizeof(cmd), korx::CMD_SET_REGISTER_PORTAL_INFO);
  // Done before returning on success and failure alike. It clears the copy made here; the caller's
  // portal record is const and stays as it is.
  Wipe(&cmd, sizeof(cmd));
  return rc;
}

U32 KorXConnection::_UpdateUserPassword(const UPDATE_USER_PWD_STRU& account) {
  korx::cmd_set_user_pwd_stru cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  // The account data is copied behind the header space, so the password exists twice until the
  // wipe below.
  cmd.accountInfo = account;
  const U32 rc = _VsSecretCommand("_UpdateUserPassword", &cmd, sizeof(cmd), korx::CMD_SET_USER_PWD);
  Wipe(&cmd, sizeof(cmd));
  return rc;
}

// Dispatches on nExtendType and reduces the result to true or false. The pointers are cast without
// a check of their type, so pExtendData must point to the record that belongs to nExtendType.
// pData is used by the port mapping alone, as the place for its answer.
bool KorXConnection::Extend(int nExtendType, void* pExtendData, void* pData) {
  switch (nExtendType) {
    case IPCAMX_EXTEND_UPDATE_USERNAME_PWD:
      if (pExtendData == nullptr) {
        KLOG("IPCAMX_EXTEND_UPDATE_USERNAME_PWD, ExtendData is null");
        return false;
      }
      return _UpdateUserPassword(*static_cast<const UPDATE_USER_PWD_STRU*>(pExtendData)) == ERR_OK;
    case IPCAMX_EXTEND_SET_PORT_MAPPING:
      if (pExtendData == nullptr) {
        KLOG("IPCAMX_EXTEND_SET_PORT_MAPPING, ExtendData is null");
        return false;
      }
      if (pData == nullptr) {
        KLOG("pData is null");
        return false;
      }
      return _SetPortMapping(*static_cast<const open_port_info*>(pExtendData), *static_cast<upnp_port_stru*>(pData)) ==
             ERR_OK;
    case IPCAMX_EXTEND_REGISTER_PORTAL_INFO:
      if (pExtendData == nullptr) {
        KLOG("IPCAMX_EXTEND_REGISTER_PORTAL_INFO, ExtendData is null");
        return false;
      }
      return _RegisterPortal(*static_cast<const PORTAL_INFO_STRU*>(pExtendData)) == ERR_OK;
    case IPCAMX_EXTEND_GET_STREAM_CODEC_INFO: {
      if (pExtendData == nullptr) {
        KLOG("IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, ExtendData is null");
        return false;
      }
      auto* info = static_cast<IPCAMX_STREAM_CODEC_INFO*>(pExtendData);
      // Cleared before the query, so a call that fails because the link is down leaves zeros and
      // not the caller's earlier content.
      std::memset(info, 0, sizeof(*info));
      return _GetStreamCodecInfo(*info) == ERR_OK;
    }
    case IPCAMX_EXTEND_GET_RESO2: {
      if (pExtendData == nullptr) {
        KLOG("IPCAMX_EXTEND_GET_RESO2, ExtendData is null");
        return false;
      }
      auto* param = static_cast<IPCAMX_GET_RESO2_PARAM*>(pExtendData);
      // The full error code goes back in the caller's record, since the bool result can only say
      // that something failed. Input and output share that record.
      param->out.error = _GetReso2(param->in.streamIndex, param->out.reso);
      return param->out.error == ERR_OK;
    }
    case IPCAMX_EXTEND_SET_RESO2: {
      if (pExtendData == nullptr) return false;
      auto* param = static_cast<IPCAMX_SET_RESO2_PARAM*>(pExtendData);
      param->out.error = _SetReso2(param->in.reso);
      return param->out.error == ERR_OK;
    }
    default:
      KLOG("Unknown exten command(%d)", nExtendType);
      return false;
  }
}
