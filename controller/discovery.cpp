/*
 * Finds cameras on the local network and passes their names on as content commands. The listener
 * opens the result queue and a multicast socket, broadcasts an announcement, gathers one answer
 * per successful poll into a table, blanks repeats and sends the names, then a closing command.
 * fun_listen_result sends the table's names again on request. The table, its record count, the
 * socket and the queue id are globals shared by these steps.
 */
#include "discovery.h"

#include "boxclock.h"
#include "boxmsg.h"
#include "boxqueue.h"
#include "boxtext.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// A name that fills its entry has no terminator, so entries are read with strnlen and strncmp
// bounded by kNameKept. A 0 first byte marks an entry to skip.
char Avai_IPCAM[discovery::kEntries][discovery::kNameKept];
// How many entries fun_listen_result covers. The listener raises it with each answer, and only
// fun_listen_result sets it back to 0.
int records = 0;
int sd = -1;
struct sockaddr_in localSock;
struct ip_mreq group;
key_t msgkey_rtsp_send = -1;
int qid_rtsp_send = -1;

namespace discovery {

// The socket serves only as a handle for the ioctl and carries no traffic. Any failure, such as
// eth0 having no address, gives an empty string.
std::string eth0_address() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string();
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  boxtext::copy_text(ifr.ifr_name, "eth0");
  ifr.ifr_addr.sa_family = AF_INET;
  std::string out;
  if (ioctl(s, SIOCGIFADDR, &ifr) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* a = reinterpret_cast<const struct sockaddr_in*>(&ifr.ifr_addr);
    if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr) out = text;
  }
  close(s);
  return out;
}

}  // namespace discovery

namespace {

using namespace discovery;

// A name as a content command carries it: bounded and terminated.
MsgContentBuf named_command(uint32_t cmd, const char* name, size_t len) {
  MsgContentBuf m = {};
  m.msgtype = 1;
  m.cmdtype = cmd;
  // page_name holds 256 bytes, so a 300-byte name is cut to 255 and the last byte, already zero,
  // ends it.
  if (len > sizeof m.page_name - 1) len = sizeof m.page_name - 1;
  std::memcpy(m.page_name, name, len);
  return m;
}

// Sends one command on queue 80 (blocking). The controller's own senders
// end the process on a failed send; these routines only report it.
bool send_result(const MsgContentBuf& m) {
  // The id is tested first, so after a failed open this only prints the failure.
  if (qid_rtsp_send >= 0 && boxq::send(qid_rtsp_send, m, false) == 0) return true;
  std::printf("FAIL to tell ADV commands on Call_Adv...\n");
  return false;
}

// Every non-empty entry among the first `count` as CMD_ADD_CAM_IP.
bool report_names(int count) {
  // Stops at the first failed send; the names after it are not tried.
  for (int i = 0; i < count && i < kEntries; ++i) {
    if (Avai_IPCAM[i][0] == '\0') continue;
    if (!send_result(named_command(CMD_ADD_CAM_IP, Avai_IPCAM[i], strnlen(Avai_IPCAM[i], kNameKept)))) return false;
  }
  return true;
}

// Key and id are stored even on failure, which leaves the id at -1 for send_result to notice. The
// flag only picks the message text.
bool open_result_queue(bool listener) {
  boxq::OpenResult q = boxq::open(QUEUE_DISCOVERY);
  msgkey_rtsp_send = q.key;
  qid_rtsp_send = q.qid;
  if (q.failed == boxq::OpenStep::Key) {
    std::perror("ftok ,msg queue key msgkey_rtsp_send error!");
    return false;
  }
  if (q.failed != boxq::OpenStep::None) {
    std::perror(listener ? "msgget qid_rtsp_send error on fun_box_listen!" : "msgget qid_rtsp_send error!");
    return false;
  }
  return true;
}

// The listener's socket: bound to port 15000 on every address, in the
// group. False (socket closed) with the failing step's message.
bool open_listener() {
  sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sd < 0) {
    std::perror("Opening datagram socket error");
    return false;
  }
  std::printf("Opening datagram socket....OK.\n");
  // perror runs before close, which could change errno. Resetting sd keeps fun_box_listen from
  // closing the descriptor a second time.
  auto fail = [](const char* what) {
    std::perror(what);
    close(sd);
    sd = -1;
    return false;
  };
  int reuse = 1;
  // This has to come before bind to have an effect on it.
  if (setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) return fail("Setting SO_REUSEADDR error");
  std::printf("Setting SO_REUSEADDR...OK.\n");
  std::memset(&localSock, 0, sizeof localSock);
  localSock.sin_family = AF_INET;
  localSock.sin_port = htons(kAnswerPort);
  localSock.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(sd, reinterpret_cast<struct sockaddr*>(&localSock), sizeof localSock) < 0)
    return fail("Binding datagram socket error");
  std::printf("Binding datagram socket...OK.\n");
  std::memset(&group, 0, sizeof group);
  group.imr_multiaddr.s_addr = inet_addr(kGroup);
  group.imr_interface.s_addr = htonl(INADDR_ANY);
  if (setsockopt(sd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) < 0)
    return fail("Adding multicast group error");
  std::printf("Adding multicast group...OK.\n");
  return true;
}

}  // namespace

