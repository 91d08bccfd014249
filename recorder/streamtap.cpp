// streamtap: the camera stream recorder.
#include "streamtap.h"

#include "IPCamX.h"
#include "boxclock.h"
#include "boxlog.h"
#include "boxroot.h"
#include "boxtext.h"
#include "boxthread.h"
#include "streamclean.h"
#include "streamctl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

_System_Variable_ init_var;

namespace {

using KorOS::KorEvent;

constexpr char kLibrary[] = "libcamwire.so";
constexpr size_t kThreadStack = 64 * 1024;
constexpr int kLoginFailPauseMs = 10000;
constexpr int kReconnectPauseMs = 1000;
constexpr int kWatchMs = 100;

int sock_d = -1;
pfnIPCamXConnect mod_pfn_IPCamXConnect = nullptr;
pfnIPCamXDisconnect mod_pfn_IPCamXDisconnect = nullptr;
void* hModule = nullptr;
CONNECT_INFO* connInfo = nullptr;
h264_stream_t* h = nullptr;
KorEvent* g_exitEvent = nullptr;
pthread_t thread_keep_alive, recv_ir_socket, signal_thread;

// The current connection: its handle and object. The control thread's
// stream requests and the connect loop's disconnect both hold this lock, so
// no request reaches an object that is being deleted.
std::mutex g_objectLock;
int handle = 0;
bool have_handle = false;
IIPCamXObject* pObject = nullptr;

// ----------------------------------------------------------- the record --
void system_variable_set_conn_status(int status) {
  pthread_mutex_lock(&init_var.conn_status_lock);
  init_var.conn_status.store(status);
  pthread_mutex_unlock(&init_var.conn_status_lock);
}
int system_variable_get_conn_status() { return init_var.conn_status.load(); }

void system_variable_set_reconnect(int flag) {
  pthread_mutex_lock(&init_var.reconnect_lock);
  init_var.reconnect.store(flag);
  pthread_mutex_unlock(&init_var.reconnect_lock);
}
int system_variable_get_reconnect() { return init_var.reconnect.load(); }

// Sends the stream status datagram for code 2; any other code does nothing
// and gives 2. The result is what the send returned.
int system_variable_send_cmd(int code) {
  if (code != int(streamctl::stream_status)) return 2;
  streamctl::Datagram d = streamctl::status(init_var.comm_port, init_var.get_conn_status());
  return streamctl::send_local(init_var.sock_d, streamctl::kStatusPort, d) ? int(d.size()) : -1;
}

// Copies an argument into its field; false (with a line naming it) when it
// does not fit.
bool take(char* field, size_t size, const char* arg, const char* what) {
  size_t n = std::strlen(arg);
  if (n >= size) {
    std::printf("streamtap: the %s is longer than %zu characters\n", what, size - 1);
    return false;
  }
  std::memcpy(field, arg, n + 1);
  return true;
}

// 0: filled; 1: an argument refused; -1: wrong count (the usage line).
int Init_System_Var(int argc, char** argv) {
  if (argc != 8) {
    std::printf("streamtap ip port user_name password cam_num file_name comm_port\n");
    return -1;
  }
  _System_Variable_& v = init_var;
  std::memset(v.lib_name, 0, sizeof v.lib_name);
  std::memset(v.ip_address, 0, sizeof v.ip_address);
  std::memset(v.user_name, 0, sizeof v.user_name);
  std::memset(v.password, 0, sizeof v.password);
  std::memset(v.file_name, 0, sizeof v.file_name);
  std::strcpy(v.lib_name, kLibrary);
  if (!take(v.ip_address, sizeof v.ip_address, argv[1], "address") ||
      !take(v.user_name, sizeof v.user_name, argv[3], "user name") ||
      !take(v.password, sizeof v.password, argv[4], "password") ||
      !take(v.file_name, sizeof v.file_name, argv[6], "output file name"))
    return 1;
  v.port = boxtext::to_int(argv[2]);
  v.cam_num = boxtext::to_int(argv[5]);
  v.comm_port = boxtext::to_int(argv[7]);
  v.sock_d = -1;
  v.conn_status.store(CONN_STATUS_CONNECTING);
  v.reconnect.store(0);
  pthread_mutex_init(&v.conn_status_lock, nullptr);
  pthread_mutex_init(&v.reconnect_lock, nullptr);
  v.set_conn_status = system_variable_set_conn_status;
  v.get_conn_status = system_variable_get_conn_status;
  v.set_reconnect = system_variable_set_reconnect;
  v.get_reconnect = system_variable_get_reconnect;
  v.send_cmd = system_variable_send_cmd;
  return 0;
}

// --------------------------------------------------------------- signals --
// SIGUSR1 and SIGUSR2 are blocked in every thread and taken by one thread of
// their own, so no thread's blocking call is cut short by them; the request
// is then noticed by the connect loop's watch.
void synch_signal(int sig) {
  (void)sig;
  std::printf("%d Receive Signal\n", int(getpid()));
  g_exitEvent->SetEvent();
}

void* signal_waiter(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) synch_signal(sig);
  }
  return nullptr;
}

