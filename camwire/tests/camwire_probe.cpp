// camwire_probe: drives camwire through its exported API against a test
// peer and prints what it got as lines "PROBE {json}" on standard output
// (camwire's own log lines go there too).
//
//   camwire_probe device PORT [key=value...]
//       user= pass= super=0|1 cam=N recv_ms=N send_ms=N conn_s=N host=IP
//       wait_ms=N (how long to wait for the login result)
//       early=1 (disconnect at once, without waiting for the login)
//       early=input (disconnect once a line arrives on standard input)
//       after a login, ops (each prints its result):
//         vstart:CAM vstop astart:CAM astop vtype:T (the video and audio
//         controllers), start:CAM stop aon:CAM aoff change:STREAM (the
//         connection), ext:NUM[:null|:nodata] (Extend with prepared records),
//         wait_video:N wait_audio:N wait_event:TYPE[:N] (wait, at most
//         wait_ms, for that many callbacks in all), input (wait for a line
//         on standard input), regnull (RegCallback null), cdisc (the
//         connection's Disconnect), ping (a capability query), disc
//         (IPCamXDisconnect now), count (the callbacks so far, peak memory)
//       save_video=FILE save_audio=FILE (append every payload delivered)
//       quiet=1 (no line per video or audio callback)
//   camwire_probe ptz PORT [key=value...] [action...]
//       the device options; actions, one after another:
//         TYPE:VALUE     one PTZ action (a diagonal's VALUE may be PAN*TILT)
//         race:TYPE:VALUE:N/TYPE:VALUE:N   two threads at once, each N times
//   camwire_probe cms PORT [key=value...] [op...]
//       mac=12 hex digits devtype=N fw=N recv_ms=N conn_s=N wait_ms=N
//       ops: pkginfo pkgrec fwinfo status trans startpkg startpkg_long ackpkg
//            stoppkg startfw ackfw stopfw gender:N time, and the wait_event,
//            regnull, disc and count ops of the device mode
//
// Every callback prints a line {"cb": "video"|"audio"|"event", ...}.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "IPCamX.h"
#include "KorXConnection.h"
#include "KorXFacades.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs on the steady clock, so setting the wall clock during a run leaves the elapsed_ms figures
// alone. The cast truncates: a call that took 1.9 ms is reported as 1.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Microseconds of the monotonic clock, which the test peers read as well.
long long MonoUs() {
  // On Linux the epoch of this clock is shared by the processes of one machine, so an absolute
  // reading can be set beside one taken by a peer there. Readings from two machines have no common
  // zero.
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Open descriptors of this process: a link that leaks a socket shows here.
int OpenFds() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  // The count takes in the entries "." and ".." and the descriptor that opendir itself holds, so
  // it is 3 above what was open before the call. That offset is the same in both readings, so
  // compare fds_before with fds_after and don't read either as an absolute figure.
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// The peak resident size of this process, in KiB.
long long PeakKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    // atoll skips the blanks after the colon and stops at the unit, so "VmHWM:   5120 kB" gives
    // 5120. Without such a line the result stays -1, which can't be taken for a size.
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atoll(line + 6);
  }
  std::fclose(f);
  return kb;
}

// --------------------------------------------------------------- json out --
class Json {
 public:
  // The adders append one pair and return the object, so calls chain and the fields come out in
  // call order: Num("len", 5).Bool("key", true) gives {"len":5,"key":true}. Keys are written
  // unescaped, so they must be free of quotes and backslashes.
  Json& Num(const char* k, long long v) {
    Key(k);
    s_ += std::to_string(v);
    return *this;
  }
  Json& Bool(const char* k, bool v) {
    Key(k);
    s_ += v ? "true" : "false";
    return *this;
  }
  // Reads at most max bytes and stops earlier at a zero byte. A fixed-size record field that is
  // full to its end, with no terminator, can therefore be passed with its sizeof. Longer text is
  // cut without a mark.
  Json& Str(const char* k, const char* v, size_t max) {
    Key(k);
    s_ += '"';
    for (size_t i = 0; i < max && v[i] != '\0'; ++i) {
      const unsigned char c = static_cast<unsigned char>(v[i]);
      if (c == '"' || c == '\\') {
        s_ += '\\';
        s_ += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "\\u%04x", c);
        s_ += buf;
      } else {
        s_ += static_cast<char>(c);
      }
    }
    s_ += '"';
    return *this;
  }
  // The value goes in as it is and must already be JSON, such as a list from NumList or the Text()
  // of another Json. This is how lists and nested objects get into a line.
  Json& Raw(const char* k, const std::string& v) {
    Key(k);
    s_ += v;
    return *this;
  }
  std::string Text() const { return "{" + s_ + "}"; }
  // One printf call writes the whole line, and stdio locks the stream for a call, so lines from
  // callback threads and from the main thread don't cut into each other. The flush lets a reader
  // at the other end of a pipe act on the line at once.
  void Print() const { std::printf("PROBE %s\n", Text().c_str()); std::fflush(stdout); }

 private:
  void Key(const char* k) {
    if (!s_.empty()) s_ += ',';
    s_ += '"';
    s_ += k;
    s_ += "\":";
  }
  std::string s_;
};

template <typename T>
std::string NumList(const T* v, size_t n) {
  // Elements are widened to long long so that one to_string overload serves the different integer
  // types. Zero elements give "[]", and 3, 0, 2 give "[3,0,2]".
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += std::to_string(static_cast<long long>(v[i]));
  }
  return s + "]";
}

// --------------------------------------------------------------- callbacks --
class LoginWaiter : public CIPCamConnectCallback {
 public:
  // With manual reset the event stays signalled once the login result has come, so a Wait that
  // starts later still returns at once.
  LoginWaiter() : event_(true, false) {}
  // The fields are stored before SetEvent, so a thread whose Wait returned true reads a complete
  // result. The info record is copied, which makes the waiter independent of the caller's record
  // afterwards. pObjInfo must point to a record, while pIPCamObject may be null.
  bool LoginResult(int nResult, int nType, IIPCamXObject* pIPCamObject, IIPCAM_INFO* pObjInfo) override {
    result = nResult;
    type = nType;
    object = pIPCamObject;
    ptz = pIPCamObject != nullptr && pIPCamObject->m_pPtzCtrl != nullptr;
    info = *pObjInfo;
    ++calls;
    event_.SetEvent();
    return true;
  }
  bool Wait(unsigned long ms) { return event_.Wait(ms); }

  // -1 stands for "no result yet" here and in type. Together with calls == 0 it shows in the
  // output that the login callback had not come. A value of calls above 1 shows a repeated
  // callback, which the event alone couldn't tell.
  int result = -1;
  int type = -1;
  int calls = 0;
  bool ptz = false;
  IIPCamXObject* object = nullptr;
  IIPCAM_INFO info{};

