// The exported connect API, the interface contract and the cancellation of
// a connect in progress.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "IPCamX.h"
#include "KorXCMSConnection.h"
#include "KorXConnection.h"
#include "KorXFacades.h"
#include "KorXObject.h"
#include "blowfish.h"
#include "boxroot.h"
#include "camwire_settings.h"
#include "socket_pair.h"
#include "vtable_slot.h"

using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a change of the system time during a test can't bend a measurement.
// The cast drops the fraction: 280.9 ms counts as 280.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Stands in for a client program: the connect thread calls LoginResult, which records what it was
// given and then wakes the test. The library holds a bare pointer to it, so the tests disconnect
// the handle before the Waiter leaves scope.
class Waiter : public CIPCamConnectCallback {
 public:
  Waiter() : ev(true, false) {}
  bool LoginResult(int nResult, int nType, IIPCamXObject* obj, IIPCAM_INFO* info) override {
    result = nResult;
    type = nType;
    object = obj;
    // Looks at the record byte by byte, so padding and fields added later are covered as well. The
    // pointer is read without a null check: a failed login must still pass a record, filled with
    // zeros.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(info);
    zero = true;
    for (size_t i = 0; i < sizeof(*info); ++i) zero = zero && p[i] == 0;
    ++calls;
    // Must stay the last step. The fields are plain variables written on another thread, and a
    // test reads them once Wait returns, so anything stored after this line could be missed or
    // race with the reader.
    ev.SetEvent();
    return true;
  }
  KorOS::KorEvent ev;
  // The failure tests expect type 0, so starting at -1 keeps a callback that never ran from
  // looking like a correct one. The call count lets a test insist on exactly one report.
  int result = -1, type = -1, calls = 0;
  bool zero = false;
  IIPCamXObject* object = nullptr;
};

// A listener whose accept queue is full, so that a further connect waits in
// SYN_SENT until its time-out: loopback only, nothing leaves the host.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    // The port stays 0 from the initialiser, so bind picks a free one and parallel runs don't
    // collide. The number is known only after getsockname below, which also puts it into the
    // address the fillers connect to.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // Linux still queues a completed connection with a backlog of 0, so the listener alone doesn't
    // make a connect wait; the fillers have to take that room first.
    listen(fd_, 0);
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the queue: connections that complete but are never accepted.
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, because the fillers that find the queue full would otherwise hang this
      // constructor. Their connect results are ignored for the same reason: an attempt still in
      // progress is as useful here as a completed one.
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a));
      fillers_.push_back(c);
    }
    // Gives the loopback handshakes time to settle. Without the pause a test could connect while
    // there is still room in the queue, and its connect would succeed instead of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullListener() {
    for (int c : fillers_) close(c);
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Settings that pass the time-out checks with the smallest accepted send and receive values, 1000
// ms; the connect time-out is in seconds. The address keeps its loopback default. The port is 32
// bits wide so that a test can ask for one that TCP can't have.
CONNECT_INFO Info(uint32_t port) {
  CONNECT_INFO ci;
  ci.wCmdPort = port;
  ci.ulRecvTimeOut = 1000;
  ci.ulSendTimeOut = 1000;
  ci.ulConnectTimeOut = 15;
  return ci;
}

}  // namespace

