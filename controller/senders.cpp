/*
 * Builds fixed-layout messages and puts them on the queues to the front end, the media player and
 * the management side. Commands to the front end and the player end the whole process when a send
 * fails, so their callers never see an error return. Status reports take a gentler path: under
 * cms_lock they are filtered for repeats, stamped with the playback times, kept in a ring and sent
 * without waiting.
 */
#include "senders.h"

#include "boxqueue.h"
#include "boxtext.h"
#include "procs.h"
#include "queues.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

int qid_ir_send = -1;
int qid_adv_send = -1;
int qid_content_recv = -1;
int qid_rmfp_send = -1;
int qid_key_send = -1;
int qid_rmfp_recv = -1;
int qid_cms_send = -1;

// Setting this to 1 lets one repeated report through; Call_CMS clears it again.
std::atomic<int> Force_CallCms{0};
unsigned Last_CallCmsCmd = 0;
timeb32 rmfp_start = {};
timeb32 rmfp_end = {};
std::atomic<int> option_language{0};

namespace {

MsgPlayback CMSPlaybackBLK[CMS_RING_SIZE];
int current_index = 0;
std::mutex cms_lock;

// A blocking send that fails leaves the controller unable to drive its
// peers: it ends, with a status that says it failed.
[[noreturn]] void die(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

int Call_Adv(int code) {
  MsgContentBuf m;
  // Fields not set below go out as zero instead of stack leftovers.
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = uint32_t(code);
  if (boxq::send(qid_adv_send, m) != 0) die("FAIL to tell ADV commands on Call_Adv...");
  return 0;
}

int Call_Adv_MsgBox(int x, const uint16_t* text16) {
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = CMD_CONTENT_PAUSE;
  m.x = x;
  // The copy takes the whole field and does not stop at a terminator, so text16 must have at least
  // that many readable bytes.
  if (text16 != nullptr) std::memcpy(m.filename, text16, sizeof m.filename);
  if (boxq::send(qid_adv_send, m) != 0) die("FAIL to tell ADV commands on Call_Adv...");
  return 0;
}

int Call_MsgBox_Key(int key) { return Call_Adv_MsgBox(1, lan_msg(option_language, key).text16); }

int Call_Adv_Package(const MsgContentBuf* pkg) {
  if (boxq::send(qid_adv_send, *pkg) != 0) die("FAIL to tell ADV commands on Call_Adv_Package()...");
  return 0;
}

int Call_CMS(unsigned kind, const char* text) {
  std::lock_guard<std::mutex> l(cms_lock);
  // Callers may report on every pass: the first PLAY_MODE sends and returns 0, the next returns 1
  // and leaves the ring untouched, even if its text differs.
  if (kind == Last_CallCmsCmd && Force_CallCms != 1) return 1;
  Force_CallCms = 0;
  MsgPlayback& slot = CMSPlaybackBLK[current_index];
  std::memset(&slot, 0, sizeof slot);
  slot.msgtype = 1;
  slot.KeyVal = 0;
  slot.cmdtype = kind;
  slot.t_start = rmfp_start;
  slot.t_end = rmfp_end;
  if (text != nullptr) {
    // At most the field's 256 bytes; the field keeps a terminator.
    boxtext::copy_text(slot.filename, text);
    std::printf("Filename for updating is %s\n", slot.filename);
  }
  Last_CallCmsCmd = kind;
  std::printf("Call_CMS:%d...\n", int(kind));
  // Waiting on a full queue here would hold cms_lock and stall every other reporter.
  if (boxq::send(qid_cms_send, slot, /*nowait=*/true) != 0 && errno == EAGAIN)
    std::printf("FAIL to tell IR commands to mgmt_bridge on Call_CMS...\n");
  current_index = (current_index + 1) % CMS_RING_SIZE;
  return 0;
}

int Call_RMFP(int kind) {
  MsgRmfpBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.kind = kind;
  if (boxq::send(qid_rmfp_send, m) != 0) die("error for sending MSG from Call_RMFP to RMFP task");
  return 0;
}

int Call_RMFP_Package(const MsgRmfpBuf* pkg) {
  if (boxq::send(qid_rmfp_send, *pkg) != 0) die("error for sending MSG from Call_RMFP to RMFP task");
  return 0;
}

// Only queues the quit key for a running player; a return of 0 does not mean the player has gone.
int Turn_Off_Rmfp() {
  if (Check_RMFP_On() != 0) return 0;
  std::printf("find out test_rmfp.....wait quit it\n");
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = RMFP_KEY_QUIT;
  if (boxq::send(qid_key_send, m) != 0) die("error for sending MSG from Turn_Off_Rmfp to RMFP task");
  return 0;
}

void Call_CMS_set_times(const timeb32& start, const timeb32& end) {
  // Sharing the lock with Call_CMS keeps a report from pairing a new start with an old end.
  std::lock_guard<std::mutex> l(cms_lock);
  rmfp_start = start;
  rmfp_end = end;
}

int Call_CMS_current_index() {
  std::lock_guard<std::mutex> l(cms_lock);
  return current_index;
}

const MsgPlayback& Call_CMS_slot(int index) { return CMSPlaybackBLK[index % CMS_RING_SIZE]; }

void Call_CMS_reset() {
  std::lock_guard<std::mutex> l(cms_lock);
  std::memset(CMSPlaybackBLK, 0, sizeof CMSPlaybackBLK);
  current_index = 0;
  Last_CallCmsCmd = 0;
  Force_CallCms = 0;
}