 private:
  KorOS::KorEvent event_;
};

// main fills this before a mode starts, and the modes read it through Opt, OptNum and MakeInfo. A
// key given twice keeps its last value.
std::map<std::string, std::string> g_opts;

std::string Hex(const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    // The high half of the byte comes first, so 0x4F gives "4f" and the text reads in memory
    // order.
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// The lowest byte is the first character: 0x34363248 holds 0x48, 0x32, 0x36, 0x34 from the low end
// up and gives "H264". Zero bytes are dropped, so the value 0 gives an empty string.
std::string FourCCText(DWORD v) {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (c != 0) t += c;
  }
  return t;
}

// Prints every callback, counts them, and saves the payloads when asked.
class Recorder : public CIPCamXObjectCallback {
 public:
  // Mode "wb" empties an existing file, so it ends up with the payloads of one run, joined without
  // separators. A pointer stays null when no file was asked for or it couldn't be opened, and the
  // callbacks then skip the saving.
  Recorder(const std::string& video_file, const std::string& audio_file, bool quiet) : quiet_(quiet) {
    if (!video_file.empty()) video_ = std::fopen(video_file.c_str(), "wb");
    if (!audio_file.empty()) audio_ = std::fopen(audio_file.c_str(), "wb");
  }
  ~Recorder() {
    if (video_ != nullptr) std::fclose(video_);
    if (audio_ != nullptr) std::fclose(audio_);
  }

  void VideoRawCallback(PVR_CODE_CALLBACK_INFO p, void* extra) override {
    // The payload is handed to the file and the line is printed before Count raises the total.
    // When a wait_video op succeeds, the lines of the callbacks it counted are therefore already
    // out. The file itself is complete once the destructor has closed it.
    if (video_ != nullptr) std::fwrite(p->pData, 1, p->ulDataLength, video_);
    const BITMAPINFOHEADER& b = p->BmpHeader;
    bool time_zero = true;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(&p->Time);
    // Looks at the raw bytes of Time and not at its fields, so time_zero is true just when the
    // whole member is zero.
    for (size_t i = 0; i < sizeof(p->Time); ++i) time_zero = time_zero && t[i] == 0;
    if (!quiet_) {
      Json().Str("cb", "video", 8).Num("len", p->ulDataLength).Num("key", p->IsKeyFrame).Num("serial", p->SerialNum)
          .Num("w", b.biWidth).Num("h", b.biHeight).Str("fourcc", FourCCText(b.biCompression).c_str(), 4)
          .Num("bisize", b.biSize).Num("image", b.biSizeImage).Num("cam", p->iCamNum).Bool("time_zero", time_zero)
          .Num("tick", p->Tick).Bool("extra_null", extra == nullptr).Print();
    }
    Count([&] { ++video_count_; });
  }

  void AudioRawCallback(PVR_AUD_CALLBACK_INFO p, void* extra) override {
    if (audio_ != nullptr) std::fwrite(p->pData, 1, p->ulDataLength, audio_);
    const VR_AUD_EXTRA_INFO1* x = static_cast<const VR_AUD_EXTRA_INFO1*>(p->pReserve1);
    if (!quiet_) {
      Json j;
      j.Str("cb", "audio", 8).Num("len", p->ulDataLength).Num("ch", p->ulChannels).Num("rate", p->ulSampleRate)
          .Num("bits", p->ulBitPerSample).Num("cam", p->iAudioNum).Num("extra_id", p->ulReserve1)
          .Num("year", p->Time.wYear).Bool("extra_null", extra == nullptr);
      // codec and format come from the extra record behind pReserve1. They are left out of the
      // line when that pointer is null, so a reader must not expect them in each audio line.
      if (x != nullptr) j.Num("codec", x->ulCodecType).Num("format", x->ulFormat);
      j.Print();
    }
    Count([&] { ++audio_count_; });
  }

  void EventCallback(PVR_STA_CALLBACK_INFO p, void* extra) override {
    Json j;
    j.Str("cb", "event", 8).Num("type", p->ulType).Num("len", p->ulDataLength).Num("cam", p->iCamNum)
        .Bool("data_null", p->pData == nullptr).Num("year", p->Time.wYear).Bool("extra_null", extra == nullptr);
    if (p->pData != nullptr) {
      // A payload of up to 4096 bytes is shown in full, at two digits a byte, so at most 8192
      // characters. A larger one is reduced to the sum of its bytes, which keeps the line short:
      // 1, 2, 255 give 258. The sum doesn't depend on the order of the bytes.
      if (p->ulDataLength <= 4096) {
        j.Raw("hex", "\"" + Hex(p->pData, p->ulDataLength) + "\"");
      } else {
        unsigned long long sum = 0;
        const unsigned char* d = static_cast<const unsigned char*>(p->pData);
        for (ULONG i = 0; i < p->ulDataLength; ++i) sum += d[i];
        j.Num("sum", static_cast<long long>(sum));
      }
    }
    // Event lines are printed with quiet=1 too, since that option silences just the video and
    // audio lines.
    j.Print();
    Count([&] { ++events_[p->ulType]; });
  }

  // Waits until `done()` holds (under the recorder's lock) or `ms` pass.
  template <typename F>
  bool WaitFor(F done, unsigned long ms) {
    // wait_for gives up mu_ while it sleeps, so callbacks can go on counting. It tests done()
    // before sleeping, after each wake-up and once more at the deadline. A total that is already
    // reached returns true at once, and a spurious wake-up doesn't end the wait.
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
  }
  // The getters take no lock themselves. Callers hold mu_, either inside a WaitFor predicate or
  // through Mutex(). Locking here would deadlock, because std::mutex can't be taken twice by one
  // thread.
  int Videos() const { return video_count_; }
  int Audios() const { return audio_count_; }
  int Events(U32 type) const {
    // Uses find and not the index operator, so asking about a type that hasn't arrived adds no
    // zero entry to the list that EventCounts prints.
    auto it = events_.find(type);
    return it == events_.end() ? 0 : it->second;
  }
  std::string EventCounts() const {
    std::string out = "{";
    for (const auto& e : events_) {
      // Size 1 means that just the opening brace is there, so no comma is due. Two events of type
      // 3 and one of type 7 give {"3":2,"7":1}. The types are quoted because JSON keys must be
      // strings.
      if (out.size() > 1) out += ',';
      out += "\"" + std::to_string(e.first) + "\":" + std::to_string(e.second);
    }
    return out + "}";
  }
  std::mutex& Mutex() { return mu_; }

 private:
  template <typename F>
  void Count(F f) {
    {
      // The total changes under mu_, so a waiter can't test its condition, miss the change and
      // then sleep through the notification. The inner block ends before notify_all, so a woken
      // thread doesn't run into a mutex that is still held here.
      std::lock_guard<std::mutex> lock(mu_);
      f();
    }
    cv_.notify_all();
  }
  bool quiet_;
  std::FILE* video_ = nullptr;
  std::FILE* audio_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  int video_count_ = 0;
  int audio_count_ = 0;
  std::map<U32, int> events_;
};