bool start_thread(pthread_t* t, const char* name, void* (*fn)(void*)) {
  return boxthread::start(t, {name, kThreadStack, false}, fn, nullptr) == 0;
}

// ----------------------------------------------------------- the threads --
void* recv_socket_fromstagehand(void*) {
  uint8_t buf[streamctl::kDatagramSize];
  for (;;) {
    std::memset(buf, 0, sizeof buf);
    ssize_t n = recv(init_var.sock_d, buf, sizeof buf, 0);
    if (n <= 0) {
      boxclock::sleep_ms(200);
      continue;
    }
    uint32_t code = 0;
    if (!streamctl::code_of(buf, size_t(n), &code)) {
      std::printf("streamtap: a stream control datagram of %zd bytes is too short; dropped\n", n);
      continue;
    }
    if (code == streamctl::start_send_frame) {
      std::printf("Receive start_send_frame %d\n", int(code));
      if (init_var.get_conn_status() == CONN_STATUS_LOGIN_OK) {
        std::lock_guard<std::mutex> l(g_objectLock);
        if (pObject != nullptr && pObject->m_pVideoCtrl != nullptr) pObject->m_pVideoCtrl->GetStream(true, 0, nullptr);
      }
    } else if (code == streamctl::stop_send_frame) {
      std::printf("Receive stop_send_frame %d\n", int(code));
      std::lock_guard<std::mutex> l(g_objectLock);
      if (pObject != nullptr && pObject->m_pVideoCtrl != nullptr) pObject->m_pVideoCtrl->GetStream(false, 0, nullptr);
    } else {
      std::printf("Receive Msg %d\n", int(code));
    }
  }
  return nullptr;
}

void* func_keep_alive(void*) {
  for (;;) {
    for (int i = 0; i < 10; ++i) boxclock::sleep_ms(1000);
    init_var.send_cmd(streamctl::stream_status);
  }
  return nullptr;
}

