// What the controller's in-process tests share: its queue handles opened in
// the test's box root, the queues read empty, the journal's calls by
// program, what pinset did to the board's indicator, and the controller's
// output kept while a test runs.
#pragma once

#include "boardsim.h"
#include "boxqueue.h"
#include "journal.h"
#include "queues.h"
#include "rmfp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace controller_test {

// Opens every queue of the controller under the current root into the
// handle the controller uses for it. A test starts as a fresh controller
// does, with no stop of playback pending (see Begin_Playback).
inline void open_queues() {
  Begin_Playback();
  qid_ir_send = boxq::open(QUEUE_KEY).qid;
  qid_adv_send = boxq::open(QUEUE_CONTENT).qid;
  qid_content_recv = boxq::open(QUEUE_STATE).qid;
  qid_rmfp_send = boxq::open(QUEUE_RMFP_CMD).qid;
  qid_key_send = boxq::open(QUEUE_RMFP_KEY).qid;
  qid_rmfp_recv = boxq::open(QUEUE_RMFP_REPORT).qid;
  qid_cms_send = boxq::open(QUEUE_PLAY_REPORT).qid;
}

// Every message waiting on a queue, in arrival order; the queue is empty
// afterwards.
template <typename R>
std::vector<R> drain(int qid) {
  std::vector<R> out;
  R r;
  while (boxq::recv(qid, &r, true) == boxq::RecvResult::Got) out.push_back(r);
  return out;
}

// The command codes waiting on the content queue.
inline std::vector<uint32_t> content_codes() {
  std::vector<uint32_t> out;
  for (const auto& m : drain<MsgContentBuf>(qid_adv_send)) out.push_back(m.cmdtype);
  return out;
}

// The argument vectors of every journaled call of a program, in order.
inline std::vector<std::vector<std::string>> calls_of(const std::string& name) {
  std::vector<std::vector<std::string>> out;
  for (const auto& e : journal::of(name)) out.push_back(e.args);
  return out;
}

// The levels pinset drove the indicator (GPIO 8) to, in order, as the
// root's board logged its register writes.
inline std::vector<int> indicator_levels() {
  return boardsim::levels_written("pinset", boardsim::kIndicatorPin);
}

// What the code under test prints, captured from start() on and handed out
// piece by piece; finish() shows all of it when the test failed, since
// failures are printed while the output is captured.
class Output {
 public:
  void start() { testing::internal::CaptureStdout(); }

  // What was printed since the last take().
  std::string take() {
    std::string s = pending_ + testing::internal::GetCapturedStdout();
    pending_.clear();
    testing::internal::CaptureStdout();
    seen_ += s;
    return s;
  }

  // Everything printed so far (programs started in the background print
  // here too), without taking it from take().
  std::string all() {
    std::string s = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    pending_ += s;
    return seen_ + pending_;
  }

  void finish(bool failed) {
    seen_ += pending_ + testing::internal::GetCapturedStdout();
    if (failed) std::fwrite(seen_.data(), 1, seen_.size(), stdout);
  }

 private:
  std::string seen_;
  std::string pending_;
};

}  // namespace controller_test