// Points at the recorder in main's frame. main sets it before it starts a mode, so the modes and
// RunCommonOp use it without a null test.
Recorder* g_recorder = nullptr;

std::string Opt(const char* k, const char* def) {
  auto it = g_opts.find(k);
  return it == g_opts.end() ? def : it->second;
}
// Base 0 accepts 0x10 as 16 and reads 010 as octal 8. The default stands in for a missing key
// alone: a key with text that isn't a number gives 0.
unsigned long OptNum(const char* k, unsigned long def) {
  auto it = g_opts.find(k);
  return it == g_opts.end() ? def : std::strtoul(it->second.c_str(), nullptr, 0);
}

CONNECT_INFO MakeInfo(const char* port) {
  CONNECT_INFO ci;
  std::snprintf(ci.szIpAddress, sizeof(ci.szIpAddress), "%s", Opt("host", "127.0.0.1").c_str());
  ci.wCmdPort = static_cast<U32>(std::strtoul(port, nullptr, 0));
  // The two account fields are written just when their key was given, and otherwise stay as
  // CONNECT_INFO sets them up. snprintf cuts text that is too long for the field and still
  // terminates it.
  if (g_opts.count("user")) std::snprintf(ci.szUsrName, sizeof(ci.szUsrName), "%s", g_opts["user"].c_str());
  if (g_opts.count("pass")) std::snprintf(ci.szPasswd, sizeof(ci.szPasswd), "%s", g_opts["pass"].c_str());
  ci.ulSuperUSR = static_cast<U32>(OptNum("super", 0));
  ci.ulCam = static_cast<U32>(OptNum("cam", 0));
  // The receive and send limits are in milliseconds while the connect limit below is in seconds,
  // as the endings of the option names say: 3000, 3000 and 3 are all three seconds.
  ci.ulRecvTimeOut = static_cast<U32>(OptNum("recv_ms", 3000));
  ci.ulSendTimeOut = static_cast<U32>(OptNum("send_ms", 3000));
  ci.ulConnectTimeOut = static_cast<U32>(OptNum("conn_s", 3));
  return ci;
}

// -------------------------------------------------------------------- ops --
void CopyText(char* field, size_t n, const char* text) {
  // The field is cleared first so that the bytes behind a short text have a known value. Text as
  // long as the field fills it with no terminator, and longer text is cut.
  std::memset(field, 0, n);
  std::memcpy(field, text, std::min(n, std::strlen(text)));
}

