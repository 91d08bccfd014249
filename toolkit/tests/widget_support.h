// Test helpers for the widgets: whole screens of widgets compared with
// reference pictures at both depths, and a page of widgets driven by keys
// that travel the real way (queue 40, the relay, the FIFO, the event ring,
// the screen loop's hand-over to the page's key table) under a manual
// clock that moves only when the test moves it.
#pragma once

#include "text_support.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "pk_private.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wt {

struct Depth {
  const char* name;
  fbdev::Geometry geometry;
};

inline const std::vector<Depth>& depths() {
  static const std::vector<Depth> d = {{"argb8888", fbdev::Geometry::argb8888(1280, 720)},
                                       {"rgb565", fbdev::Geometry::rgb565(720, 480)}};
  return d;
}

// Draws `draw(W, H)` on a fresh screen of each depth, with the box's fonts
// and FontSize unset (so the text is at the screen's size), and compares
// the screen with tests/ref/<name>_<depth>.png.
template <class Draw>
void expect_gallery(const std::string& name, Draw draw) {
  for (const Depth& d : depths()) {
    SCOPED_TRACE(d.name);
    tk::TextScreen ts(d.geometry);
    draw(main_screen.width, main_screen.height);
    tk::expect_matches_ref(ts.screen().picture(), name + "_" + d.name + ".png");
  }
}

// Horizontal stripes over a rectangle, so that what a widget saves and puts
// back beneath it shows.
inline void stripes(int x, int y, int w, int h) {
  for (int r = 0; r < h; r += 4) spDrawBox(x, y + r, x + w - 1, y + r + 1, 0xFF406040u);
}

// A 16-bit text's units as UTF-8 for messages (ASCII only).
inline std::string ascii(const uint16_t* t) {
  std::string s;
  for (int k = 0; k < 128 && t[k] != 0; ++k) s += t[k] < 128 ? char(t[k]) : '?';
  return s;
}

// A page of widgets on a small screen in a fresh box root, its key input
// running, under a manual clock.
class KeyPage : public ::testing::Test {
 protected:
  void SetUp() override {
    boxclock::set_manual(1.7e9, 1000.0);
    ASSERT_EQ(sp_system_init(), 0);
    page = sp_current_page();
    ASSERT_NE(page, nullptr);
    qid_ = boxq::open(40).qid;
    ASSERT_GE(qid_, 0);
    ASSERT_EQ(sp_event_init(), 0);
  }
  void TearDown() override {
    sp_event_close();
    sp_event ev;
    while (sp_event_get(&ev) == 0) {
    }
    sp_system_close();
    boxclock::use_system();
  }

  static rootbuilder::Options options() {
    rootbuilder::Options o;
    o.with_sample = false;
    o.framebuffer = fbdev::Geometry::argb8888(320, 240);
    return o;
  }

  // Sends a key on queue 40 as the controller does, waits for it to come
  // out of the event ring and hands it to the page on screen as the screen
  // loop does. The manual clock does not move meanwhile.
  void press(int code) {
    mymsgbuf m{};
    m.msgtype = 1;
    m.KeyVal = uint32_t(code);
    m.cmdtype = 1;
    ASSERT_EQ(boxq::send(qid_, m), 0);
    sp_event ev{};
    ASSERT_TRUE(testing_box::wait_until([&] { return sp_event_get(&ev) == 0; })) << "key " << code;
    ASSERT_EQ(ev.type, KEY_EVENT);
    ASSERT_EQ(ev.code, code);
    sp_screen_guard guard;
    pk::dispatch_event(ev);
  }

  // Moves the clock on and fires the timers that are due, as the screen
  // loop's next pass would.
  void pass(double seconds) {
    boxclock::advance(seconds);
    sp_screen_guard guard;
    sp_check_timeout();
  }

  testing_box::TestRoot root_{options()};
  sp_page* page = nullptr;

 private:
  int qid_ = -1;
};

}  // namespace wt
