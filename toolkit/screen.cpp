// The screen: framebuffer set-up, the page table, page switching, the blit
// to the framebuffer and the screen main loop.
#include "sp_screen.h"

#include "sp_container.h"
#include "sp_event.h"
#include "sp_font.h"
#include "sp_obj.h"
#include "sp_timer.h"
#include "pk_private.h"

#include "boxclock.h"
#include "boxlog.h"
#include "fbdev.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Keeps the one screen record and the framebuffer behind it: maps the device, tracks the current
// page, copies drawing to visible memory and runs the event loop. Start-up comes first, then an
// optional turn, which gives drawing a buffer of its own; without one, drawing goes straight to
// the framebuffer and a blit has nothing to copy. The loop checks timers, waits 10 ms, fetches an
// event and passes it to the current page, where touches are matched against objects and keys go
// to handlers.
sp_screen main_screen;
int sp_error = 0;

namespace {

fbdev::Handle g_dev;                // fb_handle
// Bytes in width x height pixels, without the extra page of the mapping; a turn keeps the same
// product, so it also sizes the rotated drawing buffer.
size_t g_display_size = 0;
// Unmapping needs this address, not fb_base, which may lie some bytes further in.
uint8_t* g_map = nullptr;           // the mapping as mmap gave it
size_t g_map_len = 0;
uint8_t* g_own_fb = nullptr;        // drawing buffer of a rotated screen
// Atomic, so that the quit call may come from a handler inside the loop or from another thread.
std::atomic<bool> g_running{false};

// Recursive, so a thread that holds the lock can take it again. The mutex is never deleted, so it
// stays usable while static objects are destroyed at exit.
std::recursive_mutex& screen_lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

void release_framebuffer() {
  fbdev::unmap(g_map, g_map_len);
  g_map = nullptr;
  g_map_len = 0;
  fbdev::close(&g_dev);
  std::free(g_own_fb);
  g_own_fb = nullptr;
  g_display_size = 0;
  // Both pointers refer to memory just released; null makes the surfaces empty, so later drawing
  // and blits through them do nothing.
  main_screen.fb = nullptr;
  main_screen.fb_base = nullptr;
}

// Pages left from an earlier start-up of the screen.
void release_pages() {
  for (int i = 0; i < main_screen.page_count && i < SP_MAX_PAGES; ++i) {
    if (main_screen.page_table[i] != nullptr) sp_container_free(main_screen.page_table[i]);
    main_screen.page_table[i] = nullptr;
  }
  main_screen.page_count = 0;
}

// Fills in the geometry and colour mode, maps the framebuffer and blanks it. A failed mapping ends
// the whole process instead of returning an error.
void setup_screen(const fb_fix_screeninfo& fix, const fb_var_screeninfo& var) {
  sp_screen& s = main_screen;
  s.width = s.phys_width = int32_t(var.xres);
  s.height = s.phys_height = int32_t(var.yres);
  s.bytes_per_pixel = int32_t(var.bits_per_pixel / 8);
  g_display_size = size_t(var.xres) * size_t(var.yres) * size_t(s.bytes_per_pixel);

  if (var.red.offset == 11 && var.red.length == 5) {
    s.color_mode = SP_COLOR_RGB565;
  } else if (var.red.offset == 16 && var.red.length == 8) {
    s.color_mode = SP_COLOR_ARGB8888;
  } else {
    std::fprintf(stderr, "Warning: Color mode is using the default value: ARGB8888\n");
    s.color_mode = SP_COLOR_ARGB8888;
  }

  size_t page = fbdev::page_size();
  // One page more than the pixels need, because the picture may start part-way into the first
  // page. With 4096-byte pages and smem_start 0x1200 it starts at byte 512, and its end still lies
  // inside the mapping.
  g_map_len = page + g_display_size;
  g_map = static_cast<uint8_t*>(fbdev::map(g_dev, g_map_len));
  if (g_map == nullptr) {
    std::printf("error mapping fb\n");
    std::fflush(stdout);
    std::exit(1);
  }
  size_t misalign = size_t(fix.smem_start % page);
  if (misalign != 0) {
    s.fb_base = g_map + misalign;
    std::fprintf(stderr, "Fix alignment 0x%08lx -> %p.\n", fix.smem_start, static_cast<void*>(s.fb_base));
  } else {
    s.fb_base = g_map;
  }
  s.fb = s.fb_base;
  std::memset(s.fb, 0, g_display_size);
}

// Copies a clipped rectangle of pixels (taken out of the drawing buffer
// into `src`, rows v.w() pixels apart) onto the framebuffer, turned as the
// screen is turned: the framebuffer then holds `width` rows of `height`
// pixels.
void rotated_copy(const uint8_t* src, const pk::rect& v) {
  const sp_screen& s = main_screen;
  const pk::surface phys = pk::surface::buffer(s.fb_base, s.height, s.width, s.bytes_per_pixel);
  const size_t B = size_t(phys.bpp);
  for (int j = v.y0; j < v.y1; ++j) {
    for (int i = v.x0; i < v.x1; ++i, src += B) {
      uint8_t* to = s.rotation == SP_ROTATE_90 ? phys.at(j, s.width - 1 - i) : phys.at(s.height - 1 - j, i);
      std::memcpy(to, src, B);
    }
  }
}

}  // namespace