// Empty parts are kept: "ext:5:null" gives three parts, "vstop" gives one, and "astart:" gives
// "astart" and an empty part. At least one part comes back even for an empty op, so callers may
// read parts[0] without a test.
std::vector<std::string> Split(const std::string& op) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = op.find(':', start);
    parts.push_back(op.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

// Extend with the records a user would prepare for each number.
void RunExtend(KorXConnection* conn, const std::vector<std::string>& parts, Json& j) {
  const int number = std::atoi(parts[1].c_str());
  const std::string how = parts.size() > 2 ? parts[2] : "";
  const U32 cam = static_cast<U32>(OptNum("cam", 0));
  UPDATE_USER_PWD_STRU account;
  std::memset(&account, 0, sizeof(account));
  account.dwCamIndex = cam;
  account.dwCmdID = 1;
  account.type = 2;
  account.mask = 3;
  CopyText(account.oldUser, sizeof(account.oldUser), "viewer");
  CopyText(account.oldPwd, sizeof(account.oldPwd), "s3cret-pw");
  CopyText(account.newUser, sizeof(account.newUser), "operator");
  CopyText(account.newPwd, sizeof(account.newPwd), "n3w-Secret!");
  CopyText(account.emailAddress, sizeof(account.emailAddress), "ops@example.org");
  CopyText(account.phoneNumber, sizeof(account.phoneNumber), "+1-555-0100");
  PORTAL_INFO_STRU portal;
  std::memset(&portal, 0, sizeof(portal));
  portal.camIndex = cam;
  CopyText(portal.portal_account, sizeof(portal.portal_account), "box-account-7");
  portal.portalSVR[0].valid = 1;
  portal.portalSVR[0].algorithm = 1;
  portal.portalSVR[0].server_version = 3;
  CopyText(portal.portalSVR[0].server_address, sizeof(portal.portalSVR[0].server_address), "portal.example.net");
  CopyText(portal.portalSVR[0].blowfishKey, sizeof(portal.portalSVR[0].blowfishKey), "p0rtal-Key-for-the-b0x-service!!");
  portal.portalSVR[0].dwHTTPPort = 80;
  portal.portalSVR[0].dwVSSPort = 5000;
  portal.portalSVR[0].extraCommand = PEX_UPDATE_IP_TO_PORTAL;
  open_port_info ports;
  std::memset(&ports, 0, sizeof(ports));
  ports.dwCamIndex = cam;
  ports.upnp_port_bitmask = 5;
  upnp_port_stru upnp;
  // Records meant to receive an answer are filled with 0x5A, so a field that Extend didn't write
  // stands out. An untouched 32-bit field prints as 1515870810, where a zero could be mistaken for
  // a real answer.
  std::memset(&upnp, 0x5A, sizeof(upnp));
  IPCAMX_STREAM_CODEC_INFO codecs;
  std::memset(&codecs, 0x5A, sizeof(codecs));
  IPCAMX_GET_RESO2_PARAM get;
  std::memset(&get, 0, sizeof(get));
  // "ext:NUM:2" asks for stream 2. With no third part, or with "null", the index is 1. The word
  // "nodata" has no leading digits, so atoi makes it 0.
  get.in.streamIndex = static_cast<U16>(how.empty() || how == "null" ? 1 : std::atoi(how.c_str()));
  get.out.error = 0x5A5A5A5A;
  IPCAMX_SET_RESO2_PARAM set;
  std::memset(&set, 0, sizeof(set));
  set.in.reso = {static_cast<U16>(cam), 6, 11, {1280, 720}, 30, 60, 1, 4096, 28, 1, 0, {}};
  set.out.error = 0x5A5A5A5A;

  void* data = nullptr;
  switch (number) {
    case IPCAMX_EXTEND_UPDATE_USERNAME_PWD: data = &account; break;
    case IPCAMX_EXTEND_SET_PORT_MAPPING: data = &ports; break;
    case IPCAMX_EXTEND_REGISTER_PORTAL_INFO: data = &portal; break;
    case IPCAMX_EXTEND_GET_STREAM_CODEC_INFO: data = &codecs; break;
    case IPCAMX_EXTEND_GET_RESO2: data = &get; break;
    case IPCAMX_EXTEND_SET_RESO2: data = &set; break;
    // A number without a case of its own still gets a filled record, so the answer of Extend to
    // that number isn't caused by a null pointer.
    default: data = &account; break;
  }
  // Comes after the switch so that it overrides the choice for whatever number was given. "nodata"
  // leaves this record in place and withholds the third argument of Extend instead.
  if (how == "null") data = nullptr;
  const bool ok = conn->Extend(number, data, how == "nodata" ? nullptr : &upnp);
  j.Bool("ok", ok);
  // Without a record there is nothing more to show than the return value. In the same way the
  // router fields below are printed just when upnp was passed, or the fill pattern would look like
  // an answer.
  if (data == nullptr) return;
  if (number == IPCAMX_EXTEND_SET_PORT_MAPPING && how != "nodata") {
    j.Num("upnp_cam", upnp.dwCamIndex).Num("upnp_result", upnp.result)
        .Str("router", upnp.router_name, sizeof(upnp.router_name)).Str("ex_ip", upnp.ex_ip, sizeof(upnp.ex_ip))
        .Num("rule_ex", upnp.rules[0].ex_port).Num("rule_in", upnp.rules[0].in_port);
  } else if (number == IPCAMX_EXTEND_GET_STREAM_CODEC_INFO) {
    j.Num("stream_count", codecs.streamCount).Raw("codec_count", NumList(codecs.codecCount, 8));
  } else if (number == IPCAMX_EXTEND_GET_RESO2) {
    j.Num("error", get.out.error).Num("reso_stream", get.out.reso.stream_no)
        .Num("reso_x", get.out.reso.video_resolution.x).Num("reso_y", get.out.reso.video_resolution.y)
        .Num("reso_fps", get.out.reso.frame_rate).Num("reso_cam", get.out.reso.camera_no);
  } else if (number == IPCAMX_EXTEND_SET_RESO2) {
    j.Num("error", set.out.error);
  }
}

// The ops both modes share; false when `op` is none of them.
bool RunCommonOp(const std::string& op, int handle, bool& gone, Json& j) {
  const std::vector<std::string> parts = Split(op);
  const unsigned long wait = OptNum("wait_ms", 20000);
  Recorder& r = *g_recorder;
  if (parts[0] == "wait_video" || parts[0] == "wait_audio") {
    // The number is a total since the start of the run, not a count of new callbacks. After
    // wait_video:5 has succeeded, the same op succeeds again at once, and waiting for five more
    // takes wait_video:10.
    const int n = std::atoi(parts[1].c_str());
    const bool video = parts[0] == "wait_video";
    j.Bool("ok", r.WaitFor([&] { return (video ? r.Videos() : r.Audios()) >= n; }, wait));
  } else if (parts[0] == "wait_event") {
    const U32 type = static_cast<U32>(std::strtoul(parts[1].c_str(), nullptr, 0));
    // Without a count the op waits for the first event of the type, and returns at once if one has
    // already come.
    const int n = parts.size() > 2 ? std::atoi(parts[2].c_str()) : 1;
    j.Bool("ok", r.WaitFor([&] { return r.Events(type) >= n; }, wait));
  } else if (parts[0] == "input") {
    char line[16];
    j.Bool("ok", std::fgets(line, sizeof(line), stdin) != nullptr);
  } else if (parts[0] == "count") {
    // The lock is held across the getters, so the video, audio and event counts belong to one
    // moment even while callbacks keep arriving.
    std::lock_guard<std::mutex> lock(r.Mutex());
    j.Num("video", r.Videos()).Num("audio", r.Audios()).Raw("events", r.EventCounts()).Num("peak_kb", PeakKb());
  } else if (parts[0] == "disc") {
    // gone is the caller's variable, so the disconnect is remembered across ops. A second disc
    // prints its line without calling the library, and the closing disconnect of the mode is
    // skipped.
    if (!gone) IPCamXDisconnect(handle);
    gone = true;
  } else {
    return false;
  }
  return true;
}

void RunDeviceOp(IIPCamXObject* obj, int handle, bool& gone, const std::string& op) {
  Json j;
  j.Str("op", op.c_str(), 64);
  const auto t0 = Clock::now();
  const std::vector<std::string> parts = Split(op);
  const int arg = parts.size() > 1 ? std::atoi(parts[1].c_str()) : 0;
  // Tried before the test of gone, so waits and count still work after disc. The branch is empty
  // because the op has already run and filled j, and the shared line at the end prints it.
  if (RunCommonOp(op, handle, gone, j)) {
  } else if (gone) {
    // The branches below go through the controllers of obj, so once the handle is disconnected the
    // op is answered with an error and obj is left alone.
    j.Str("error", "disconnected", 64);
  } else if (parts[0] == "regnull") {
    j.Bool("ok", obj->RegCallback(nullptr));
  } else if (parts[0] == "cdisc") {
    j.Bool("ok", obj->m_pConnCtrl->Disconnect(nullptr));
  } else if (parts[0] == "ping") {
    DEVICE_CAPABILITIES2 cap;
    j.Bool("ok", obj->m_pConnCtrl->GetIPCamInfo(cap, nullptr));
  } else if (parts[0] == "vstart" || parts[0] == "vstop") {
    j.Bool("ok", obj->m_pVideoCtrl->GetStream(parts[0] == "vstart", arg, nullptr));
  } else if (parts[0] == "astart" || parts[0] == "astop") {
    j.Bool("ok", obj->m_pAudioCtrl->GetStream(parts[0] == "astart", arg, nullptr));
  } else if (parts[0] == "vtype") {
    // The type is read back after the change and printed whether or not the change succeeded, so
    // the line shows both the answer and the type then reported.
    U32 now = 0;
    j.Bool("ok", obj->m_pVideoCtrl->SetVideoType(static_cast<U32>(arg), 0, nullptr));
    obj->m_pVideoCtrl->GetVideoType(now, 0, nullptr);
    j.Num("type", now);
  } else if (parts[0] == "vres") {
    // A start value other than 0 shows whether the call wrote fmt: 77 in the output means it was
    // left alone.
    U32 fmt = 77;
    j.Bool("ok", obj->m_pVideoCtrl->GetVideoResolution(fmt, 0, nullptr)).Num("fmt", fmt);
  } else {
    // The remaining ops work on the concrete connection class and not on the interface, so the
    // controller pointer is cast down once for them.
    KorXConnection* conn = dynamic_cast<KorXConnection*>(obj->m_pConnCtrl);
    if (parts[0] == "start") {
      j.Num("result", conn->StartStreaming(37, static_cast<U32>(arg)));
    } else if (parts[0] == "stop") {
      j.Num("result", conn->StopStreaming());
    } else if (parts[0] == "aon") {
      j.Num("result", conn->EnableAudioStreaming(static_cast<U32>(arg)));
    } else if (parts[0] == "aoff") {
      j.Num("result", conn->DisableAudioStreaming());
    } else if (parts[0] == "change") {
      j.Num("result", conn->ChangeVideoStream(static_cast<U16>(arg)));
    } else if (parts[0] == "ext") {
      RunExtend(conn, parts, j);
    } else {
      j.Str("error", "unknown op", 64);
    }
  }
  j.Num("elapsed_ms", MsSince(t0)).Print();
}

// ------------------------------------------------------------------ device --
int RunDevice(const char* port, const std::vector<std::string>& ops) {
  CONNECT_INFO ci = MakeInfo(port);
  LoginWaiter waiter;
  IIPCamXObject* obj = nullptr;
  // Taken before the connect as the baseline, so the difference to fds_after is what connecting
  // and disconnecting left open.
  const int fds_before = OpenFds();
  const auto t0 = Clock::now();
  const int handle = IPCamXConnect(ci, &waiter, &obj);
  Json().Num("handle", handle).Bool("object", obj != nullptr).Print();
  // Registered before the login result is awaited, so callbacks that come during the login or
  // straight after it are recorded too.
  obj->RegCallback(g_recorder);

  const std::string early = Opt("early", "0");
  // Both forms skip the wait for the login, so the disconnect may meet a login that is still
  // running, and elapsed_ms shows how long that takes. A line with login_calls 0 and result -1
  // means that the callback hadn't come.
  if (early == "1" || early == "input") {
    if (early == "input") {
      char line[16];
      if (std::fgets(line, sizeof(line), stdin) == nullptr) return 4;
    }
    const auto t1 = Clock::now();
    IPCamXDisconnect(handle);
    Json().Str("event", "disconnect", 64).Num("elapsed_ms", MsSince(t1)).Num("login_calls", waiter.calls)
        .Num("result", waiter.result).Num("fds_before", fds_before).Num("fds_after", OpenFds()).Print();
    return 0;
  }

  const bool got = waiter.Wait(OptNum("wait_ms", 20000));
  Json j;
  j.Str("event", "login", 64).Bool("got", got).Num("result", waiter.result).Num("type", waiter.type)
      .Num("elapsed_ms", MsSince(t0)).Bool("same_object", waiter.object == obj).Bool("ptz", waiter.ptz);
  // got is tested first because the result counts just when the callback has come. The capability
  // record, the connection and the ops further down are used under this same condition.
  if (got && waiter.result == IPCAMX_LOGIN_OK) {
    const DEVICE_CAPABILITIES2& cap = waiter.info.DeviceCapability;
    j.Num("cap_device_type", cap.device_type).Num("cap_num_camera", cap.num_camera)
        .Str("cap_device_name", cap.device_name, sizeof(cap.device_name))
        .Num("cap_encrypt", cap.support_encrypt_command).Num("cap_codec_detail3", cap.support_codec_detail3)
        .Raw("perm", NumList(&waiter.info.AccessPermission.camera_access, 18));
    KorXConnection* conn = dynamic_cast<KorXConnection*>(obj->m_pConnCtrl);
    const _DeviceInfo di = conn->GetDeviceInfo();
    j.Num("device_type", di.device_type).Num("vs_version", di.vs_version).Num("client_id", di.clientID)
        .Num("cam_index", di.camIndexZero).Num("state", conn->GetState())
        .Num("stream_count", di.steamCodecSetting.streamCount)
        .Raw("codec_count", NumList(di.steamCodecSetting.codecCount, 8))
        .Num("codec_1_0_type", di.steamCodecSetting.codecInfo[1][0].codec_type)
        .Num("codec_0_2_type", di.steamCodecSetting.codecInfo[0][2].codec_type)
        .Num("codec_0_2_x", di.steamCodecSetting.codecInfo[0][2].resolution[0].x)
        .Num("codec_0_2_y", di.steamCodecSetting.codecInfo[0][2].resolution[0].y)
        .Bool("cms_view_null", IIPCamXCmsConnection::GetIIPCamXCmsConnection(obj->m_pConnCtrl) == nullptr);
    DEVICE_SUPPORT support{};
    conn->GetSupportFunction(support, nullptr);
    j.Bool("support_video", support.bVideoStream).Bool("support_raw", support.bVideoRaw);
    // static_cast doesn't check the type or the pointer. waiter.ptz was set from a non-null
    // m_pPtzCtrl, and that is what allows DomeInfo to be called here.
    if (waiter.ptz) {
      const DOME_INFO dome = static_cast<KorXPTZ*>(obj->m_pPtzCtrl)->DomeInfo();
      j.Str("dome_name", reinterpret_cast<const char*>(dome.name), sizeof(dome.name))
          .Num("dome_address", dome.address).Num("dome_baud", dome.rs485_settings.baud_rate);
    }
    // The RS-485 pass-through carries at most 236 bytes.
    U8 frame[237];
    // The pattern wraps at a byte: index 95 holds 0xFF and index 96 holds 0. The three sends take
    // a short frame, the longest one allowed, and one that is a single byte too long.
    for (int i = 0; i < 237; ++i) frame[i] = static_cast<U8>(0xA0 + i);
    j.Num("rs485_small", conn->SendRS485Cmd(frame, 7)).Num("rs485_max", conn->SendRS485Cmd(frame, 236))
        .Num("rs485_big", conn->SendRS485Cmd(frame, 237));
    // A second connect on a connected link is refused and changes nothing.
    j.Num("second_connect", conn->Connect(ci.szIpAddress, static_cast<U16>(ci.wCmdPort), ci.szUsrName,
                                          ci.szPasswd, 0, false, 1000, 1000, 1000))
        .Num("state_after", conn->GetState());
  }
  j.Print();
  bool gone = false;
  if (got && waiter.result == IPCAMX_LOGIN_OK) {
    for (const std::string& op : ops) RunDeviceOp(obj, handle, gone, op);
  }

  const auto t1 = Clock::now();
  // t1 covers the disconnect alone. If a disc op has already run, this call is skipped and
  // elapsed_ms is close to 0, the real figure being in the line of that op.
  if (!gone) IPCamXDisconnect(handle);
  Json().Str("event", "disconnect", 64).Num("elapsed_ms", MsSince(t1)).Num("login_calls", waiter.calls)
      .Num("fds_before", fds_before).Num("fds_after", OpenFds()).Print();
  IPCamXDisconnect(handle);  // a second time: "Invalid Handle"
  return 0;
}

// --------------------------------------------------------------------- ptz --
struct PtzAction {
  int type = 0;
  int value = 0;
};

// "TYPE:VALUE", VALUE either a number or PAN*TILT (pan speed in the high 16
// bits). Returns the rest of the text after VALUE.
const char* ParseAction(const char* p, PtzAction& a) {
  char* end = nullptr;
  a.type = static_cast<int>(std::strtol(p, &end, 0));
  if (*end == ':') ++end;
  a.value = static_cast<int>(std::strtol(end, &end, 0));
  if (*end == '*') {
    const unsigned long tilt = std::strtoul(end + 1, &end, 0);
    // "5:3*4" puts pan 3 in the high half and tilt 4 in the low half: 3 * 65536 + 4 = 196612.
    // Shifting as unsigned keeps large pan values clear of signed overflow. The tilt isn't masked,
    // so it must stay within 0 to 65535 or it runs into the pan bits.
    a.value = static_cast<int>((static_cast<unsigned>(a.value) << 16) | tilt);
  }
  return end;
}

// Runs one action; an exception from the controller is reported, not thrown.
Json RunAction(IIPCamXPTZ* ptz, const PtzAction& a) {
  Json j;
  j.Num("action", a.type).Num("value", a.value);
  // Read directly before the call, and again after it, so that the moment at which a peer saw the
  // action can be placed between start_us and end_us.
  const long long start = MonoUs();
  try {
    const bool ok = ptz->SetPTZAction(0, a.type, a.value, nullptr);
    j.Bool("result", ok);
  } catch (const std::invalid_argument& e) {
    // Just std::invalid_argument turns into a field, which then stands in place of "result".
    // Another exception type passes up to main, which prints it and ends the run.
    j.Str("exception", e.what(), 256);
  }
  j.Num("start_us", start).Num("end_us", MonoUs());
  return j;
}

// Two threads, each running its action N times, at the same time.
void RunRace(IIPCamXPTZ* ptz, const char* spec) {
  PtzAction a[2];
  unsigned long n[2] = {0, 0};
  const char* p = spec;
  for (int i = 0; i < 2; ++i) {
    // For "1:5:100/2:6:50" the first pass reads type 1 and value 5, stops at the colon and takes
    // 100 as the count, and the slash leads to the second half. Without a slash p becomes empty,
    // so the second thread gets a count of 0 and does nothing.
    p = ParseAction(p, a[i]);
    char* end = nullptr;
    if (*p == ':') n[i] = std::strtoul(p + 1, &end, 0);
    p = (end != nullptr && *end == '/') ? end + 1 : "";
  }
  int failures[2] = {0, 0};
  // Holds both threads back until both exist, so that their calls overlap. With manual reset, a
  // thread that reaches Wait after SetEvent goes straight through.
  KorOS::KorEvent go(true, false);
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it while the thread is starting. The rest is
    // captured by reference, which holds because both threads are joined before the function
    // returns. A thread counts in its own slot of failures, and the slots are read after the
    // joins.
    threads[i] = std::thread([&, i] {
      go.Wait();
      for (unsigned long k = 0; k < n[i]; ++k) {
        if (!ptz->SetPTZAction(0, a[i].type, a[i].value, nullptr)) ++failures[i];
      }
    });
  }
  go.SetEvent();
  for (std::thread& t : threads) t.join();
  Json().Str("race", spec, 128).Num("failures_a", failures[0]).Num("failures_b", failures[1]).Print();
}