// Binds the control socket to 127.0.0.1 at the control port. A socket that
// cannot be bound still sends the status datagrams.
void Init_Recv_IR_Socket() {
  sock_d = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  init_var.sock_d = sock_d;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(init_var.comm_port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock_d < 0 || init_var.comm_port < 1 || init_var.comm_port > 65535 ||
      bind(sock_d, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::printf("Bind rep socket failed\n");
    return;
  }
  if (!start_thread(&recv_ir_socket, "streamtap-ctl", recv_socket_fromstagehand)) std::printf("Bind rep socket failed\n");
}

// ------------------------------------------------------------ callbacks --
class MyConnCallback : public CIPCamConnectCallback {
 public:
  std::atomic<int> m_loginResult{IPCAMX_CONNECT_FAIL};
  KorEvent* m_loginEvent = nullptr;

  bool LoginResult(int nResult, int, IIPCamXObject*, IIPCAM_INFO*) override {
    m_loginResult.store(nResult);
    m_loginEvent->SetEvent();
    return true;
  }
};

class MyIPCamXObjectCallback : public CIPCamXObjectCallback {
 public:
  // Each frame: trailers cut, the SPS patched, appended to the output file.
  // The open does not wait for a reader: with nobody reading the pipe, the
  // frame is lost. A frame that the pipe does not take within its limit is
  // cut; after that the player is taken to have stopped reading, and frames
  // that the pipe cannot take at once are dropped without waiting, so the
  // data thread (which holds camwire's object lock meanwhile, and with it a
  // disconnect) is never held up frame after frame.
  void VideoRawCallback(PVR_CODE_CALLBACK_INFO info, void*) override {
    if (info == nullptr || info->pData == nullptr) return;
    int len = info->ulDataLength > ULONG(INT_MAX) ? INT_MAX : int(info->ulDataLength);
    int fd = open(box::path(init_var.file_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                  0644);
    if (fd < 0) return;
    if (m_stalled) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
        ++m_dropped;
        close(fd);
        return;
      }
      std::printf("streamtap: the player reads again; %lu frames were dropped\n", m_dropped);
      m_stalled = false;
      m_dropped = 0;
    }
    write_clean_frame(h, static_cast<const uint8_t*>(info->pData), len, fd);
    close(fd);
    if (last_frame_timed_out()) {
      std::printf("streamtap: the player is not reading; frames are dropped until it reads again\n");
      m_stalled = true;
    }
  }

  void EventCallback(PVR_STA_CALLBACK_INFO info, void*) override {
    if (info == nullptr) return;
    if (info->ulType == IPCAMX_STA_LINK_LOST) {
      init_var.set_conn_status(CONN_STATUS_LOGIN_FAIL);
      init_var.set_reconnect(1);
    } else if (info->ulType == IPCAMX_STA_CODEC_CHANGED) {
      std::printf("Stream Codec Changed!\n");
    }
  }

 private:
  // Only the data thread uses these.
  bool m_stalled = false;
  unsigned long m_dropped = 0;
};

// Ends the process with `status` while its other threads still run: no
// static object is torn down under them.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// ----------------------------------------------------------- exit path --
// The control socket is shut down (its receive returns) and closed with the
// process.
[[noreturn]] void exit_path() {
  if (init_var.sock_d >= 0) shutdown(init_var.sock_d, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> l(g_objectLock);
    if (have_handle) mod_pfn_IPCamXDisconnect(handle);
    have_handle = false;
    pObject = nullptr;
  }
  if (hModule != nullptr) dlclose(hModule);
  end_process(1);
}

// Opens the output file once for the life of the process, truncating it.
// On a named pipe this waits for the reader; an exit request during the
// wait takes the exit path.
int open_output() {
  const std::string path = box::path(init_var.file_name);
  struct stat st;
  bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  for (;;) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fifo ? O_NONBLOCK : 0), 0644);
    if (fd >= 0) {
      if (fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (!fifo || errno != ENXIO) return -1;  // not there and cannot be made: every frame will be lost
    if (g_exitEvent->Wait(kWatchMs)) exit_path();
  }
}

