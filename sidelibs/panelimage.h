// panelimage: pictures on the framebuffer for programs without widgets. It
// maps the framebuffer into a screen record of its own (exported as
// main_screen, apart from panelkit's), loads JPEG and PNG pictures and draws
// them with the compositor's transitions, and clears rectangles or the
// screen. Its reader, scalers, converters, sp_set_alpha and memory helpers
// are panelkit's (sp_bitmap.h), under the same names.
//
// Unlike panelkit's compositor it prints a line for every buffer it draws
// and has no stop test: a transition always runs to its end.
#pragma once

#include "sp_bitmap.h"

#include <cstdint>

struct s_screen {
  int32_t width;            // logical size
  int32_t height;
  int32_t phys_width;       // the device's visible size
  int32_t phys_height;
  int32_t bytes_per_pixel;  // 4 for ARGB8888, 2 for RGB565
  int32_t rotation;         // never set: 0
  int32_t color_mode;       // 1 ARGB8888, 3 RGB565
  uint8_t* fb_base;         // the mapped framebuffer
  uint8_t* fb;              // where drawing goes: fb_base
  uint8_t* alpha_plane;     // never allocated
};

extern s_screen main_screen;
// The framebuffer's descriptor after a successful s_init_fb (else -1).
extern int fb_handle;

// Opens and maps the framebuffer (BOX_FB, else /dev/fb0 in the box root):
// 0; -1 when it cannot be opened, -2 or -3 when its fixed or variable
// information cannot be read (the record is then left as it was). A
// mapping failure ends the process with status 1.
int s_init_fb();
// Closes the device s_init_fb opened (the mapping stays). 0.
int s_close_fb();

// As panelkit's sp_load_image: w x h pixels of 4 bytes (the caller frees
// them); the fourth argument is ignored.
uint8_t* s_load_image(const char* path, int w, int h, int ignored = 0);
// As panelkit's sp_draw_image_buff (every buffer is a picture), after the
// line "Draw image:w-%d, h-%d,x-%d,y-%d\n"; no stop test.
int s_draw_image_buff(const uint8_t* buffer, int x, int y, int w, int h, int transition);
// Loads the picture at w x h and draws it with the transition as given
// (9 and above, 255 among them, draw nothing). Nothing when (x, y) is off
// the screen. 0.
int s_draw_image(const char* path, int x, int y, int w, int h, int transition);
// The picture at the screen's size at (0, 0); further arguments are ignored.
int sp_draw_image_FullScreen(const char* path, int transition, ...);
// Sets the pixels of the rectangle of the framebuffer to 0 (clipped to the
// screen). 0.
int sp_draw_image_CleanZone(int x, int y, int w, int h);
// Sets the whole screen of the framebuffer to 0. 0.
int sp_draw_image_CleanScreen();
// Fills the screen's alpha plane (which nothing allocates).
int sp_set_alpha(int x, int y, int w, int h, int value);