int RunPtz(const char* port, const std::vector<std::string>& actions) {
  CONNECT_INFO ci = MakeInfo(port);
  LoginWaiter waiter;
  IIPCamXObject* obj = nullptr;
  const int handle = IPCamXConnect(ci, &waiter, &obj);
  const bool got = waiter.Wait(OptNum("wait_ms", 20000));
  Json j;
  j.Str("event", "login", 64).Bool("got", got).Num("result", waiter.result).Bool("ptz", waiter.ptz);
  if (waiter.ptz) {
    const DOME_INFO dome = static_cast<KorXPTZ*>(obj->m_pPtzCtrl)->DomeInfo();
    j.Str("dome_name", reinterpret_cast<const char*>(dome.name), sizeof(dome.name)).Num("dome_address", dome.address);
  }
  j.Print();
  if (got && waiter.ptz) {
    for (const std::string& act : actions) {
      // The prefix must be tested before ParseAction, which would find no number in "race" and
      // take it as type 0, value 0.
      if (act.compare(0, 5, "race:") == 0) {
        RunRace(obj->m_pPtzCtrl, act.c_str() + 5);
      } else {
        PtzAction a;
        ParseAction(act.c_str(), a);
        RunAction(obj->m_pPtzCtrl, a).Print();
      }
    }
  }
  IPCamXDisconnect(handle);
  Json().Str("event", "disconnect", 64).Print();
  return 0;
}

