// mgmt_agent's start-up, options and exit sequence.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "agent.h"
#include "boxlog.h"
#include "mgmt_log.h"

namespace {

// Storing the flag is all the handler does, since little else may be called from a signal handler;
// main's loop sees it within about 100 ms.
void OnSigUsr1(int) { bExit.store(true); }

// The leading decimal digits of a text as a number, as the box reads its
// options; a number past `max` gives max + 1.
unsigned long LeadingNumber(const char* s, unsigned long max) {
  // The limit is checked after each digit, so `v` can't overflow on long input. With max 65535,
  // "70000" stops at the fifth digit and gives 65536, "80a" gives 80, and a text with no leading
  // digit gives 0.
  unsigned long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + static_cast<unsigned long>(*s - '0');
    if (v > max) return max + 1;
  }
  return v;
}

// Parses the options into `arg`; false when an option has no value (the
// process then ends with status 0).
bool ParseOptions(int argc, char** argv, RECONNECT_ARG& arg, uint32_t& conn_timeout) {
  // Each known option consumes the argument after it whatever it looks like: "-ip -port 80" sets
  // the address to "-port" and then skips "80".
  for (int i = 1; i < argc; ++i) {
    const char* opt = argv[i];
    const bool has_value = i + 1 < argc;
    const char* value = has_value ? argv[i + 1] : "";
    if (std::strcmp(opt, "-so") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -so");
        return false;
      }
      ++i;  // the library file name: camwire is linked
    } else if (std::strcmp(opt, "-ip") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -ip\r\n");
        return false;
      }
      arg.ip = value;
      ++i;
    } else if (std::strcmp(opt, "-port") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -port\r\n");
        return false;
      }
      const unsigned long port = LeadingNumber(value, 65535);
      // Text without leading digits arrives here as 0 and is treated like a number out of range:
      // the port becomes 0 and parsing goes on.
      if (port < 1 || port > 65535) {
        MLOG("Port %s is not in 1 to 65535: port 0", value);
        arg.port = 0;
      } else {
        arg.port = static_cast<uint16_t>(port);
      }
      ++i;
    } else if (std::strcmp(opt, "-fw_ver") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -fw_ver\r\n");
        return false;
      }
      arg.fw_ver = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
      ++i;
    } else if (std::strcmp(opt, "-dev_type") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -dev_type\r\n");
        return false;
      }
      arg.dev_type = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
      ++i;
    } else if (std::strcmp(opt, "-conn_timeout") == 0) {
      if (!has_value) {
        MLOG("Invalid Argument of -conn_timeout\r\n");
        return false;
      }
      // Zero or no digits gives the default of 10; "250" comes back as 101 and is cut to 100.
      unsigned long t = LeadingNumber(value, 100);
      if (t == 0) {
        t = 10;
      } else if (t > 100) {
        // camwire takes connect time-outs of at most 100 seconds.
        MLOG("Connect time-out %s above 100 s: 100 s", value);
        t = 100;
      }
      conn_timeout = static_cast<uint32_t>(t);
      ++i;
    }
    // Other arguments are skipped.
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  struct sigaction sa = {};
  sa.sa_handler = OnSigUsr1;
  // Other signals are blocked while the handler runs.
  sigfillset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  // Without this, writing to a connection the other end has closed would kill the process instead
  // of returning an error.
  signal(SIGPIPE, SIG_IGN);
  MLOG("MGMT_Agent starting...");

  RECONNECT_ARG options;
  options.port = 0;
  uint32_t conn_timeout = 10;
  if (!ParseOptions(argc, argv, options, conn_timeout)) return 0;
  g_conn_timeout = conn_timeout;

  // The pointers are set before any thread starts, so the threads can't find them unset.
  mod_pfn_IPCamXConnectCMS = &IPCamXConnectCMS;
  mod_pfn_IPCamXDisconnect = &IPCamXDisconnect;
  mod_pfn_IPCamXConnect = &IPCamXConnect;

  g_cmd_socket = CmsIpcOpenSocket(g_cms_ports.agent, 0, 0);
  // A result of -1 ends the process with status 1, any other negative one with -1.
  if (g_cmd_socket == -1) {
    MLOG("Create CMD Socket failed\n");
    return 1;
  }
  if (g_cmd_socket < 0) {
    std::printf("Bind rep socket failed\n");
    return -1;
  }

  // The reconnect thread gets a heap copy of its own, which main doesn't touch once the thread has
  // started.
  RECONNECT_ARG* arg = new (std::nothrow) RECONNECT_ARG(options);
  if (arg == nullptr) {
    MLOG("Allocate resource for RECONNECT_ARG fail. exit program");
    return 1;
  }

  KorOS::KorThread dispatcher;
  KorOS::KorThread reconnector;
  dispatcher.Run(&MessageQueueThreadProc, nullptr);
  reconnector.Run(&ReconnectThreadProc, arg);

  while (!bExit.load()) usleep(100 * 1000);

  MLOG("Begin Exit procedure...");
  // A server call in progress ends now instead of at its time-out.
  ShutServerLink();
  // This wakes a reconnect thread waiting on the event, so that the Join below can end. It comes
  // after bExit is set, so a woken thread can see that the process is stopping.
  g_bigLock.Lock();
  disconnectedEvent.SetEvent();
  g_bigLock.Unlock();

  MLOG("Waiting Reconnect Thread Exit...");
  reconnector.Join();

  MLOG("Waiting MessageQueue Thread Exit...");
  // The dispatcher is stopped by a message to its own port over loopback, which ends a blocking
  // receive. This comes after the reconnect thread is joined, so the dispatcher is still running
  // while that thread finishes.
  CMS_MSG_BLOCK_CMD exit_cmd;
  exit_cmd.cmd = CMS_IPC_CMD_EXIT;
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_port = htons(g_cms_ports.agent);
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool closed = false;
  if (sendto(g_cmd_socket, &exit_cmd, sizeof exit_cmd, 0, reinterpret_cast<sockaddr*>(&self), sizeof self) !=
      static_cast<ssize_t>(sizeof exit_cmd)) {
    std::printf("Send Exit Cmd failed\n");
    // When the exit block can't be sent, the socket is shut down and closed instead, to end the
    // receive. `closed` prevents a second close, which could hit a descriptor number already
    // reused.
    shutdown(g_cmd_socket, SHUT_RDWR);
    close(g_cmd_socket);
    closed = true;
  }
  dispatcher.Join();
  if (!closed) close(g_cmd_socket);
  g_cmd_socket = -1;

  MLOG("Sub-Threads all cleanuped.");
  int last = 0;
  // The handle is taken and cleared under the lock, but the disconnect is called without it,
  // because the link-lost callback takes g_bigLock and could otherwise block the call.
  g_bigLock.Lock();
  last = handle;
  handle = 0;
  pObject = nullptr;
  g_bigLock.Unlock();
  if (last != 0) {
    MLOG("IPCamXDisconnect Start...");
    mod_pfn_IPCamXDisconnect(last);
    MLOG("IPCamXDisconnect Finish.");
  }
  MLOG("Free SO module start");
  MLOG("Free SO module success");
  // An ordinary stop also ends with status 1; status 0 comes only from an option without its
  // value.
  return 1;
}