TEST(ConnectInfo, DefaultsAndLayout) {
  CONNECT_INFO ci;
  EXPECT_STREQ(ci.szIpAddress, "127.0.0.1");
  EXPECT_EQ(ci.wCmdPort, 4321u);
  EXPECT_EQ(ci.wDataPort, 0u);
  EXPECT_EQ(ci.ulCam, 0u);
  EXPECT_EQ(std::string(ci.szUsrName), KorXDefaultLogin());
  EXPECT_EQ(std::string(ci.szPasswd), KorXDefaultLogin());
  EXPECT_EQ(ci.ulType, CY_SYNC);
  EXPECT_EQ(ci.ulSuperUSR, 0u);
  EXPECT_EQ(ci.ulRecvBuff, 16384u);
  EXPECT_EQ(ci.ulTimeOut, 15000u);
  EXPECT_EQ(ci.ulConnectTimeOut, 15u);
  EXPECT_EQ(ci.ulSendTimeOut, 15000u);
  EXPECT_EQ(ci.ulRecvTimeOut, 15000u);
  // ASSERT rather than EXPECT: the first non-zero byte ends the test instead of giving one failure
  // for each byte.
  const unsigned char* ext = reinterpret_cast<const unsigned char*>(&ci.extInfo);
  for (size_t i = 0; i < sizeof(ci.extInfo); ++i) ASSERT_EQ(ext[i], 0);
  // Pins the binary layout shared with separately built callers. A field added, widened or moved
  // ahead of one of these members shifts its offset, and such a caller would then fill in the
  // wrong bytes.
  EXPECT_EQ(offsetof(CONNECT_INFO, wCmdPort), 256u);
  EXPECT_EQ(offsetof(CONNECT_INFO, szUsrName), 268u);
  EXPECT_EQ(offsetof(CONNECT_INFO, ulType), 396u);
  EXPECT_EQ(offsetof(CONNECT_INFO, ulRecvTimeOut), 428u);
  EXPECT_EQ(offsetof(CONNECT_INFO, extInfo), 432u);
}

// The factory login is a setting; a child process reads it from its root.
TEST(ConnectInfo, DefaultLoginIsASetting) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/camwire-root-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  // The pass without a file has to come first, because the file written in the second pass stays
  // in the same root.
  for (const bool with_file : {false, true}) {
    if (with_file) {
      ASSERT_EQ(mkdir((root + "/kyx").c_str(), 0755), 0);
      // The temporary stream is closed at the end of this statement, so the text is on disk before
      // the fork. The unrelated first key must be skipped, and the value holds an equals sign
      // itself: only the first one on the line separates, giving "site=9".
      std::ofstream(root + "/kyx/camwire.ini") << "OTHER=1\nCAMWIRE_DEFAULT_LOGIN=site=9\n";
    }
    // The root set in the child, and whatever is read from it, ends with the child; the parent's
    // other tests keep their own root and login.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      box::set_root(root);
      CONNECT_INFO ci;
      const char* want = with_file ? "site=9" : "7272";
      // Leaves at once with _exit, so the child neither goes on to run the remaining tests nor
      // runs the parent's exit handlers. The exit status is its only report.
      _exit(std::strcmp(ci.szUsrName, want) == 0 && std::strcmp(ci.szPasswd, want) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Checks for a normal exit before the code, so a child killed by a signal counts as a failure
    // too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "with file: " << with_file;
  }
  std::filesystem::remove_all(root);
}