// --------------------------------------------------------------------- cms --
const SYSTEMTIME kTime1 = {2024, 5, 5, 3, 17, 12, 34, 789};
// The third field is the weekday and comes before the day of the month. This time is 212 ms after
// kTime1 and crosses into the next second, so the two differ in both seconds and milliseconds.
const SYSTEMTIME kTime2 = {2024, 5, 5, 3, 17, 12, 35, 1};

void ParseMac(U8 mac[8]) {
  std::memset(mac, 0, 8);
  const std::string hex = Opt("mac", "0a1b2c3d4e5f");
  // Two digits make a byte, for at most six bytes, and the last two of the eight stay 0. A short
  // text fills what it can: "0a1b2" gives 0a, 1b and then zeros, with the odd digit ignored.
  for (int i = 0; i < 6 && static_cast<size_t>(2 * i + 1) < hex.size(); ++i) {
    mac[i] = static_cast<U8>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  }
}

void FillStatus(CMD_CMS_REPORT_STATUS_STRU& st, const U8 mac[8]) {
  std::memset(&st, 0, sizeof(st));
  std::memset(&st.h, 0xEE, sizeof(st.h));  // rewritten by ReportStatus
  std::memcpy(st.mac_addr, mac, 8);
  st.device_type = static_cast<U32>(OptNum("devtype", 2002));
  std::strcpy(reinterpret_cast<char*>(st.device_name), "Lobby-Screen-3");
  st.firmware_ver = static_cast<U32>(OptNum("fw", 0));
  // Gives 0x00, 0x11 and so on up to 0xFF, since 15 * 17 = 255. With sixteen different bytes, a
  // shifted or swapped one shows up at the peer.
  for (int i = 0; i < 16; ++i) st.ip6_address[i] = static_cast<U8>(i * 17);
  st.ip4_address = 0x0100007F;
  st.device_time = kTime1;
  st.cur_status = 3;
  st.left_space_low = 0x89ABCDEF;
  st.left_space_high = 2;
  std::strcpy(reinterpret_cast<char*>(st.playing_package_name), "Spring-Campaign");
  st.playing_package_unique_id = 4711;
  st.playing_package_ver = 7;
  std::strcpy(reinterpret_cast<char*>(st.playing_file_name), "clip-01.mp4");
  st.video_output_type[0] = CMS_HDMI_1080p;
  st.video_output_type[1] = CMS_VGA_1024x768;
  st.unsupport_func_mask = 0x10;
  st.extra_func_mask = 0x20;
  st.extra_status_mask = 0x30;
  st.device_time2 = kTime2;
  std::strcpy(reinterpret_cast<char*>(st.playing_relative_path), "Loop_Video/clip-01.mp4");
}

