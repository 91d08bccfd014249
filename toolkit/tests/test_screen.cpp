// The screen: framebuffer set-up and its failures, the blit (straight and
// turned), page switching and the page table's limit.
#include "tk_support.h"

#include "boxclock.h"

#include <fstream>
#include <vector>

namespace {

using tk::Screen;

// One device and what the set-up should make of it; `warns` tells whether the fallback message is
// expected on stderr.
struct ModeCase {
  const char* name;
  fbdev::Geometry geometry;
  int bytes_per_pixel;
  int color_mode;
  bool warns;
};

// An otherwise ordinary ARGB8888 device whose red field fits neither known layout. The set-up must
// then fall back to ARGB8888 and say so.
fbdev::Geometry odd_red() {
  fbdev::Geometry g = fbdev::Geometry::argb8888(40, 30);
  g.red = {11, 6};
  return g;
}

TEST(PanelScreen, InitDescribesTheDevice) {
  const ModeCase cases[] = {
      {"ARGB8888", fbdev::Geometry::argb8888(1280, 720), 4, SP_COLOR_ARGB8888, false},
      {"RGB565", fbdev::Geometry::rgb565(720, 480), 2, SP_COLOR_RGB565, false},
      {"red 11/6", odd_red(), 4, SP_COLOR_ARGB8888, true},
  };
  for (const auto& c : cases) {
    // The capture has to be in place before the Screen is built, because the constructor already
    // runs the set-up that may print the warning.
    testing::internal::CaptureStderr();
    Screen screen(c.geometry);
    std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen.init_result(), 0);
    EXPECT_EQ(main_screen.width, int(c.geometry.xres));
    EXPECT_EQ(main_screen.height, int(c.geometry.yres));
    EXPECT_EQ(main_screen.phys_width, int(c.geometry.xres));
    EXPECT_EQ(main_screen.phys_height, int(c.geometry.yres));
    EXPECT_EQ(main_screen.bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(main_screen.color_mode, c.color_mode);
    EXPECT_EQ(main_screen.rotation, 0);
    EXPECT_EQ(main_screen.fb, main_screen.fb_base) << "one buffer: drawing goes straight to the screen";
    EXPECT_EQ(main_screen.alpha_plane, nullptr);
    EXPECT_EQ(main_screen.page_count, 1);
    EXPECT_EQ(main_screen.current_page, 0);
    ASSERT_NE(sp_current_page(), nullptr);
    EXPECT_EQ(sp_current_page()->width, int(c.geometry.xres));
    // Comparing the two booleans checks both ways: the warning must appear for the odd device and
    // must not appear for the others.
    EXPECT_EQ(err.find("Warning: Color mode is using the default value: ARGB8888\n") != std::string::npos, c.warns)
        << err;
  }
}

TEST(PanelScreen, InitClearsTheScreenAndFixesTheAlignment) {
  fbdev::Geometry g = fbdev::Geometry::argb8888(32, 16);
  // The low 12 bits are 0x234, so on 4 KiB pages the visible screen starts 564 bytes into its
  // page.
  g.smem_start = 0x13c00234;  // not on a page boundary
  // With false the Screen prepares the device but does not start the toolkit, which leaves time to
  // dirty the memory before sp_system_init is called below.
  Screen screen(g, false);
  {
    // Whatever was on the device before.
    std::fstream f(screen.fb_path(), std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> junk(fbdev::stand_in_size(g), char(0x77));
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(sp_system_init(), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fix alignment 0x13c00234 -> "), std::string::npos) << err;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Screen::shown(x, y), 0u) << x << "," << y;
  // Reading one byte before the base is valid here because the base lies 0x234 bytes past the page
  // boundary.
  EXPECT_EQ(main_screen.fb_base[-1], 0x77) << "the bytes before the visible screen are not the screen's";

  // Box corners are inclusive, so equal corners draw one pixel. Opposite corners of the screen
  // show an offset error at either end.
  spDrawBox(0, 0, 0, 0, 0xFF0000FF);
  spDrawBox(31, 15, 31, 15, 0xFFFF0000);
  fbpng::Image img = screen.picture();
  EXPECT_EQ(img.argb(0, 0), 0xFF0000FFu) << "the screenshot finds the screen at the same offset";
  EXPECT_EQ(img.argb(31, 15), 0xFFFF0000u);
  EXPECT_EQ(img.argb(1, 0), 0u);
}

TEST(PanelScreen, WithoutAFramebufferNothingIsDrawn) {
  // The two cases stop the set-up at different steps: opening the device, and reading its fixed
  // information once it is open.
  struct Case {
    const char* name;
    bool remove_device;
    bool remove_sidecar;
    const char* message;
  } cases[] = {
      {"no device", true, false, "Can not open "},
      {"no screen information", false, true, "Error reading fb fixed information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(fbdev::Geometry::argb8888(32, 16), false);
    // The files are removed after the Screen has made them and before the set-up looks for them.
    if (c.remove_device) unlink(screen.fb_path().c_str());
    if (c.remove_sidecar) unlink(fbdev::sidecar_path(screen.fb_path()).c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(sp_system_init(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(main_screen.width, 0);
    EXPECT_EQ(main_screen.height, 0);
    EXPECT_EQ(main_screen.fb, nullptr);
    EXPECT_EQ(main_screen.fb_base, nullptr);
    // The rest of the start-up still ran: page 0 exists and is current.
    EXPECT_EQ(main_screen.page_count, 1);
    EXPECT_EQ(main_screen.current_page, 0);
    // Drawing is a no-op.
    EXPECT_EQ(spDrawBox(0, 0, 10, 10, 0xFFFFFFFF), 0);
    EXPECT_EQ(spDrawLine(0, 0, 10, 10, 0xFFFFFFFF), 0);
    EXPECT_EQ(sp_page_clean(), 0);
    EXPECT_EQ(sp_screen_blit_rect(0, 0, 10, 10), 0);
    // The page exists without a framebuffer, so objects can still be created on it.
    sp_container* c1 = sp_container_new(sp_current_page(), 0, 0, 8, 8);
    c1->flags |= SP_FLAG_KEEP_BG;
    c1->bg_color = 0;
    // The backup reports success but stores nothing, since there are no pixels to keep.
    EXPECT_EQ(sp_obj_backup_bg(c1), 0);
    EXPECT_EQ(c1->bg_backup, nullptr);
    EXPECT_EQ(sp_container_show(sp_current_page()), 0);
  }
}

TEST(PanelScreen, BlitCopiesTheClippedRectangle) {
  Screen screen(fbdev::Geometry::argb8888(20, 10));
  // A drawing buffer of its own, so that the copy can be seen.
  std::vector<uint8_t> back(20 * 10 * 4);
  // The blit copies from `fb` to `fb_base`. Normally both are the same memory here and a copy
  // would leave no trace.
  main_screen.fb = back.data();
  spDrawBox(0, 0, 19, 9, 0xFF00FF00);

  // A negative origin is an error and is not clipped. An origin exactly on the far edge (20 or 10)
  // succeeds and copies nothing, while one step further is an error. The rectangle at 18, 8 is cut
  // from 10 x 10 to 2 x 2, so 4 pixels arrive.
  struct {
    int x, y, w, h, result;
    int copied;  // pixels that reach the framebuffer
  } cases[] = {
      {-1, 0, 5, 5, -1, 0}, {0, -1, 5, 5, -1, 0}, {21, 0, 5, 5, -1, 0}, {0, 11, 5, 5, -1, 0},
      {20, 0, 5, 5, 0, 0},  {0, 10, 5, 5, 0, 0},  {2, 3, 0, 4, 0, 0},   {2, 3, 4, -1, 0, 0},
      {2, 3, 4, 2, 0, 8},   {18, 8, 10, 10, 0, 4}, {0, 0, 20, 10, 0, 200},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the count below holds only what this blit copied. The source is
    // green throughout, so a copied pixel is never zero.
    std::memset(main_screen.fb_base, 0, 20 * 10 * 4);
    EXPECT_EQ(sp_screen_blit_rect(c.x, c.y, c.w, c.h), c.result) << c.x << "," << c.y;
    int n = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        if (Screen::shown(x, y) != 0) {
          ++n;
          EXPECT_TRUE(x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) << x << "," << y;
        }
    EXPECT_EQ(n, c.copied) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  // `back` is destroyed before `screen`, so the record must not go on pointing into it.
  main_screen.fb = main_screen.fb_base;
}

TEST(PanelScreen, TurnedScreensDrawIntoTheirOwnBufferAndBlitTurned) {
  struct {
    const char* mode;
    int rotation;
  } cases[] = {{"RORATE_90", SP_ROTATE_90}, {"RORATE_270", SP_ROTATE_270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Screen screen(fbdev::Geometry::argb8888(8, 4));  // physical 8 x 4
    // NORMAL is accepted and changes nothing, so the turn below starts from the upright 8 x 4
    // screen.
    EXPECT_EQ(sp_screen_rorate_init("NORMAL"), 0);
    EXPECT_EQ(main_screen.rotation, 0);
    EXPECT_EQ(main_screen.width, 8);
    ASSERT_EQ(sp_screen_rorate_init(c.mode), 0);
    EXPECT_EQ(main_screen.rotation, c.rotation);
    const int W = main_screen.width, H = main_screen.height;
    // A quarter turn swaps the logical sides; the physical screen stays 8 wide and 4 high.
    EXPECT_EQ(W, 4);
    EXPECT_EQ(H, 8);
    EXPECT_NE(main_screen.fb, main_screen.fb_base) << "a turned copy must not overwrite its own source";
    // Every logical pixel gets its own value.
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) spDrawBox(i, j, i, j, 0xFF000000u | uint32_t(j * W + i + 1));
    ASSERT_EQ(sp_screen_blit_rect(0, 0, W, H), 0);
    for (int j = 0; j < H; ++j) {
      for (int i = 0; i < W; ++i) {
        // A physical row holds H = 8 pixels. Turned by 90, logical (i, j) lands in row W - 1 - i,
        // column j; by 270, in row i, column H - 1 - j. The logical corner 0, 0 is thus pixel 24
        // in the first case and pixel 7 in the second.
        size_t off = c.rotation == SP_ROTATE_90 ? size_t((W - 1 - i) * H + j) : size_t(i * H + (H - 1 - j));
        uint32_t v;
        std::memcpy(&v, main_screen.fb_base + off * 4, 4);
        EXPECT_EQ(v, 0xFF000000u | uint32_t(j * W + i + 1)) << i << "," << j;
      }
    }
  }
}

TEST(PanelScreen, TurnedBlitOnASingleBufferReadsTheSourceFirst) {
  // A screen turned by writing the record directly still has one buffer:
  // the blit must take the rectangle out before it writes.
  Screen screen(fbdev::Geometry::argb8888(4, 4));
  main_screen.rotation = SP_ROTATE_90;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) spDrawBox(i, j, i, j, uint32_t(j * 4 + i + 1));
  ASSERT_EQ(sp_screen_blit_rect(0, 0, 4, 4), 0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      uint32_t v;
      // Logical 0, 0 goes to pixel 12, which is also where the source of 0, 3 lies. Writing while
      // reading would lose the value 13.
      std::memcpy(&v, main_screen.fb_base + size_t((3 - i) * 4 + j) * 4, 4);
      EXPECT_EQ(v, uint32_t(j * 4 + i + 1)) << i << "," << j;
    }
}

// What the page callbacks saw, in order. The arguments start at -1 so that zeros really passed
// differ from a callback that never ran.
struct Calls {
  std::vector<std::string> log;
  int leave_args[4] = {-1, -1, -1, -1};
};
// The callbacks are plain functions with no user pointer, so they find the running test's log
// here. It must be set before a switch calls them and cleared before the log goes out of scope.
Calls* g_calls = nullptr;

int on_enter(sp_page* p) {
  g_calls->log.push_back("enter " + std::to_string(p->page));
  return 0;
}
int on_leave(sp_page* p, int a, int b, int c) {
  g_calls->log.push_back("leave " + std::to_string(p->page));
  g_calls->leave_args[0] = p->page;
  g_calls->leave_args[1] = a;
  g_calls->leave_args[2] = b;
  g_calls->leave_args[3] = c;
  return 0;
}
int repaint_slot(sp_obj* o) {
  g_calls->log.push_back("repaint " + std::to_string(o->page));
  return 0;
}

TEST(PanelScreen, SwitchingPagesLeavesEntersAndRepaints) {
  Screen screen;
  Calls calls;
  g_calls = &calls;
  // With a manual clock the pause at the end of a switch moves the time from 500 to 501.
  boxclock::set_manual(1.7e9, 500.0);
  int second = sp_page_new();
  ASSERT_EQ(second, 1);
  // Both pages get all the callbacks, because a switch calls on_leave on the old page but on_enter
  // and repaint on the new one.
  for (int i : {0, 1}) {
    main_screen.page_table[i]->on_enter = on_enter;
    main_screen.page_table[i]->on_leave = on_leave;
    main_screen.page_table[i]->repaint = repaint_slot;
  }
  EXPECT_EQ(sp_switch_page(1), 0);
  EXPECT_EQ(main_screen.current_page, 1);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"leave 0", "enter 1", "repaint 1"}));
  EXPECT_EQ(calls.leave_args[1], 0) << "on_leave gets zeros for the values a caller did not pass";
  EXPECT_EQ(calls.leave_args[2], 0);
  EXPECT_EQ(calls.leave_args[3], 0);
  EXPECT_DOUBLE_EQ(boxclock::monotonic(), 501.0) << "a switch ends with a second's pause";

  calls.log.clear();
  // A switch to the current page is not skipped: it is left, entered and repainted as usual.
  EXPECT_EQ(sp_switch_page(1, 7, 8, 9), 0);  // the page already on screen
  EXPECT_EQ(calls.log, (std::vector<std::string>{"leave 1", "enter 1", "repaint 1"}));
  EXPECT_EQ(calls.leave_args[1], 7);
  EXPECT_EQ(calls.leave_args[3], 9);

  calls.log.clear();
  // The number is checked before on_leave runs, so a refused switch leaves the log empty and the
  // current page in place.
  EXPECT_EQ(sp_switch_page(2), -1) << "no page 2";
  EXPECT_EQ(sp_switch_page(-1), -1);
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(main_screen.current_page, 1);
  // The manual clock would outlast this test, and `g_calls` points at a local, so both are reset.
  boxclock::use_system();
  g_calls = nullptr;
}

TEST(PanelScreen, TheThirtyThirdPageIsRefused) {
  Screen screen;
  // The set-up has already made page 0, so the loop starts at 1 and fills the table exactly.
  for (int i = 1; i < SP_MAX_PAGES; ++i) ASSERT_EQ(sp_page_new(), i);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sp_page_new(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: [0] "), std::string::npos) << err;
  EXPECT_EQ(main_screen.page_count, SP_MAX_PAGES);
  // The second way in, with a page the caller allocated. After the refusal the page still belongs
  // to the caller, who frees it here.
  sp_page* extra = static_cast<sp_page*>(std::calloc(1, sizeof(sp_page)));
  EXPECT_EQ(sp_page_init(extra), -1);
  std::free(extra);
  EXPECT_EQ(main_screen.page_count, SP_MAX_PAGES);
  // The refused attempts must not have disturbed the pages already in the table.
  for (int i = 0; i < SP_MAX_PAGES; ++i) EXPECT_EQ(main_screen.page_table[i]->page, i);
}

TEST(PanelScreen, CloseReleasesTheFramebuffer) {
  Screen screen;
  ASSERT_NE(main_screen.fb, nullptr);
  // Closes by hand while the Screen still exists; the calls after it must find the cleared
  // pointers and draw nothing.
  EXPECT_EQ(sp_system_close(), 0);
  EXPECT_EQ(main_screen.fb, nullptr);
  EXPECT_EQ(main_screen.fb_base, nullptr);
  EXPECT_EQ(spDrawBox(0, 0, 5, 5, 0xFFFFFFFF), 0);  // no mapping to write into any more
  EXPECT_EQ(sp_screen_blit_rect(0, 0, 5, 5), 0);
}

}  // namespace
