// panelkit's records: the event, the common object record that every page,
// container and widget begins with, the container and page records, and the
// screen record main_screen. showdeck reads and writes these fields
// directly, so their order (above all the order of the operation slots) is
// part of the library's interface.
//
// On the box every field is a 32-bit word. On a 64-bit host the pointer
// fields and the user-data words (which carry pointers, e.g. a clock
// widget's timer data) are pointer-sized; everything else keeps its width.
#pragma once

#include <cstddef>
#include <cstdint>

struct sp_obj;
struct sp_container;
struct sp_page;

// ---- events ---------------------------------------------------------------

enum : int32_t {
  STOP_EVENT = 0,     // end of the key relay
  KEY_EVENT = 1,
  TOUCH_EVENT = 2,
  TIMEOUT_EVENT = 3,  // relative timer (never passes through the ring)
  ATIMER_EVENT = 4,   // absolute timer (never passes through the ring)
};

// The code a touch event carries.
constexpr int32_t SP_TOUCH_CODE = 44;

struct sp_event {
  int32_t type;
  int32_t code;    // key code; 44 for a touch; 0 for stop and timer events
  int32_t x;       // touch x
  int32_t y;       // touch y
  sp_obj* obj;     // the page's focus (set by the screen loop)
  uintptr_t data;  // the focus's handler_data, or a timer's user data
};

// Key, object and timer handlers.
using sp_handler = int (*)(sp_event*);
// Operation slots: each takes the object and returns an int.
using sp_op = int (*)(sp_obj*);

// ---- the common object record ---------------------------------------------

// flags
constexpr uint32_t SP_FLAG_KEEP_BG = 16;  // keep a copy of the screen under the object when first shown
constexpr uint32_t SP_FLAG_KEEP_FG = 64;  // keep a copy of what the object drew

// status
constexpr uint32_t SP_STATUS_FOCUS = 1;
constexpr uint32_t SP_STATUS_SELECT = 2;
constexpr uint32_t SP_STATUS_VISIBLE = 4;
constexpr uint32_t SP_STATUS_BG_SAVED = 16;    // bg_backup holds a saved background
constexpr uint32_t SP_STATUS_BG_OUTSIDE = 32;  // bg_backup came from outside (never freed here)
constexpr uint32_t SP_STATUS_FG_SAVED = 64;    // fg_backup holds a saved foreground

// Type ids; a negative id (high bit set) marks a container kind.
constexpr int32_t SP_TYPE_PAGE = int32_t(0x80000001u);
constexpr int32_t SP_TYPE_CONTAINER = int32_t(0x80000002u);
constexpr int32_t SP_TYPE_BUTTON_LIST = int32_t(0x80000014u);

// Border sides for sp_obj_set_border_color.
constexpr uint32_t SP_SIDE_TOP = 1;
constexpr uint32_t SP_SIDE_BOTTOM = 2;
constexpr uint32_t SP_SIDE_LEFT = 4;
constexpr uint32_t SP_SIDE_RIGHT = 8;

constexpr uint32_t SP_BORDER_NORMAL = 0xFFFFFFFFu;
constexpr uint32_t SP_BORDER_FOCUS = 0xFFFFEE00u;

struct sp_obj {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  uint32_t flags;
  uint32_t status;
  int32_t type;
  int32_t page;  // index of the object's page; -1 without a parent
  int32_t border_width;
  uint32_t border_top;
  uint32_t border_top_focus;
  uint32_t border_bottom;
  uint32_t border_bottom_focus;
  uint32_t border_left;
  uint32_t border_left_focus;
  uint32_t border_right;
  uint32_t border_right_focus;
  uint32_t alpha;
  sp_handler handler;
  uintptr_t handler_data;
  sp_op set_focus;
  sp_op unset_focus;
  sp_op set_select;
  sp_op unset_select;
  sp_op hide;
  sp_op show;
  sp_op repaint;
  sp_op get_status;
  sp_op free;
  uint8_t* bg_backup;  // width x height pixels at the screen's bytes per pixel
  uint8_t* fg_backup;
  sp_obj* next;
  sp_container* parent;
};

// 18 words, then the handler, the user data word, nine slots and four links.
static_assert(sizeof(sp_obj) == 18 * 4 + 15 * sizeof(void*), "sp_obj has no padding");
static_assert(offsetof(sp_obj, alpha) == 17 * 4, "alpha is word 18");
static_assert(offsetof(sp_obj, set_focus) == 18 * 4 + 2 * sizeof(void*), "slots follow the handler");
static_assert(offsetof(sp_obj, free) == 18 * 4 + 10 * sizeof(void*), "free is the ninth slot");
static_assert(offsetof(sp_obj, parent) == 18 * 4 + 14 * sizeof(void*), "parent is last");

// Around the layout checks of a kind's record: the records extend sp_obj
// (so they are not standard-layout), and GCC and Clang lay them out in the
// order their fields are listed, which offsetof then reports.
#define SP_LAYOUT_CHECKS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define SP_LAYOUT_CHECKS_END _Pragma("GCC diagnostic pop")

// A slot made from a kind's own operation: sp_slot<sp_container_show> is an
// sp_op that hands the object on as the kind's record.
template <typename F> struct sp_slot_arg;
template <typename T> struct sp_slot_arg<int (*)(T*)> { using type = T; };
template <auto F>
int sp_slot(sp_obj* o) {
  return F(static_cast<typename sp_slot_arg<decltype(F)>::type*>(o));
}

// ---- containers and pages ------------------------------------------------

constexpr size_t SP_PATH_LEN = 256;
constexpr int SP_KEY_COUNT = 256;

struct sp_container : sp_obj {
  uint32_t bg_color;          // 0xAARRGGBB; 0 = no background colour
  char bg_image[SP_PATH_LEN]; // background picture; "" = none
  int32_t child_count;
  sp_obj* children;           // most recently added first; chained by next
  int (*add_obj)(sp_container*, sp_obj*);
};

struct sp_page : sp_container {
  sp_handler key_handlers[SP_KEY_COUNT];
  sp_handler default_key_handler;
  sp_obj* focus;
  int (*on_enter)(sp_page*);
  int (*on_leave)(sp_page*, int, int, int);
};

// ---- the screen ------------------------------------------------------------

constexpr int SP_MAX_PAGES = 32;

enum : int32_t { SP_ROTATE_NONE = 0, SP_ROTATE_90 = 1, SP_ROTATE_270 = 3 };
enum : int32_t { SP_COLOR_ARGB8888 = 1, SP_COLOR_RGB565 = 3 };

struct sp_screen {
  int32_t width;            // logical size (swapped by rotation)
  int32_t height;
  int32_t phys_width;       // the device's visible size
  int32_t phys_height;
  int32_t bytes_per_pixel;  // 4 for ARGB8888, 2 for RGB565
  int32_t rotation;         // 0, 1 = 90 degrees, 3 = 270 degrees
  int32_t color_mode;       // 1 ARGB8888, 3 RGB565
  uint8_t* fb_base;         // the visible framebuffer memory
  uint8_t* fb;              // the drawing buffer (fb_base itself unless rotated)
  uint8_t* alpha_plane;     // half-resolution alpha bytes; nothing allocates it
  int32_t current_page;
  int32_t page_count;
  sp_page* page_table[SP_MAX_PAGES];
};

extern sp_screen main_screen;

// Printed by every "Error: [%d] %s\n" line of the library; nothing sets it.
extern int sp_error;