// ---------------------------------------------------------- connect loop --
[[noreturn]] void connect_loop() {
  MyIPCamXObjectCallback object_callback;
  MyConnCallback conn_callback;
  for (;;) {
    KorEvent* login_event = new KorEvent(true, false);
    conn_callback.m_loginEvent = login_event;
    conn_callback.m_loginResult.store(IPCAMX_CONNECT_FAIL);
    IIPCamXObject* obj = nullptr;
    {
      std::lock_guard<std::mutex> l(g_objectLock);
      pObject = nullptr;
      handle = mod_pfn_IPCamXConnect(*connInfo, &conn_callback, &obj);
      have_handle = true;
      pObject = obj;
    }
    init_var.set_conn_status(CONN_STATUS_CONNECTING);
    login_event->Wait();

    int result = conn_callback.m_loginResult.load();
    if (result == IPCAMX_LOGIN_OK) {
      std::printf("Login OK\n");
      init_var.set_conn_status(CONN_STATUS_LOGIN_OK);
    } else if (result == IPCAMX_CONNECT_FAIL) {
      std::printf("Login Fail\n");
      init_var.set_conn_status(CONN_STATUS_LOGIN_FAIL);
      boxclock::sleep_ms(kLoginFailPauseMs);
    }
    init_var.send_cmd(streamctl::stream_status);
    if (obj != nullptr) obj->RegCallback(&object_callback);

    do {
      if (g_exitEvent->Wait(kWatchMs)) exit_path();
    } while (conn_callback.m_loginResult.load() == IPCAMX_LOGIN_OK && init_var.get_reconnect() != 1);

    init_var.set_conn_status(CONN_STATUS_LOGIN_FAIL);
    init_var.set_reconnect(0);
    {
      std::lock_guard<std::mutex> l(g_objectLock);
      pObject = nullptr;
      mod_pfn_IPCamXDisconnect(handle);
      have_handle = false;
    }
    boxclock::sleep_ms(kReconnectPauseMs);
    delete login_event;
  }
}

}  // namespace

int streamtap_main(int argc, char** argv) {
  boxlog::init();
  std::printf("In nvr start!\n");
  int filled = Init_System_Var(argc, argv);
  if (filled < 0) return 0;
  if (filled > 0) return 1;

  // The exit requests are taken by a thread of their own (see synch_signal);
  // every thread started from here on inherits the blocked mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  g_exitEvent = new KorEvent(true, false);
  start_thread(&signal_thread, "streamtap-sig", signal_waiter);

  Init_Recv_IR_Socket();
  start_thread(&thread_keep_alive, "streamtap-alive", func_keep_alive);
  h = h264_new();

  hModule = dlopen(init_var.lib_name, RTLD_NOW);
  if (hModule == nullptr) {
    const char* why = dlerror();
    std::printf("Load %s failed\n", init_var.lib_name);
    if (why != nullptr) std::printf("streamtap: %s\n", why);
    end_process(1);
  }
  mod_pfn_IPCamXConnect = reinterpret_cast<pfnIPCamXConnect>(dlsym(hModule, "IPCamXConnect"));
  mod_pfn_IPCamXDisconnect = reinterpret_cast<pfnIPCamXDisconnect>(dlsym(hModule, "IPCamXDisconnect"));
  if (mod_pfn_IPCamXConnect == nullptr || mod_pfn_IPCamXDisconnect == nullptr) {
    std::printf("Get Function from %s failed\n", init_var.lib_name);
    end_process(1);
  }

  connInfo = new CONNECT_INFO();
  std::memset(connInfo->szIpAddress, 0, sizeof connInfo->szIpAddress);
  std::memset(connInfo->szUsrName, 0, sizeof connInfo->szUsrName);
  std::memset(connInfo->szPasswd, 0, sizeof connInfo->szPasswd);
  std::strcpy(connInfo->szIpAddress, init_var.ip_address);
  std::strcpy(connInfo->szUsrName, init_var.user_name);
  std::strcpy(connInfo->szPasswd, init_var.password);
  connInfo->wCmdPort = U32(init_var.port);
  connInfo->ulCam = U32(init_var.cam_num);
  connInfo->ulSuperUSR = 1;
  connInfo->ulRecvTimeOut = 45000;
  connInfo->ulConnectTimeOut = 30;

  if (open_output() < 0) std::printf("streamtap: cannot open %s\n", init_var.file_name);
  connect_loop();
}
