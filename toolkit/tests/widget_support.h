// Test helpers for the widgets: whole screens of widgets compared with
// reference pictures at both depths, and a page of widgets driven by keys
// that travel the real way (queue 40, the relay, the FIFO, the event ring,
// the screen loop's hand-over to the page's key table) under a manual
// clock that moves only when the test moves it.
#pragma once

#include "text_support.h"

#include "boxclock.h"
#include "boxroot.h"
#include "fileops.h"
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

// Writes a picture (0xAARRGGBB colours), w x h, as a PNG at a box path: of
// one colour, or a checker of 4 x 4 blocks of two.
inline void write_picture(const std::string& box_path, uint32_t argb, uint32_t w, uint32_t h, uint32_t argb2 = 0) {
  fbpng::Image img;
  img.width = w;
  img.height = h;
  for (uint32_t k = 0; k < w * h; ++k) {
    const uint32_t c = argb2 != 0 && ((k % w) / 4 + (k / w) / 4) % 2 != 0 ? argb2 : argb;
    img.rgba.insert(img.rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
  }
  const std::string host = box::path(box_path);
  ASSERT_TRUE(fileops::make_dirs(host.substr(0, host.rfind('/'))));
  std::string err;
  ASSERT_TRUE(fbpng::write_png(host, img, &err)) << err;
}

// True when two colours differ by at most `by` in each channel (a picture
// blended at alpha 255 over another pixel may come out one lower).
inline bool near(uint32_t a, uint32_t b, int by = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -by || d > by) return false;
  }
  return true;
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