// Works on its own copy of the event, so filling in obj and data does not touch the caller's.
void pk::dispatch_event(sp_event ev) {
  sp_page* page = sp_current_page();
  if (page == nullptr) return;
  ev.obj = page->focus;
  ev.data = page->focus != nullptr ? page->focus->handler_data : 0;
  if (ev.type == TOUCH_EVENT) {
    // The scan carries the address of the local event as its data, which touch_position_handler
    // casts back; it is valid only until this function returns.
    sp_container_scan(page, touch_position_handler, reinterpret_cast<uintptr_t>(&ev));
    return;
  }
  if (ev.code < 0 || ev.code >= SP_KEY_COUNT) {
    std::printf("panelkit: an event with a key code outside 0-255 was dropped\n");
    return;
  }
  // A handler for the exact code wins; the default one is tried only when that slot is null. The
  // range check above keeps the index inside the table.
  sp_handler h = page->key_handlers[ev.code];
  if (h == nullptr) h = page->default_key_handler;
  if (h != nullptr) h(&ev);
}

namespace pk {

void error_line(const char* what) { std::fprintf(stderr, "Error: [%d] %s\n", sp_error, what); }

}  // namespace pk

int sp_system_init() {
  // The pages must go before the memset, which would wipe the only table that points to them.
  release_pages();
  release_framebuffer();
  std::memset(&main_screen, 0, sizeof main_screen);

  int result = 0;
  std::string path = fbdev::default_path();
  fb_fix_screeninfo fix;
  fb_var_screeninfo var;
  if (fbdev::open(path, &g_dev) != 0) {
    std::fprintf(stderr, "Can not open %s\n", path.c_str());
    result = -1;
  } else if (fbdev::get_fixed(g_dev, &fix) != 0) {
    std::fprintf(stderr, "Error reading fb fixed information.\n");
    result = -1;
  } else if (fbdev::get_variable(g_dev, &var) != 0) {
    std::fprintf(stderr, "Error reading fb variable information.\n");
    result = -1;
  } else {
    setup_screen(fix, var);
  }
  if (result != 0) fbdev::close(&g_dev);

  sp_open_font();
  // A first page is made even when the framebuffer could not be opened, so pages can exist while
  // there is nothing to draw into; the result still reports -1.
  int first = sp_page_new();
  main_screen.current_page = first >= 0 ? first : 0;
  return result;
}

int sp_system_close() {
  sp_close_font();
  release_framebuffer();
  return 0;
}

int sp_screen_main_loop() {
  if (sp_event_init() != 0) {
    pk::error_line("Queue Creation failed\n");
    return -1;
  }
  g_running = true;
  for (;;) {
    {
      // The guard covers the timers and the dispatch but not the sleep or the fetch between them,
      // so other threads get a chance to draw.
      sp_screen_guard guard;
      sp_check_timeout();
      sp_check_atimer();
    }
    boxclock::sleep_ms(10);
    sp_event ev;
    if (sp_event_get(&ev) == 0) {
      sp_screen_guard guard;
      pk::dispatch_event(ev);
    }
    // Tested at the end of a pass, so a quit asked for in a handler still lets the current event
    // finish.
    if (!g_running) break;
  }
  return sp_event_close();
}

void sp_screen_quit_main_loop() { g_running = false; }

// Gives null when the index has no page, so callers test the result before using it.
sp_page* sp_current_page() {
  const sp_screen& s = main_screen;
  if (s.current_page < 0 || s.current_page >= s.page_count || s.current_page >= SP_MAX_PAGES) return nullptr;
  return s.page_table[s.current_page];
}

int sp_switch_page(int index, int a, int b, int c) {
  sp_screen& s = main_screen;
  if (index < 0 || index >= s.page_count || index >= SP_MAX_PAGES || s.page_table[index] == nullptr) {
    std::printf("panelkit: no page %d to switch to\n", index);
    return -1;
  }
  sp_page* old = sp_current_page();
  // on_leave runs while the old page is still current; on_enter runs once the index has changed.
  // Switching to the page already shown calls both as well.
  if (old != nullptr && old->on_leave != nullptr) old->on_leave(old, a, b, c);
  s.current_page = index;
  sp_page* now = s.page_table[index];
  if (now->on_enter != nullptr) now->on_enter(now);
  sp_screen_repaint();
  return 0;
}

