// boxq: sends any record to any queue of a root and prints what it reads,
// field by field. The root is BOX_ROOT (or --root DIR).
//   boxq send <queue> <content|state|playback|rmfp> [field=value]...
//   boxq recv <queue> [<record>] [--count N] [--wait SECONDS]
// Text fields take C escapes (\n, \t, \\, \xHH); "filename16=" sets a content
// record's filename as 16-bit text (the message box).
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "recordtext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Opens one message queue and either sends a single record built from field=value arguments or
// polls for records and prints them. The root has to be set before the queue is opened. The
// record's name then selects which struct send_one or recv_some is built for. The exit status is 0
// on success, 1 for a queue failure or too few records, and 2 for wrong usage or a bad field.
int usage() {
  std::fprintf(stderr,
               "usage: boxq [--root DIR] send <queue> <content|state|playback|rmfp> [field=value]...\n"
               "       boxq [--root DIR] recv <queue> [<record>] [--count N] [--wait SECONDS]\n");
  return 2;
}

// The record assumed when recv is given no name; any queue not listed is read as "state".
std::string default_record(int queue) {
  switch (queue) {
    case 41: case 80: return "content";
    case 100: return "playback";
    case 50: case 52: return "rmfp";
    default: return "state";
  }
}

// The record is zeroed first, so fields not named go out as 0. The type is preset to 1 because
// msgsnd requires a positive one.
template <typename R>
int send_one(int qid, const std::vector<std::string>& fields) {
  R rec;
  std::memset(&rec, 0, sizeof rec);
  rec.msgtype = 1;
  for (const auto& f : fields) {
    std::string err;
    // The first bad field stops the command before anything is sent.
    if (!recordtext::set_field(&rec, f, &err)) {
      std::fprintf(stderr, "boxq: %s\n", err.c_str());
      return 2;
    }
  }
  if (boxq::send(qid, rec) != 0) {
    std::perror("boxq: msgsnd");
    return 1;
  }
  return 0;
}

// Polls without blocking so that the deadline can be kept. A count of 0 or less sets no limit, and
// reading ends with the wait.
template <typename R>
int recv_some(int qid, int count, double wait_s) {
  // Fixed once at the start; records that arrive do not extend it.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
  int got = 0;
  while (count <= 0 || got < count) {
    R rec;
    auto r = boxq::recv(qid, &rec, /*nowait=*/true, "boxq");
    if (r == boxq::RecvResult::Got) {
      std::printf("%s\n", recordtext::describe(rec).c_str());
      // Flushed per record, so a reader on a pipe sees it at once.
      std::fflush(stdout);
      ++got;
      // Skips the deadline test, so records already queued are read even with a wait of 0.
      continue;
    }
    if (r == boxq::RecvResult::Error) {
      std::perror("boxq: msgrcv");
      return 1;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asking for 3 and getting 2 returns 1; without a count, even no record at all returns 0.
  return count > 0 && got < count ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // Recognised only as the first argument, then removed so that the command is at a[0] and the
  // queue at a[1].
  if (a.size() >= 2 && a[0] == "--root") {
    box::set_root(a[1]);
    a.erase(a.begin(), a.begin() + 2);
  }
  if (a.size() < 2) return usage();
  int queue = boxtext::to_int(a[1].c_str());
  auto q = boxq::open(queue);
  if (q.qid < 0) {
    std::perror("boxq: cannot open the queue");
    return 1;
  }
  if (a[0] == "send") {
    if (a.size() < 3) return usage();
    std::string kind = a[2];
    std::vector<std::string> fields(a.begin() + 3, a.end());
    if (kind == "content") return send_one<MsgContentBuf>(q.qid, fields);
    if (kind == "state") return send_one<mymsgbuf>(q.qid, fields);
    if (kind == "playback") return send_one<MsgPlayback>(q.qid, fields);
    if (kind == "rmfp") return send_one<MsgRmfpBuf>(q.qid, fields);
    return usage();
  }
  if (a[0] == "recv") {
    std::string kind = default_record(queue);
    int count = 0;
    double wait_s = 0;
    for (size_t i = 2; i < a.size(); ++i) {
      // An option takes the next argument as its value. As the last argument it has none, so it is
      // taken for a record name and ends in the usage text.
      if (a[i] == "--count" && i + 1 < a.size()) count = boxtext::to_int(a[++i].c_str());
      else if (a[i] == "--wait" && i + 1 < a.size()) wait_s = std::atof(a[++i].c_str());
      else kind = a[i];
    }
    if (kind == "content") return recv_some<MsgContentBuf>(q.qid, count, wait_s);
    if (kind == "state") return recv_some<mymsgbuf>(q.qid, count, wait_s);
    if (kind == "playback") return recv_some<MsgPlayback>(q.qid, count, wait_s);
    if (kind == "rmfp") return recv_some<MsgRmfpBuf>(q.qid, count, wait_s);
    return usage();
  }
  return usage();
}
