// mgmt_bridge's start-up and exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boxlog.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxsys.h"
#include "bridge.h"
#include "mgmt_log.h"

namespace {

// Only the flag: the main thread sees it and ends the process in order.
void OnSigUsr1(int) { bExit.store(true); }

// A failed open leaves a negative id in *qid and start-up goes on. The step that failed picks the
// text, and perror adds the reason from errno.
void OpenQueue(int id, int* qid, const char* ftok_text, const char* msgget_text) {
  boxq::OpenResult r = boxq::open(id);
  *qid = r.qid;
  if (r.qid >= 0) return;
  if (r.failed == boxq::OpenStep::Key) std::perror(ftok_text);
  else std::perror(msgget_text);
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  ParseBridgeArgs(argc, argv);
  Remove_Tree("/opt/download");

  struct sigaction sa = {};
  sa.sa_handler = OnSigUsr1;
  // Blocks other signals while the handler runs.
  sigfillset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  // Writing to a peer that has closed then returns EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  CmsIpcSetAbortFlag(&bExit);

  OpenQueue(QUEUE_STATE, &qid_ir_send, "ftok , msgkey_ir_send error!\n", "msgget qid_ir_send error!\n");
  OpenQueue(QUEUE_PLAY_REPORT, &qid_adv_recv, "ftok , msgkey_adv_recv error!\n", "msgget qid_adv_recv error!\n");
  OpenQueue(QUEUE_CONTENT, &qid_adv_send, "ftok , msgkey_adv_send error!\n", "msgget qid_adv_send error!\n");

  g_rep_socket = CmsIpcOpenSocket(g_cms_ports.reply, g_cms_ports.agent, 0);
  // Tried only once the reply socket is open; otherwise -1 sends both cases into the check below.
  g_sta_socket = g_rep_socket >= 0
                     ? CmsIpcOpenSocket(g_cms_ports.status, 0, CMS_IPC_STATUS_BLOCKS_HELD * static_cast<int>(sizeof(CMS_MSG_BLOCK_STA)))
                     : -1;
  if (g_rep_socket == -1 || g_sta_socket == -1) {
    MLOG("create hand socket failed\n");
    return -1;
  }
  // Reached only when the reply socket opened and the status socket got a negative value other
  // than -1.
  if (g_rep_socket < 0 || g_sta_socket < 0) {
    std::printf("Bind rep socket failed\n");
    return -1;
  }

  load_cms_config(kCmsConfigPath);
  load_timezone_config(kConfigPath);

  // Started after the sockets and both configurations are in place.
  KorOS::KorThread status_thread;
  status_thread.Run(&sta_thread_proc, nullptr);
  {
    // The status thread is already running, so the shared name is written under its lock.
    KorOS::KorAutoLock guard(&g_socketLock);
    std::snprintf(fileName, sizeof fileName, "File");
  }
  MLOG("MV210 Init~~\n");

  // Returns after SIGUSR1 or a queue receive error; both take the same way out below.
  PlayReportLoop();
  if (bExit.load()) std::printf("Get Signal USR1\n");

  // An exit block sent to the bridge's own status port over loopback tells the status thread to
  // end. The join depends on the whole block having been sent.
  CMS_MSG_BLOCK_STA stop;
  stop.sta_type = CMS_IPC_STA_EXIT;
  sockaddr_in self = {};
  self.sin_family = AF_INET;
  self.sin_port = htons(g_cms_ports.status);
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(g_sta_socket, &stop, sizeof stop, 0, reinterpret_cast<sockaddr*>(&self), sizeof self) ==
      static_cast<ssize_t>(sizeof stop)) {
    status_thread.Join();
  }
  // Closed after the join, so that a joined thread has finished with them.
  close(g_sta_socket);
  close(g_rep_socket);
  return 0;
}
