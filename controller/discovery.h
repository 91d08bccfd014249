// Box discovery: the controller carries routines that find other boxes on
// the local network. One announcement goes to every host (UDP broadcast to
// port 10001); the answers come back to port 15000, directly or through the
// multicast group 239.255.255.255, during a listening period of 600 polls
// of 50 ms. The names that answered go, without repeats, as CMD_ADD_CAM_IP
// commands on the discovery result queue (80), and the period ends with
// CMD_BACKTO_MENU. Nothing in the box starts the listener or calls the
// other routines, and nothing reads queue 80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

namespace discovery {

constexpr uint16_t kAnnouncePort = 10001;
constexpr uint16_t kAnswerPort = 15000;
constexpr const char* kGroup = "239.255.255.255";
constexpr int kPolls = 600;
constexpr double kPollSeconds = 0.05;

// The announcement: the device protocol's command header, then the box's
// address as dotted text and the port the answers go to.
struct Announcement {
  char sync[4];      // "kOrV"
  uint32_t size;     // 888
  uint32_t cmd_id;   // 0xA002
  uint32_t c_id;     // 0x1001
  uint8_t reserved0[76];
  char address[64];  // NUL-terminated, empty when the box has none
  uint32_t answer_port;
  uint8_t reserved1[728];
};
static_assert(sizeof(Announcement) == 888, "the announcement is 888 bytes");
static_assert(offsetof(Announcement, address) == 92, "the address at 92");
static_assert(offsetof(Announcement, answer_port) == 156, "the answer port at 156");

constexpr uint32_t kAnnounceCommand = 0xA002;
constexpr uint32_t kAnnounceClient = 0x1001;

// Answers: at most 700 bytes are read; the name is the text at 36, of which
// 18 bytes are kept.
constexpr size_t kAnswerRead = 700;
constexpr size_t kNameAt = 36;
constexpr size_t kNameKept = 18;
constexpr int kEntries = 1275;

// The dotted IPv4 address of interface eth0; empty when it has none.
std::string eth0_address();

}  // namespace discovery

// The answering names; an entry whose first byte is 0 is empty.
extern char Avai_IPCAM[discovery::kEntries][discovery::kNameKept];
// Entries filled by listening and not yet reported by fun_listen_result
// (at most the table's size).
extern int records;
// The listener's socket, its bound address and multicast request.
extern int sd;
extern struct sockaddr_in localSock;
extern struct ip_mreq group;
// The discovery result queue.
extern key_t msgkey_rtsp_send;
extern int qid_rtsp_send;

// Sends one announcement: 0, or -1 when it could not be sent.
int fun_box_Send();

// Thread routine: one listening period (600 polls), its report on queue 80
// and CMD_BACKTO_MENU; the thread then ends. The list, records and the
// socket globals are shared with fun_listen_result without a lock: the two
// are not to run at the same time.
void* fun_box_listen(void* arg);

// Clears every entry among the first `count` (held to the table) that
// repeats an earlier one, comparing their 18 bytes.
void clean_repeat_name(int count);

// Reports the names gathered since the last report again on queue 80 and
// sets records to 0: 0, or -1 when a send failed.
int fun_listen_result();
