// The C++ side of the queue contract test: sends one record through every
// controller sender, or receives one record and prints its fields as JSON
// (texts as hex), for a peer written apart from this code to check.
//   queue_probe send-all
//   queue_probe recv <content|state|playback|rmfp> <queue>
#include "boxqueue.h"
#include "boxtext.h"
#include "queues.h"
#include "senders.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Two digits per byte, high half first: 0x4E becomes "4e". Callers pass the full 256 bytes, so
// what follows a text's end is shown too, and no byte can break the JSON quoting.
std::string hex(const void* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    out += d[b[i] >> 4];
    out += d[b[i] & 15];
  }
  return out;
}

// Gives a JSON array in the order time, millitm, timezone, dstflag. The longest values take about
// 50 characters, well inside the buffer.
std::string tb(const timeb32& t) {
  char b[96];
  std::snprintf(b, sizeof b, "[%d, %u, %d, %d]", t.time, unsigned(t.millitm), t.timezone, t.dstflag);
  return b;
}

// The print overloads let recv_one pick the format from the record type alone. The JSON keys are
// what the peer reads, so renaming one breaks it.
void print(const MsgContentBuf& r) {
  std::printf("{\"msgtype\": %ld, \"cmdtype\": %u, \"page_name\": \"%s\", \"x\": %d, \"y\": %d, \"width\": %d, "
              "\"height\": %d, \"time_interval\": %d, \"speed\": %d, \"direction\": %d, \"transition\": %d, "
              "\"filename\": \"%s\", \"bg\": %u, \"fg\": %u}\n",
              r.msgtype, r.cmdtype, hex(r.page_name, 256).c_str(), r.x, r.y, r.width, r.height, r.time_interval,
              r.speed, r.direction, r.transition, hex(r.filename, 256).c_str(), r.rss_txt_bgColor,
              r.rss_txt_fgColor);
}
void print(const mymsgbuf& r) {
  std::printf("{\"msgtype\": %ld, \"KeyVal\": %u, \"cmdtype\": %u, \"vp1\": %u, \"vp2\": %u, \"vp3\": \"%s\"}\n",
              r.msgtype, r.KeyVal, r.cmdtype, r.vp1, r.vp2, hex(r.vp3, 256).c_str());
}
void print(const MsgPlayback& r) {
  std::printf("{\"msgtype\": %ld, \"KeyVal\": %u, \"cmdtype\": %u, \"t_start\": %s, \"t_end\": %s, "
              "\"filename\": \"%s\"}\n",
              r.msgtype, r.KeyVal, r.cmdtype, tb(r.t_start).c_str(), tb(r.t_end).c_str(),
              hex(r.filename, 256).c_str());
}
// The port and both times are printed whatever the record's kind, so the peer has to look only at
// those that its kind uses.
void print(const MsgRmfpBuf& r) {
  std::printf("{\"msgtype\": %ld, \"kind\": %d, \"text\": \"%s\", \"value\": %d, \"port\": %u, \"t_start\": %s, "
              "\"t_end\": %s}\n",
              r.msgtype, r.kind, hex(r.text, 256).c_str(), r.value, unsigned(r.u.cmd.port),
              tb(r.u.report.t_start).c_str(), tb(r.u.report.t_end).c_str());
}

// Polls without blocking for up to 10 seconds, so a missing message ends in exit status 1 and not
// in a hang. A failed open or receive also gives 1. Exactly one record is taken.
template <typename R>
int recv_one(int queue) {
  int qid = boxq::open(queue).qid;
  if (qid < 0) return 1;
  // The steady clock keeps the limit right if the system time is changed meanwhile.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    R r;
    auto got = boxq::recv(qid, &r, true, "queue_probe");
    if (got == boxq::RecvResult::Got) {
      print(r);
      return 0;
    }
    if (got == boxq::RecvResult::Error) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

int send_all() {
  // The senders work on these global handles, so they must be opened before the first Call_ below.
  qid_ir_send = boxq::open(40).qid;
  qid_adv_send = boxq::open(41).qid;
  qid_rmfp_send = boxq::open(50).qid;
  qid_key_send = boxq::open(51).qid;
  qid_cms_send = boxq::open(100).qid;

  Call_Adv(CMD_SCHEDULE_TRY);
  Call_Adv_MsgBox(1, lan_msg(3, LAN_MSG_CANNOT_ACCESS).text16);
  MsgContentBuf c;
  // Zeroing first makes the bytes after each text known, which matters because the receiving side
  // prints the whole field.
  std::memset(&c, 0, sizeof c);
  c.msgtype = 1;
  c.cmdtype = CMD_Msg_Rss_Media;
  boxtext::copy_text(c.page_name, "Scenario/Sample");
  // The negative speed shows whether the peer reads the field as signed.
  c.x = 1; c.y = 2; c.width = 1280; c.height = 100; c.time_interval = 30; c.speed = -3; c.direction = 1;
  c.transition = 9;
  boxtext::copy_text(c.filename, "http://feeds.example/rss.xml");
  // Both colours have the top bit set: read as unsigned, this one is 4278203238, while a signed
  // reading would turn negative.
  c.rss_txt_bgColor = 0xFF003366;
  c.rss_txt_fgColor = 0xFFFFFFFF;
  Call_Adv_Package(&c);

  // Start and end differ in seconds, milliseconds and dstflag, so a mix-up of the two shows. They
  // are set before the play report is sent.
  rmfp_start = {1766300000, 123, -480, 0, 0};
  rmfp_end = {1766300042, 999, -480, 1, 0};
  Call_CMS(PLAY_FILE_END, "Zone0/clip1.mp4");

  Call_RMFP(RMFP_CMD_FAIL);
  MsgRmfpBuf r;
  std::memset(&r, 0, sizeof r);
  r.msgtype = 1;
  r.kind = RMFP_CMD_FILE;
  boxtext::copy_text(r.text, "/opt/Scenario/Sample/Zone0/clip1.mp4");
  r.value = 6;
  r.u.cmd.port = 14003;
  Call_RMFP_Package(&r);

  Turn_Off_Rmfp();

  // The key record goes straight through boxq::send, and its result decides the exit status.
  mymsgbuf k;
  std::memset(&k, 0, sizeof k);
  k.msgtype = 1;
  k.KeyVal = 0x26;
  k.cmdtype = KEY_EVENT_KIND;
  if (boxq::send(qid_ir_send, k) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering lets a peer on a pipe see each record as soon as its line ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "send-all") == 0) return send_all();
  // The kind chooses the record type and the number chooses the queue; the two are not checked
  // against each other. An unknown kind falls through to the usage line and status 2.
  if (argc >= 4 && std::strcmp(argv[1], "recv") == 0) {
    std::string kind = argv[2];
    int q = std::atoi(argv[3]);
    if (kind == "content") return recv_one<MsgContentBuf>(q);
    if (kind == "state") return recv_one<mymsgbuf>(q);
    if (kind == "playback") return recv_one<MsgPlayback>(q);
    if (kind == "rmfp") return recv_one<MsgRmfpBuf>(q);
  }
  std::fprintf(stderr, "usage: queue_probe send-all | recv <kind> <queue>\n");
  return 2;
}