void FillTrans(_STA_CMS_TRANS_STATUS_STRU& st, const U8 mac[8]) {
  std::memset(&st, 0, sizeof(st));
  // The header starts as 0xEE bytes and not as zeros, so header bytes that came from this caller
  // can be told from ones set on the way out.
  std::memset(&st.h, 0xEE, sizeof(st.h));
  std::memcpy(st.mac_addr, mac, 8);
  st.package_type = 1;
  std::strcpy(reinterpret_cast<char*>(st.package_name), "Spring-Campaign");
  std::strcpy(reinterpret_cast<char*>(st.file_relative_path), "zone1/content.xml");
  st.file_size = 98765;
  st.trans_total_size = 5000000;
  st.transed_size = 2500000;
  // Agrees with 2500000 of 5000000 above. The overall percentage below is given another value, 25,
  // so that the two can't be confused at the other end.
  st.completedPercent = 50;
  st.trans_speed = 1200;
  st.errNo = 0;
  st.totalCompletedPercent = 25;
  st.trans_id = 0x7788;
}

std::vector<U8> MakeGender(U32 snapshot, const U8 mac[8]) {
  // The record has a variable length, so it is built in a byte buffer: the fixed part, the
  // snapshot, and one spare zero byte. The pointer g is a view into buf and holds just as long as
  // buf isn't resized.
  std::vector<U8> buf(kCmsGenderAgeFixedSize + snapshot + 1, 0);
  auto* g = reinterpret_cast<CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(buf.data());
  std::memcpy(g->mac_addr, mac, 8);
  CMD_GENDER_AGE_DATA& d = g->data;
  std::strcpy(d.DEVICE_ID, "box-42");
  d.CAMERA_ID = 2;
  d.TIME_START = kTime1;
  d.TIME_END = kTime2;
  d.ATTENTION_TIME = 1500;
  d.AgeStep = 5;
  d.AgeLevel = 6;
  for (int i = 0; i < 20; ++i) d.AgeProbability[i] = static_cast<U32>(i * 3);
  d.GENDER = 1;
  std::strcpy(d.NOTE, "watching");
  d.LOCAL_TIME = kTime1;
  d.REMOTE_TIME = kTime2;
  d.SNAPSHOT_TYPE = 1;
  d.SNAPSHOT_SIZE = snapshot;
  d.SNAPSHOT_WIDTH = 64;
  d.SNAPSHOT_HEIGHT = 48;
  d.FACE_LOCATION_X = 10;
  d.FACE_LOCATION_Y = 11;
  d.FACE_WIDTH = 12;
  d.FACE_HEIGHT = 13;
  std::strcpy(d.FILE_NAME, "snap.jpg");
  d.DST = 1;
  // Writes behind the fixed part, into the room that was added to the buffer for it. The values 1,
  // 8, 15 and so on wrap at a byte: index 36 gives 253 and index 37 gives 4. Lost or moved bytes
  // therefore change the pattern.
  for (U32 i = 0; i < snapshot; ++i) d.SNAPSHOT[i] = static_cast<U8>(i * 7 + 1);
  return buf;
}

void RunOp(IIPCamXCmsConnection* cms, const std::string& op, const U8 mac[8]) {
  Json j;
  j.Str("op", op.c_str(), 64);
  const auto t0 = Clock::now();
  U32 rc = 0;
  if (op == "pkginfo") {
    char name[80];
    // The outputs start with values that can be recognised: a name full of Z with no terminator,
    // 0xAAAA (43690) and -1. Whatever GetPkgInfo leaves unwritten shows in the line, and Str keeps
    // within the 80 bytes.
    std::memset(name, 'Z', sizeof(name));
    ULONG type = 0xAAAA, ver = 0xAAAA, count = 0xAAAA, id = 0xAAAA;
    int64_t size = -1;
    rc = cms->GetPkgInfo(name, type, ver, size, count, id);
    j.Str("name", name, sizeof(name)).Num("type", type).Num("ver", ver).Num("size", size).Num("count", count)
        .Num("id", id);
  } else if (op == "pkgrec") {
    REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU* rec = nullptr;
    ULONG size = 0;
    // The library supplies the record through rec, and it goes back through FreeMemory below. The
    // fields must be read before that, and FreeMemory is also called when rec is still null.
    rc = cms->GetPkgInfo(&rec, &size);
    j.Num("size", size).Bool("record", rec != nullptr);
    if (rec != nullptr) {
      j.Num("count", rec->package_file_count).Num("rep_id", rec->result.h.rep_id);
      std::string files = "[";
      for (ULONG i = 0; i < rec->package_file_count; ++i) {
        const CMS_PACKAGE_FILE_INFO& f = rec->package_file_info[i];
        Json fj;
        fj.Str("path", reinterpret_cast<const char*>(f.file_relative_path), sizeof(f.file_relative_path))
            .Num("size", f.file_size).Num("time", f.file_time.time).Num("millitm", f.file_time.millitm)
            .Num("timezone", f.file_time.timezone).Num("dstflag", f.file_time.dstflag);
        // The files become objects of their own, joined with commas, and the finished list goes
        // into the line through Raw.
        files += (i ? "," : "") + fj.Text();
      }
      j.Raw("files", files + "]");
    }
    cms->FreeMemory(rec);
  } else if (op == "fwinfo") {
    REP_CMS_GET_FIRMWARE_INFO_STRU fw;
    // Filled with 0x55 so that fields the call doesn't write can be seen in the output, also when
    // it fails.
    std::memset(&fw, 0x55, sizeof(fw));
    rc = cms->GetFirmwareInfo(fw);
    j.Str("path", fw.file_path, sizeof(fw.file_path)).Num("len", fw.len).Num("crc", fw.crc)
        .Num("ver", fw.firm_ver);
  } else if (op == "status") {
    CMD_CMS_REPORT_STATUS_STRU st;
    FillStatus(st, mac);
    rc = cms->ReportStatus(st);
    j.Num("h_sync", st.h.sync).Num("h_size", st.h.size).Num("h_cmd", st.h.cmd_id).Num("h_cid", st.h.c_id);
  } else if (op == "trans") {
    _STA_CMS_TRANS_STATUS_STRU st;
    FillTrans(st, mac);
    rc = cms->ReportTransStatus(st);
  } else if (op == "startpkg") {
    rc = cms->StartTransPackageFile("Spring-Campaign", 4711, "Scenario/a/mv210.xml", 4096, 0x1001);
  } else if (op == "startpkg_long") {
    // Sends a name of 70 and a path of 300 characters, to show what the call does with text far
    // longer than in startpkg.
    const std::string name(70, 'N');
    const std::string path(300, 'p');
    rc = cms->StartTransPackageFile(name.c_str(), 1, path.c_str(), 0, 2);
  } else if (op == "ackpkg") {
    rc = cms->AckTransPackageFile(17, 0x1001);
  } else if (op == "stoppkg") {
    rc = cms->StopTransPackageFile(0x1001);
  } else if (op == "startfw") {
    rc = cms->StartTransFirmwareFile("fw/UpdateFile-MV210-V2.1", 65536, 0x2002);
  } else if (op == "ackfw") {
    rc = cms->AckTransFirmwareFile(3, 0x2002);
  } else if (op == "stopfw") {
    rc = cms->StopTransFirmwareFile(0x2002);
  } else if (op.compare(0, 7, "gender:") == 0) {
    const U32 n = static_cast<U32>(std::strtoul(op.c_str() + 7, nullptr, 0));
    // buf owns the bytes behind the cast pointer, so it has to stay alive until
    // ReportGenderAgeData has returned.
    std::vector<U8> buf = MakeGender(n, mac);
    rc = cms->ReportGenderAgeData(reinterpret_cast<CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(buf.data()));
  } else if (op == "time") {
    kor_timeb t;
    std::memset(&t, 0, sizeof(t));
    rc = cms->GetServerTime(t, nullptr);
    j.Num("time", t.time).Num("millitm", t.millitm).Num("timezone", t.timezone).Num("dstflag", t.dstflag);
  } else {
    // rc keeps its start value here, so the line carries "result":0 next to the error. A reader
    // must look at the error field first.
    j.Str("error", "unknown op", 64);
  }
  j.Num("result", rc).Num("elapsed_ms", MsSince(t0)).Print();
}