TEST(ConnectApi, TimeOutChecks) {
  struct Case {
    uint32_t recv, send, conn;
    const char* error;  // null: accepted
  };
  // Each limit is tried from both sides: 999 ms is refused for send and for receive on its own
  // while 1000 passes, and 101 seconds is refused for the connect while 100 passes.
  const Case cases[] = {
      {1000, 999, 15, "Recv & Send Timeout value Must BE 'MSEC'"},
      {999, 1000, 15, "Recv & Send Timeout value Must BE 'MSEC'"},
      {1000, 1000, 101, "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'"},
      {1000, 1000, 100, nullptr},
  };
  for (const Case& c : cases) {
    for (const bool cms : {false, true}) {
      CONNECT_INFO ci = Info(0);  // port 0: the connect thread reports a failure
      ci.ulRecvTimeOut = c.recv;
      ci.ulSendTimeOut = c.send;
      ci.ulConnectTimeOut = c.conn;
      Waiter w;
      // A marker that is never dereferenced. If it is still 1 after the throw, the call didn't
      // touch its output; null couldn't show that an object had been stored and then cleared.
      IIPCamXObject* obj = reinterpret_cast<IIPCamXObject*>(1);
      const U8 mac[6] = {1, 2, 3, 4, 5, 6};
      auto call = [&] {
        return cms ? IPCamXConnectCMS(ci, 2002, 1, mac, &w, &obj) : IPCamXConnect(ci, &w, &obj);
      };
      if (c.error != nullptr) {
        // Caught by hand because the exact message matters as well as the exception type.
        try {
          call();
          ADD_FAILURE() << "no throw for " << c.recv << "/" << c.send << "/" << c.conn;
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(obj, reinterpret_cast<IIPCamXObject*>(1)) << "nothing is made before the checks";
        continue;
      }
      // A connect that is bound to fail still returns a handle: the outcome comes through the
      // callback, and the handle has to be released either way.
      const int handle = call();
      EXPECT_NE(handle, 0);
      // Waiting before the disconnect makes sure the recorded failure comes from the connect
      // itself and not from its cancellation.
      ASSERT_TRUE(w.ev.Wait(5000));
      EXPECT_EQ(w.result, IPCAMX_CONNECT_FAIL);
      EXPECT_EQ(w.type, 0);
      EXPECT_TRUE(w.zero);
      EXPECT_EQ(w.object, obj);
      IPCamXDisconnect(handle);
    }
  }
}

TEST(ConnectApi, HandlesAreUniqueAndDisconnectOnce) {
  Waiter w1, w2;
  IIPCamXObject* o1 = nullptr;
  IIPCamXObject* o2 = nullptr;
  // 65536 is one above the highest TCP port, so both connects fail without needing a listener.
  CONNECT_INFO ci = Info(65536);
  const int h1 = IPCamXConnect(ci, &w1, &o1);
  const int h2 = IPCamXConnect(ci, &w2, &o2);
  EXPECT_NE(h1, h2);
  EXPECT_NE(o1, o2);
  ASSERT_TRUE(w1.ev.Wait(5000));
  ASSERT_TRUE(w2.ev.Wait(5000));
  EXPECT_EQ(w1.result, IPCAMX_CONNECT_FAIL);
  // The camera object carries the connection, video, audio and PTZ
  // controllers until the login drops an absent dome.
  EXPECT_NE(o1->m_pConnCtrl, nullptr);
  EXPECT_NE(o1->m_pVideoCtrl, nullptr);
  EXPECT_NE(o1->m_pAudioCtrl, nullptr);
  // These two controllers are absent from a camera object, so a caller has to test the pointers
  // before using them.
  EXPECT_EQ(o1->m_pIOCtrl, nullptr);
  EXPECT_EQ(o1->m_pExtendCtrl, nullptr);
  // The checks on o1 stand above this line because the object belongs to the handle being given up
  // here.
  IPCamXDisconnect(h1);
  testing::internal::CaptureStdout();
  IPCamXDisconnect(h1);
  IPCamXDisconnect(123456789);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid Handle"), std::string::npos);
  IPCamXDisconnect(h2);
  // A handle that has been disconnected is refused with 0, just as one that was never issued would
  // be.
  EXPECT_EQ(IPCamXSetInfo(h2, nullptr), 0);
}

// The stream recorder opens the library by its file name and binds the
// connect and disconnect entry points by name.
TEST(ConnectApi, BindsByNameAtRunTime) {
  // RTLD_NOW resolves every function at load time, so an undefined symbol fails here and not at a
  // later call.
  void* lib = dlopen("libcamwire.so", RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Equal addresses show two things: the entry point is exported under its plain, unmangled name,
  // and the library opened by name is the same loaded copy this program is linked to.
  EXPECT_EQ(reinterpret_cast<void*>(dlsym(lib, "IPCamXConnect")), reinterpret_cast<void*>(&IPCamXConnect));
  EXPECT_EQ(reinterpret_cast<void*>(dlsym(lib, "IPCamXDisconnect")), reinterpret_cast<void*>(&IPCamXDisconnect));
  EXPECT_NE(dlsym(lib, "IPCamXConnectCMS"), nullptr);
  EXPECT_NE(dlsym(lib, "IPCamXSetInfo"), nullptr);
  dlclose(lib);
}

TEST(ConnectApi, DisconnectCancelsAWaitingTcpConnect) {
  FullListener full;
  for (const bool cms : {false, true}) {
    Waiter w;
    IIPCamXObject* obj = nullptr;
    CONNECT_INFO ci = Info(full.port());
    // Thirty seconds is far beyond the 1500 ms allowed below, so a quick return can only come from
    // the cancellation and not from the time-out running out.
    ci.ulConnectTimeOut = 30;
    const U8 mac[6] = {};
    const int handle = cms ? IPCamXConnectCMS(ci, 2002, 1, mac, &w, &obj) : IPCamXConnect(ci, &w, &obj);
    // Lets the connect thread get as far as the waiting connect. The poll that follows confirms
    // that it hasn't reported yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(w.ev.Wait(0)) << "the connect should still be waiting";
    const auto t = Clock::now();
    testing::internal::CaptureStdout();
    IPCamXDisconnect(handle);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(MsSince(t), 1500) << (cms ? "cms" : "camera");
    // Read without waiting on the event: the disconnect must not return before the callback has
    // run, or the caller could destroy the Waiter too early.
    EXPECT_EQ(w.calls, 1);
    EXPECT_EQ(w.result, IPCAMX_CONNECT_FAIL);
    EXPECT_NE(out.find("connect exit signal"), std::string::npos) << out;
  }
}

// A disconnect called on another thread while the handle goes: the
// connection is freed only once that disconnect has returned.
TEST(ConnectApi, TheConnectionOutlivesADisconnectOnAnotherThread) {
  FullListener full;
  Waiter w;
  IIPCamXObject* obj = nullptr;
  CONNECT_INFO ci = Info(full.port());
  ci.ulConnectTimeOut = 30;
  testing::internal::CaptureStdout();
  const int handle = IPCamXConnect(ci, &w, &obj);
  // Borrowed from the object, which goes with the handle. The test itself uses this pointer only
  // before the handle is disconnected.
  KorXConnection* conn = dynamic_cast<KorXConnection*>(obj->m_pConnCtrl);
  ASSERT_NE(conn, nullptr);
  // Polls every millisecond for up to five seconds. The condition is evaluated once more at the
  // end, so one that becomes true just as the time runs out still counts.
  const auto until = [](const std::function<bool()>& done) {
    const auto t = Clock::now();
    while (!done() && MsSince(t) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  // Both disconnects have to meet a connect in progress, so the second thread starts only once
  // this state is seen.
  ASSERT_TRUE(until([&] { return conn->GetState() == STATE_CONNECTING; }));
  bool other_result = false;
  std::thread other([&] { other_result = conn->Disconnect(nullptr); });
  // Without this wait the handle could go, and the connection with it, before the other thread had
  // entered Disconnect; that thread would then call into freed memory.
  ASSERT_TRUE(until([&] { return conn->DisconnectsInProgress() > 0; }));
  IPCamXDisconnect(handle);
  // The join also makes the other thread's write to its result visible before it is read below.
  other.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(other_result);
  // Two overlapping disconnects still produce a single login report.
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(w.result, IPCAMX_CONNECT_FAIL);
}

TEST(Connection, ConnectTimeOutAndState) {
  FullListener full;
  KorXObject obj;
  KorXConnection conn(&obj);
  EXPECT_EQ(conn.GetState(), STATE_DISCONNECTED);
  EXPECT_EQ(conn.GetDeviceInfo().camIndexZero, -1);
  const auto t = Clock::now();
  testing::internal::CaptureStdout();
  // Here the connect runs on the calling thread, and its last argument is in milliseconds, unlike
  // the seconds in CONNECT_INFO.
  EXPECT_EQ(conn.Connect("127.0.0.1", full.port(), "u", "p", 0, false, 1000, 1000, 300), IPCAMX_CONNECT_FAIL);
  const std::string out = testing::internal::GetCapturedStdout();
  const long long spent = MsSince(t);
  // For a time-out of 300 ms the lower bound leaves 20 ms for timer rounding, while still catching
  // a connect that gives up at once. The upper bound is wide to allow for a busy machine.
  EXPECT_GE(spent, 280);
  EXPECT_LT(spent, 2000);
  EXPECT_NE(out.find("connect error"), std::string::npos);
  EXPECT_NE(out.find("Create command connection failed"), std::string::npos);
  // The failed attempt returns the object to its starting state, so the same object can be used
  // for the next connect.
  EXPECT_EQ(conn.GetState(), STATE_DISCONNECTED);
  // Not a dotted address: no name look-up, a failure.
  EXPECT_EQ(conn.Connect("localhost", full.port(), "u", "p", 0, false, 1000, 1000, 300), IPCAMX_CONNECT_FAIL);
  // Disconnecting a link that never came up counts as success.
  EXPECT_TRUE(conn.Disconnect(nullptr));
  // Queries on a link that is not up.
  DEVICE_CAPABILITIES2 cap;
  EXPECT_FALSE(conn.GetIPCamInfo(cap, nullptr));
  DOME_INFO dome;
  EXPECT_EQ(conn.GetDomeInfo(dome), IPCAMX_ERR_CONNECTION);
  const U8 frame[4] = {1, 2, 3, 4};
  EXPECT_EQ(conn.SendRS485Cmd(frame, 4), IPCAMX_ERR_CONNECTION);
  U32 v = 9;
  // Without a link this query succeeds and sets the value to 0, so the caller doesn't keep the old
  // 9. The calls around it report the missing link by false or by an error code; KeepALive also
  // returns true.
  EXPECT_TRUE(conn.GetIPCamAttrAdj(v, 0, nullptr));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(conn.GetIPCamInfo(nullptr));
  EXPECT_FALSE(conn.GetAccessPermission(nullptr));
  EXPECT_TRUE(conn.KeepALive(nullptr));
}

namespace {
// The framing steps of a link, reached on a socket pair.
class FramingProbe : public KorXConnection {
 public:
  // Adds no behaviour. The using-declarations below make two base methods public here, so the
  // tests run the very code a real link uses.
  explicit FramingProbe(KorXObject* obj) : KorXConnection(obj) {}
  using KorXConnection::_VsRepRecv;
  using KorXConnection::_VsWrapEncryptCommand;
};
}  // namespace

// A reply of variable size: its announced size is checked against the header
// and the caller's buffer before anything behind the header is read.
TEST(Connection, VariableReplySizes) {
  struct Case {
    U32 size;        // announced in the reply header
    U32 buffer;      // the caller's buffer
    U32 want;
    bool header_copied;
  };
  // The header is 16 bytes. A size of 15 or 65 is refused before anything is copied, 16 is copied
  // but still fails for lack of a body, and 64 exactly fills the buffer and passes.
  const Case cases[] = {
      {15, 64, IPCAMX_ERR_CONNECTION, false},  // smaller than its own header
      {16, 64, IPCAMX_ERR_CONNECTION, true},   // only a header: a failure
      {65, 64, IPCAMX_ERR_CONNECTION, false},  // over the buffer
      {64, 64, ERR_OK, true},
      {20, 64, ERR_OK, true},
  };
  KorXObject obj;
  FramingProbe link(&obj);
  for (const Case& c : cases) {
    SocketPair sp;
    ASSERT_GE(sp.a, 0);
    // At least a whole header is sent even when the announced size is 15. The receiver can then
    // judge that number instead of waiting for bytes that never come.
    std::vector<U8> reply(c.size < 16 ? 16 : c.size, 0x5A);
    const reply_header_stru h = {korx::kSyncReply, c.size, 289, 7};
    std::memcpy(reply.data(), &h, sizeof(h));
    // Writing first on the same thread works because at most 65 bytes are sent, which the socket
    // buffer holds without a reader.
    ASSERT_EQ(write(sp.b, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    // Filled with zeros so that an untouched buffer differs from the header, which is how the test
    // below can tell whether it was copied.
    std::vector<U8> buf(c.buffer, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(link._VsRepRecv(sp.a, buf.data(), c.buffer), c.want) << c.size;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(buf.data(), &h, sizeof(h)) == 0, c.header_copied) << c.size;
    if (c.want == ERR_OK) {
      // For a size of 20 this compares the four bytes from 16 to 19, showing that the body lands
      // directly behind the header.
      EXPECT_EQ(std::vector<U8>(buf.begin() + 16, buf.begin() + c.size), std::vector<U8>(c.size - 16, 0x5A));
    }
  }
}

// The encrypted wrapper pads its payload to whole cipher blocks: 13 bytes
// travel as 16, behind a 36-byte head whose size counts them.
TEST(Connection, EncryptedWrapperPadsItsPayload) {
  KorXObject obj;
  FramingProbe link(&obj);
  const U8 payload[13] = {'t', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};
  std::vector<U8> wire;
  link._VsWrapEncryptCommand(wire, payload, sizeof(payload), korx::ENCP_USE_SERVER_KEY);
  // 13 bytes round up to two 8-byte cipher blocks, 16 in all. With 16 bytes of command header, 4
  // of mask and 16 of zeros in front, that makes 52.
  ASSERT_EQ(wire.size(), 52u);
  const U8* got = wire.data();
  command_header_stru h;
  // Copied out rather than read through a cast pointer, since a byte vector gives no promise of a
  // fitting type for direct access.
  std::memcpy(&h, got, sizeof(h));
  EXPECT_EQ(h.sync, korx::kSyncCommand);
  EXPECT_EQ(h.size, 52u);
  EXPECT_EQ(h.cmd_id, static_cast<U32>(korx::CMD_SEND_ENCRYPT));
  U32 mask;
  std::memcpy(&mask, got + 16, 4);
  EXPECT_EQ(mask, static_cast<U32>(korx::ENCP_USE_SERVER_KEY));
  EXPECT_EQ(std::vector<U8>(got + 20, got + 36), std::vector<U8>(16, 0));
  // No link yet: the server key is all zero.
  const U8 zero_key[16] = {};
  CBlowFish bf;
  bf.Initialize(zero_key, 16);
  U8 plain[16];
  bf.Decode(got + 36, plain, 16);
  // The three bytes after the text stay 0, so the comparison also checks that the padding is zeros
  // and not leftover memory.
  U8 want[16] = {};
  std::memcpy(want, payload, sizeof(payload));
  EXPECT_EQ(0, std::memcmp(plain, want, 16));
}

TEST(CmsConnection, ViewAndCommandsWithoutALink) {
  KorXObject obj;
  KorXCMSConnection cms(&obj);
  // The cast goes through the connection side of the class on purpose. The CMS interface is a
  // separate base that may lie at another address, so the look-up has to adjust the pointer and
  // not merely reinterpret it.
  IIPCamXConnection* as_conn = static_cast<KorXConnection*>(&cms);
  EXPECT_EQ(IIPCamXCmsConnection::GetIIPCamXCmsConnection(as_conn), static_cast<IIPCamXCmsConnection*>(&cms));
  testing::internal::CaptureStdout();
  EXPECT_EQ(IIPCamXCmsConnection::GetIIPCamXCmsConnection(nullptr), nullptr);
  KorXObject cam_obj;
  KorXConnection cam(&cam_obj);
  // An ordinary camera connection has no CMS side, so the result is null and callers have to check
  // it.
  EXPECT_EQ(IIPCamXCmsConnection::GetIIPCamXCmsConnection(&cam), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Convert IIPCamXConnection pointer to KorXCMSConnection pointer failed"), std::string::npos);

  char name[65] = "stale";
  ULONG type = 1, ver = 2, count = 3, id = 4;
  int64_t size = 5;
  EXPECT_EQ(cms.GetPkgInfo(name, type, ver, size, count, id), IPCAMX_ERR_CONNECTION);
  EXPECT_STREQ(name, "");
  // 1 + 2 + 3 + 4 = 10: on failure the name is emptied, while these numbers keep what the caller
  // put in.
  EXPECT_EQ(type + ver + count + id, 10u);
  // A marker value again. This overload must clear both the pointer and the size on failure, so
  // that a caller can't read or free a record that was never made.
  REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU* rec = reinterpret_cast<REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU*>(1);
  ULONG rec_size = 7;
  EXPECT_EQ(cms.GetPkgInfo(&rec, &rec_size), IPCAMX_ERR_CONNECTION);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(rec_size, 0u);
  cms.FreeMemory(nullptr);
  kor_timeb t = {};
  EXPECT_EQ(cms.GetServerTime(t, nullptr), IPCAMX_ERR_CONNECTION);
  EXPECT_EQ(cms.StopTransFirmwareFile(1), IPCAMX_ERR_CONNECTION);
  // Needs a different error from the calls above: the argument is checked before the link, so null
  // is reported as out of range even with no connection.
  EXPECT_EQ(cms.ReportGenderAgeData(nullptr), IPCAMX_ERR_OUT_OF_RANGE);
  std::vector<U8> big(kCmsGenderAgeFixedSize + 1);
  auto* g = reinterpret_cast<CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*>(big.data());
  // This is 16 below 2^32. Added to 16 in 32 bits it wraps to 0, so a limit applied to such a sum
  // would let it through; the size has to be refused on its own.
  g->data.SNAPSHOT_SIZE = 0xFFFFFFF0u;
  EXPECT_EQ(cms.ReportGenderAgeData(g), IPCAMX_ERR_OUT_OF_RANGE);
}

// The slot order is part of the contract between separately built programs.
TEST(Interfaces, SlotOrder) {
  // Slots count from 0 in the virtual table. A virtual function inserted or moved shifts those
  // after it, and a program built against the earlier order would then call the wrong one without
  // any link error.
  EXPECT_EQ(Slot(&IIPCamXExtend::Extend), 2);
  EXPECT_EQ(Slot(&IIPCamXConnection::Disconnect), 3);
  // The cast picks one overload by its signature, since the bare name is ambiguous. The two
  // overloads have neighbouring slots, so swapping their declarations would go unnoticed by the
  // compiler.
  EXPECT_EQ(Slot(static_cast<bool (IIPCamXConnection::*)(void*)>(&IIPCamXConnection::GetIPCamInfo)), 4);
  EXPECT_EQ(Slot(static_cast<bool (IIPCamXConnection::*)(DEVICE_CAPABILITIES2&, void*)>(
                &IIPCamXConnection::GetIPCamInfo)),
            5);
  EXPECT_EQ(Slot(static_cast<bool (IIPCamXConnection::*)(void*)>(&IIPCamXConnection::GetAccessPermission)), 6);
  EXPECT_EQ(Slot(&IIPCamXConnection::KeepALive), 8);
  EXPECT_EQ(Slot(&IIPCamXConnection::GetSupportFunction), 9);
  EXPECT_EQ(Slot(&IIPCamXConnection::GetIPCamAttrAdj), 10);

  EXPECT_EQ(Slot(&IIPCamXVideo::GetVideoType), 3);
  EXPECT_EQ(Slot(&IIPCamXVideo::GetStream), 6);
  EXPECT_EQ(Slot(&IIPCamXVideo::ReGetKeyFrame), 14);
  EXPECT_EQ(Slot(&IIPCamXVideo::GetCodecExtraInfo), 16);
  EXPECT_EQ(Slot(&IIPCamXAudio::GetStream), 6);
  EXPECT_EQ(Slot(&IIPCamXAudio::SendAudioData), 11);
  EXPECT_EQ(Slot(&IIPCamXAudio::SetCodecExtraInfo), 18);
  EXPECT_EQ(Slot(&IIPCamXPTZ::GetPTZInfo), 3);
  EXPECT_EQ(Slot(static_cast<bool (IIPCamXPTZ::*)(int, int, int, void*)>(&IIPCamXPTZ::SetPTZAction)), 5);
  EXPECT_EQ(Slot(static_cast<bool (IIPCamXPTZ::*)(int, char*, int, void*)>(&IIPCamXPTZ::SetPTZAction)), 10);
  EXPECT_EQ(Slot(&IIPCamXObject::RegCallback), 2);

  EXPECT_EQ(Slot(&IIPCamXCmsConnection::ConnectCMS), 0);
  EXPECT_EQ(Slot(static_cast<U32 (IIPCamXCmsConnection::*)(char*, ULONG&, ULONG&, int64_t&, ULONG&, ULONG&)>(
                &IIPCamXCmsConnection::GetPkgInfo)),
            1);
  EXPECT_EQ(Slot(static_cast<U32 (IIPCamXCmsConnection::*)(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU**, ULONG*)>(
                &IIPCamXCmsConnection::GetPkgInfo)),
            2);
  EXPECT_EQ(Slot(&IIPCamXCmsConnection::ReportStatus), 4);
  EXPECT_EQ(Slot(&IIPCamXCmsConnection::StopTransFirmwareFile), 11);
  EXPECT_EQ(Slot(&IIPCamXCmsConnection::FreeMemory), 12);
  EXPECT_EQ(Slot(&IIPCamXCmsConnection::GetServerTime), 14);
  // Named through the class itself, Disconnect has slot 17, not the 3 it has in IIPCamXConnection;
  // an index is valid only for the type it was taken from.
  EXPECT_EQ(Slot(&KorXCMSConnection::Disconnect), 17);

  // For these callback types the direction is reversed: the client program supplies the table and
  // the library calls into it, so the order binds just as firmly.
  EXPECT_EQ(Slot(&CIPCamConnectCallback::LoginResult), 0);
  EXPECT_EQ(Slot(&CIPCamXObjectCallback::CameraInfoCallback), 0);
  EXPECT_EQ(Slot(&CIPCamXObjectCallback::VideoRawCallback), 2);
  EXPECT_EQ(Slot(&CIPCamXObjectCallback::AudioRawCallback), 5);
  EXPECT_EQ(Slot(&CIPCamXObjectCallback::EventCallback), 8);
  EXPECT_EQ(Slot(&CIPCamXObjectCallback::Extend), 9);
}

namespace {
class CountingCallback : public CIPCamXObjectCallback {
 public:
  // Copies the type during the call and keeps no pointer to the record, so nothing depends on how
  // long the record lives.
  void EventCallback(PVR_STA_CALLBACK_INFO info, void* data) override {
    last_type = info->ulType;
    last_data = data;
    ++events;
  }
  int events = 0;
  ULONG last_type = 0;
  // Starts as a non-null marker, so the test can tell a delivered null from no delivery.
  void* last_data = reinterpret_cast<void*>(1);
};
// Overrides nothing, so calls on it run the interface's default bodies.
class PlainVideo : public IIPCamXVideo {};
}  // namespace

TEST(Objects, RegCallbackNullStopsDeliveries) {
  KorXObject obj;
  CountingCallback cb;
  VR_STA_CALLBACK_INFO info = {};
  info.ulType = IPCAMX_STA_KEEP_ALIVE;
  // Delivered before anyone has registered: it must simply be dropped, and the count of 1 further
  // down shows that it isn't kept for later.
  obj.DeliverEvent(info);
  EXPECT_TRUE(obj.RegCallback(&cb));
  obj.DeliverEvent(info);
  EXPECT_EQ(cb.events, 1);
  EXPECT_EQ(cb.last_type, IPCAMX_STA_KEEP_ALIVE);
  EXPECT_EQ(cb.last_data, nullptr);
  // Besides stopping deliveries, this leaves the object without a pointer to the callback, which
  // is destroyed before it at the end of the test.
  EXPECT_TRUE(obj.RegCallback(nullptr));
  obj.DeliverEvent(info);
  EXPECT_EQ(cb.events, 1);
}

TEST(Objects, DefaultBodiesAndFacades) {
  PlainVideo plain;
  U32 fmt = 77;
  // The default body reports success and leaves the value alone, so true here doesn't mean that a
  // resolution was filled in. The real facade below returns false without a link.
  EXPECT_TRUE(plain.GetVideoResolution(fmt, 0, nullptr));
  EXPECT_EQ(fmt, 77u);
  IIPCamXConnection base;
  U32 v = 5;
  EXPECT_FALSE(base.GetIPCamAttrAdj(v, 0, nullptr));
  EXPECT_EQ(v, 0u);

  KorXObject obj;
  KorXConnection conn(&obj);
  // Wired by hand: the PTZ facade is given only the object, so it depends on this pointer for its
  // connection.
  obj.m_pConnCtrl = &conn;
  KorXVideo video(&conn);
  EXPECT_FALSE(video.GetVideoResolution(fmt, 0, nullptr));
  U32 type = 0;
  EXPECT_TRUE(video.GetVideoType(type, 0, nullptr));
  EXPECT_EQ(type, static_cast<U32>(EN_VC_STREAM_0));
  // 36 and 37 are tried with the same missing link, so the differing answers come from the value
  // alone.
  EXPECT_FALSE(video.SetVideoType(36, 0, nullptr));
  EXPECT_TRUE(video.SetVideoType(37, 0, nullptr));
  EXPECT_TRUE(video.ReGetKeyFrame(0, nullptr));
  KorXPTZ ptz(&obj);
  DOME_INFO dome;
  std::memset(&dome, 0x11, sizeof(dome));
  EXPECT_FALSE(ptz.GetPTZInfo(dome, 0, nullptr));  // no link
  EXPECT_FALSE(ptz.SetPTZAction(0, 0, 3, nullptr));
  // The connection is a local that is destroyed before the object. Clearing the pointer keeps the
  // object from holding, or trying to release, something it doesn't own.
  obj.m_pConnCtrl = nullptr;
}