// Uses a socket of its own, so it does not depend on the listener. Returns 0 only when the whole
// datagram was handed over, otherwise -1.
int fun_box_Send() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    std::perror("Opening datagram socket error");
    std::printf("End of BoxSend\n");
    return -1;
  }
  std::printf("Opening the datagram socket...OK.\n");
  int on = 1;
  // Without SO_BROADCAST the kernel refuses a send to the broadcast address.
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) {
    std::perror("Broadcast UDP set socket error");
    close(s);
    std::printf("End of BoxSend\n");
    return -1;
  }
  std::printf("Setting the local interface...OK\n");

  Announcement a;
  // Clears padding as well, because the struct goes out as raw memory.
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.sync, "kOrV", 4);
  a.size = sizeof a;
  a.cmd_id = kAnnounceCommand;
  a.c_id = kAnnounceClient;
  // The address of eth0 itself: no shell and no scratch file.
  std::string address = eth0_address();
  // At least one zero byte stays behind the text; with no address the field is all zeros.
  std::memcpy(a.address, address.data(), std::min(address.size(), sizeof a.address - 1));
  std::printf("sizeof header sendinfo is %d\n", int(sizeof a));
  a.answer_port = kAnswerPort;

  struct sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(kAnnouncePort);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  int r = 0;
  if (sendto(s, &a, sizeof a, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to) == ssize_t(sizeof a)) {
    std::printf("Sending datagram message...OK\n");
  } else {
    std::perror("Sending datagram message error");
    r = -1;
  }
  close(s);
  std::printf("End of BoxSend\n");
  return r;
}

// Thread body; the argument is not used. The closing CMD_BACKTO_MENU is attempted even when the
// queue or socket could not be opened or a read failed, with an empty name if no answer was
// counted.
void* fun_box_listen(void*) {
  if (pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr) != 0) std::printf("pthread cancel state eror\n");
  if (pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr) != 0) std::printf("pthread cancel type eror\n");

  // The text of the last answer counted, for CMD_BACKTO_MENU.
  char last[256] = {};
  size_t last_len = 0;
  if (open_result_queue(true) && open_listener()) {
    // The socket is already bound and in the group, so a quick answer waits there for the first
    // poll. A failed announcement does not stop the listening.
    fun_box_Send();
    int count = 0;
    bool read_failed = false;
    for (int poll_no = 1; poll_no <= kPolls; ++poll_no) {
      struct pollfd p = {sd, POLLIN, 0};
      int ready = boxclock::poll_s(&p, 1, kPollSeconds);
      std::printf("%dth count has passed\n", poll_no);
      // A timeout or failed poll uses up a round too, so the loop is bounded by kPolls.
      if (ready <= 0) continue;
      char buf[kAnswerRead];
      ssize_t n = recv(sd, buf, sizeof buf, 0);
      if (n < 0) {
        std::perror("Reading datagram message error");
        read_failed = true;
        break;
      }
      std::printf("Reading datagram message...OK.\n");
      // This also keeps the subtraction below from wrapping around: n must be greater than
      // kNameAt.
      if (size_t(n) <= kNameAt) {
        std::printf("The message from multicast server has %d bytes: no name, skipped\n", int(n));
        continue;
      }
      // The name only within the bytes received.
      const char* name = buf + kNameAt;
      size_t len = strnlen(name, size_t(n) - kNameAt);
      std::printf("The message from multicast server is: \"%.*s\"\n", int(len), name);
      // Each run fills the table from index 0 again, so a longer name from an earlier run is
      // cleared first.
      std::memset(Avai_IPCAM[count], 0, kNameKept);
      std::memcpy(Avai_IPCAM[count], name, std::min(len, kNameKept));
      ++count;  // one read a poll: at most 600, within the table
      if (records < kEntries) ++records;
      last_len = std::min(len, sizeof last - 1);
      std::memcpy(last, name, last_len);
      last[last_len] = '\0';
    }
    // After a read error this thread reports no names, but those already stored still count in
    // records for fun_listen_result.
    if (!read_failed) {
      clean_repeat_name(count);
      report_names(count);
    }
  }
  if (sd >= 0) close(sd);
  sd = -1;
  send_result(named_command(CMD_BACKTO_MENU, last, last_len));
  return nullptr;
}

// Keeps the first of equal names and zeroes the later ones in place: "a", "b", "a" becomes "a",
// "b", empty. Nothing moves, so the count stays valid and report_names skips the gaps.
void clean_repeat_name(int count) {
  if (count > kEntries) count = kEntries;
  for (int k = 0; k + 1 < count; ++k) {
    if (Avai_IPCAM[k][0] == '\0') continue;
    for (int j = k + 1; j < count; ++j)
      if (std::strncmp(Avai_IPCAM[j], Avai_IPCAM[k], kNameKept) == 0) std::memset(Avai_IPCAM[j], 0, kNameKept);
  }
}

int fun_listen_result() {
  clean_repeat_name(records);
  if (records <= 0) {
    records = 0;
    return 0;
  }
  // The queue id of an earlier listener run is used again. If opening fails here, the first name
  // to send fails and the result is -1.
  if (qid_rtsp_send < 0) open_result_queue(false);
  int r = report_names(records) ? 0 : -1;
  // Reset after a failed send too, so another call returns 0 and sends nothing until new answers
  // arrive. The table itself is not cleared.
  records = 0;
  return r;
}