int sp_screen_repaint() {
  sp_page* page = sp_current_page();
  if (page != nullptr && page->repaint != nullptr) page->repaint(page);
  // The pause blocks the caller for about a second, even without a page to repaint, and so does
  // every successful page switch.
  boxclock::sleep_ms(1000);
  return 0;
}

int sp_screen_show_all() {
  sp_page* page = sp_current_page();
  if (page != nullptr && page->show != nullptr) page->show(page);
  return 0;
}

int sp_screen_blit_rect(int x, int y, int w, int h) {
  sp_screen& s = main_screen;
  // Only the corner is checked here; an oversized rectangle is clipped below. On a 1280-pixel-wide
  // screen, x = 1200 with w = 200 copies 80 columns, while x = 1280 passes and copies nothing.
  if (x < 0 || y < 0 || x > s.width || y > s.height) return -1;
  const pk::surface from = pk::screen_surface();
  if (!from.drawable() || s.fb_base == nullptr) return 0;
  const pk::rect v = from.visible(x, y, w, h);
  if (v.empty()) return 0;
  if (s.rotation != SP_ROTATE_90 && s.rotation != SP_ROTATE_270) {
    if (s.fb == s.fb_base) return 0;  // a single buffer is already on screen
    pk::framebuffer_surface().write(v, from.at(v.x0, v.y0), from.stride);
    return 0;
  }
  // A turned copy writes other places than it reads: the source rectangle is
  // taken out first so that it never reads a pixel it has already written.
  std::vector<uint8_t> src(size_t(v.w()) * size_t(v.h()) * size_t(from.bpp));
  from.read(v, src.data(), size_t(v.w()) * size_t(from.bpp));
  rotated_copy(src.data(), v);
  return 0;
}

int sp_screen_rorate_init(const char* mode) {
  std::printf("\n\nEnter sp_screen_rorate_init.........\n");
  sp_screen& s = main_screen;
  int32_t rotation;
  if (mode != nullptr && std::strcmp(mode, "RORATE_90") == 0) {
    rotation = SP_ROTATE_90;
  } else if (mode != nullptr && std::strcmp(mode, "RORATE_270") == 0) {
    rotation = SP_ROTATE_270;
  } else {
    return 0;  // "NORMAL" and anything else: no change
  }
  s.rotation = rotation;
  // Taken from the physical size, so a repeated call does not swap the sides back.
  s.width = s.phys_height;
  s.height = s.phys_width;
  // A turned screen draws into a buffer of its own; the blit turns it onto
  // the framebuffer.
  if (s.fb != nullptr && s.fb == s.fb_base && g_display_size != 0) {
    g_own_fb = static_cast<uint8_t*>(std::calloc(1, g_display_size));
    if (g_own_fb != nullptr) s.fb = g_own_fb;
  }
  return 0;
}

// Called for an object with rec->data holding the address of the touch event. Returns 1 only when
// the touch hit and a handler ran.
int touch_position_handler(sp_event* rec) {
  sp_obj* obj = rec != nullptr ? rec->obj : nullptr;
  auto* touch = rec != nullptr ? reinterpret_cast<sp_event*>(rec->data) : nullptr;
  if (obj == nullptr || touch == nullptr) return 0;
  BOX_DEBUG_LOG("touch_position_handler: object at %d,%d %dx%d, touch %d,%d\n", obj->x, obj->y, obj->width,
                obj->height, touch->x, touch->y);
  // Both far edges count as inside: x = 100 with width 50 is hit from 100 to 150. The sums are
  // 64-bit so that large positions cannot overflow.
  bool hit = obj->x <= touch->x && (long long)touch->x <= (long long)obj->x + obj->width && obj->y <= touch->y &&
             (long long)touch->y <= (long long)obj->y + obj->height;
  if (!hit || obj->handler == nullptr) return 0;
  BOX_DEBUG_LOG("touch_position_handler: hit\n");
  // The handler gets a fresh event, so its data is the object's own handler_data and not the touch
  // pointer used by the scan.
  sp_event ev{};
  ev.type = touch->type;
  ev.code = touch->code;
  ev.x = touch->x;
  ev.y = touch->y;
  ev.obj = obj;
  ev.data = obj->handler_data;
  obj->handler(&ev);
  BOX_DEBUG_LOG("touch_position_handler: handler done\n");
  return 1;
}

// Each lock needs its own unlock on the same thread; nested locks release the screen only at the
// last one.
void sp_screen_lock() { screen_lock().lock(); }
void sp_screen_unlock() { screen_lock().unlock(); }
