// The screen: the framebuffer, the page table and the screen main loop.
//
// showdeck opens the screen once (sp_system_init), builds its pages,
// switches to the first one and runs sp_screen_main_loop on its main thread;
// the loop fires due timers, takes key and touch events from the event ring
// and hands them to the page on screen.
//
// Drawing from several threads: the screen loop's drawing, timers and key
// handlers run under the screen lock. Any other thread (showdeck's command
// loop, its zone threads) that draws or works on pages holds the same lock
// (sp_screen_lock / sp_screen_unlock, or an sp_screen_guard) for the while.
// The lock is recursive, so a handler may take it again.
#pragma once

#include "sp_types.h"

// Opens and maps the framebuffer (fbdev::default_path(): BOX_FB or
// /dev/fb0), fills main_screen, clears the screen, opens the font and makes
// page 0. 0, or -1 when the framebuffer cannot be opened or described; the
// screen record then stays 0 x 0 without buffers (drawing does nothing) and
// the font and page 0 are still made. A mapping failure ends the process
// with status 1.
int sp_system_init();

// Closes the font and releases the framebuffer. 0.
int sp_system_close();

// Runs until sp_screen_quit_main_loop; returns sp_event_close's result (0),
// or -1 when the event input cannot be started.
int sp_screen_main_loop();
void sp_screen_quit_main_loop();

// The page on screen (nullptr when there is none).
sp_page* sp_current_page();

// Calls the old page's on_leave (page, a, b, c), makes `index` current,
// calls its on_enter and repaints. -1 for an index that is no registered
// page (nothing changes), else 0.
int sp_switch_page(int index, int a = 0, int b = 0, int c = 0);

// The current page's repaint, then a pause of one second. 0.
int sp_screen_repaint();
// The current page's show. 0.
int sp_screen_show_all();

// Copies a rectangle of the drawing buffer to the framebuffer (rotated when
// the screen is rotated). -1 when x < 0, y < 0, x > width or y > height.
int sp_screen_blit_rect(int x, int y, int w, int h);

// "NORMAL", "RORATE_90" or "RORATE_270". A rotated screen draws into a
// buffer of its own, which sp_screen_blit_rect turns onto the framebuffer.
int sp_screen_rorate_init(const char* mode);

// The touch hit test the screen loop walks the page with: `rec->obj` is the
// object visited, `rec->data` the touch event (an sp_event*).
int touch_position_handler(sp_event* rec);

// The screen lock (see above).
void sp_screen_lock();
void sp_screen_unlock();

class sp_screen_guard {
 public:
  sp_screen_guard() { sp_screen_lock(); }
  ~sp_screen_guard() { sp_screen_unlock(); }
  sp_screen_guard(const sp_screen_guard&) = delete;
  sp_screen_guard& operator=(const sp_screen_guard&) = delete;
};
