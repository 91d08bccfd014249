// A box root with a screen and showdeck's queues for the in-process tests
// of the front end: the box's clock is a manual one (waits of the code under
// test take no real time), the settings at their factory values, the named
// values as start-up leaves them, the main page built and the pages ready,
// and helpers that read what showdeck told the controller (queue 42) and
// what it asked of the platform (the journal).
#pragma once

#include "command_loop.h"
#include "main_page.h"
#include "menu_framework.h"
#include "settings_files.h"
#include "startup.h"

#include "atomicfile.h"
#include "boxclock.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "journal.h"
#include "namedvalues.h"
#include "panelkit.h"
#include "testroot.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace showdeck_test {

inline MsgContentBuf command(uint32_t code) {
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = code;
  return m;
}

inline MsgContentBuf media(int x, int y, int w, int h, const char* file, int interval = 0) {
  MsgContentBuf m = command(CMD_Media);
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.time_interval = interval;
  m.transition = 3;
  boxtext::copy_text(m.filename, file);
  return m;
}

// The manual clock's start: 2025-06-02 10:00:00 UTC.
constexpr double kTestEpoch = 1748858400.0;

struct Message {
  uint32_t state, item, vp1, vp2;
  std::string vp3;
};

class ShowdeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boxclock::set_manual(kTestEpoch);
    nv::clear_all();
    set_factory_config();
    lan_dhcp = 1;
    cms_ip[0] = cms_port[0] = lan_ip[0] = lan_netmask[0] = lan_pdns[0] = lan_gateway[0] = '\0';
    set_start_values();
    boxq::OpenResult state = boxq::open(QUEUE_STATE);
    ASSERT_GE(state.qid, 0);
    qid_state_send = state.qid;
    boxq::OpenResult exits = boxq::open(QUEUE_PHOTO_EXIT);
    ASSERT_GE(exits.qid, 0);
    qid_photoThread_send = exits.qid;
    qid_photoThread_recv = exits.qid;
    adv_forget_pages();
    if (with_screen_) {
      ASSERT_EQ(sp_system_init(), 0);
      ASSERT_EQ(adv_main_init(), 0);
      sp_switch_page(pages[PAGE_MAIN]);
      content_loop_pages_ready();
    }
  }

  void TearDown() override {
    // Zone threads that still run end on gotoMenu; wait for the photo ones.
    nv::set("STATUS", "gotoMenu");
    if (photo_thread_count.load() > 0) wait_photo_thread_all_stop();
    // The ticker and counter threads end on it too, within a pass.
    testing_box::wait_until([] { return !nv::is("TICKER_PLAYING", "YES"); }, 30000);
    testing_box::wait_until([] { return !nv::is("WEB_REPORT_STAY_PLAYING", "YES"); }, 30000);
    reset_content_state();
    if (with_screen_) sp_system_close();
    boxclock::use_system();
  }

  void run(const MsgContentBuf& m) { execute_content_command(m); }

  // Everything showdeck sent on queue 42 since the last call.
  std::vector<Message> sent() {
    std::vector<Message> out;
    for (;;) {
      mymsgbuf m;
      if (boxq::recv(qid_state_send.load(), &m, true) != boxq::RecvResult::Got) break;
      out.push_back({m.KeyVal, m.cmdtype, m.vp1, m.vp2, std::string(m.vp3, strnlen(m.vp3, sizeof m.vp3))});
    }
    return out;
  }
  // Only the states (not the settings items).
  std::vector<uint32_t> states() {
    std::vector<uint32_t> out;
    for (const Message& m : sent())
      if (m.state != config_state) out.push_back(m.state);
    return out;
  }

  std::vector<std::vector<std::string>> calls(const std::string& name) {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : journal::of(name)) out.push_back(e.args);
    return out;
  }

  // A file's whole text; empty when it cannot be read.
  std::string read(const std::string& box_path) {
    std::string s;
    if (!atomicfile::read(root.path(box_path), &s)) s.clear();
    return s;
  }

  testing_box::TestRoot root;
  bool with_screen_ = true;
};

// Captures what the code under test prints.
class Printed {
 public:
  Printed() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
  }
  std::string text() {
    std::fflush(stdout);
    if (!done_) {
      text_ = testing::internal::GetCapturedStdout();
      done_ = true;
    }
    return text_;
  }
  ~Printed() { text(); }

 private:
  bool done_ = false;
  std::string text_;
};

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace showdeck_test