int RunCms(const char* port, const std::vector<std::string>& ops) {
  CONNECT_INFO ci = MakeInfo(port);
  U8 mac[8];
  ParseMac(mac);
  LoginWaiter waiter;
  IIPCamXObject* obj = nullptr;
  const int fds_before = OpenFds();
  const auto t0 = Clock::now();
  const int handle = IPCamXConnectCMS(ci, static_cast<U32>(OptNum("devtype", 2002)),
                                      static_cast<U32>(OptNum("fw", 0)), mac, &waiter, &obj);
  obj->RegCallback(g_recorder);
  const bool got = waiter.Wait(OptNum("wait_ms", 20000));
  Json j;
  j.Str("event", "login", 64).Bool("got", got).Num("result", waiter.result).Num("elapsed_ms", MsSince(t0))
      .Bool("same_object", waiter.object == obj);
  if (obj != nullptr) {
    // Reports whether the object has a connection controller and none of the other three, in
    // contrast to the device modes, which use the video, audio and PTZ controllers.
    j.Bool("only_conn", obj->m_pConnCtrl != nullptr && obj->m_pVideoCtrl == nullptr &&
                            obj->m_pAudioCtrl == nullptr && obj->m_pPtzCtrl == nullptr);
  }
  // Compares the login info byte by byte with zero. The waiter starts with a zeroed record, so the
  // field is also true when no callback came, and it has to be read together with "got".
  bool zero_info = true;
  const U8* p = reinterpret_cast<const U8*>(&waiter.info);
  for (size_t i = 0; i < sizeof(waiter.info); ++i) zero_info = zero_info && p[i] == 0;
  j.Bool("zero_info", zero_info);
  IIPCamXCmsConnection* cms = nullptr;
  if (got && waiter.result == IPCAMX_LOGIN_OK) {
    // The CMS calls are reached through a view of the connection controller. cms stays null
    // without a successful login, and that is what keeps the ops below from running.
    cms = IIPCamXCmsConnection::GetIIPCamXCmsConnection(obj->m_pConnCtrl);
    KorXConnection* conn = dynamic_cast<KorXConnection*>(obj->m_pConnCtrl);
    j.Bool("cms_view", cms != nullptr).Num("client_id", conn->GetDeviceInfo().clientID)
        .Num("state", conn->GetState());
  }
  j.Print();
  bool gone = false;
  if (cms != nullptr) {
    for (const std::string& op : ops) {
      Json oj;
      oj.Str("op", op.c_str(), 64);
      const auto t = Clock::now();
      // The shared ops are tried first and add their fields to oj. When RunOp handles the op
      // instead, it prints a line of its own and oj is dropped unprinted.
      if (RunCommonOp(op, handle, gone, oj)) {
        oj.Num("elapsed_ms", MsSince(t)).Print();
      } else if (op == "regnull") {
        oj.Bool("ok", obj->RegCallback(nullptr)).Print();
      } else if (!gone) {
        // After a disc op the CMS view isn't used again: the remaining CMS ops are passed over
        // without a line, while the shared ones still answer.
        RunOp(cms, op, mac);
      }
    }
  }
  const auto t1 = Clock::now();
  if (!gone) IPCamXDisconnect(handle);
  Json().Str("event", "disconnect", 64).Num("elapsed_ms", MsSince(t1)).Num("login_calls", waiter.calls)
      .Num("fds_before", fds_before).Num("fds_after", OpenFds()).Print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first output. Line buffering keeps the order of the lines when standard
  // output is a pipe, which would otherwise be written in large blocks.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: camwire_probe device|ptz|cms PORT [key=value...] [op...]\n");
    return 2;
  }
  std::vector<std::string> ops;
  for (int i = 3; i < argc; ++i) {
    // The first '=' divides key from value, so "save_video=a=b" stores "a=b". An argument without
    // '=' is an op. Options may stand among the ops, since both are gathered before a mode starts,
    // and the ops keep their order.
    const char* eq = std::strchr(argv[i], '=');
    if (eq != nullptr) {
      g_opts[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    } else {
      ops.push_back(argv[i]);
    }
  }
  // Created after the options are read, because it opens its files from them. It lives until main
  // returns, so it outlasts the mode that registers it, and its destructor closes the files.
  Recorder recorder(Opt("save_video", ""), Opt("save_audio", ""), Opt("quiet", "0") == "1");
  g_recorder = &recorder;
  try {
    if (std::strcmp(argv[1], "device") == 0) return RunDevice(argv[2], ops);
    if (std::strcmp(argv[1], "cms") == 0) return RunCms(argv[2], ops);
    if (std::strcmp(argv[1], "ptz") == 0) return RunPtz(argv[2], ops);
  } catch (const std::exception& e) {
    // An exception that leaves a mode becomes a PROBE line and exit code 3. That keeps it apart
    // from 2 for wrong usage and 4 for standard input that ended early.
    Json().Str("exception", e.what(), 256).Print();
    return 3;
  }
  // Reached when the first argument matched none of the three modes, and ends with the same code
  // as a missing argument.
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
