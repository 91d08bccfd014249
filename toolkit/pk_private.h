// What panelkit's own files share and nothing outside sees.
#pragma once

#include "sp_types.h"
#include "surface.h"

#include <climits>

namespace pk {

// A screen record's buffer as a surface: its logical width and height, rows
// width x bytes per pixel apart. Nothing in it while the screen has no
// buffer or size.
inline surface surface_of(const sp_screen& s, uint8_t* p) {
  const size_t stride = s.width > 0 && s.bytes_per_pixel > 0 ? size_t(s.width) * size_t(s.bytes_per_pixel) : 0;
  return surface::make(p, s.width, s.height, stride, s.bytes_per_pixel);
}
// main_screen's drawing buffer (fb), which every drawing operation writes.
inline surface screen_surface() { return surface_of(main_screen, main_screen.fb); }
// The visible framebuffer (fb_base), with the drawing buffer's geometry.
inline surface framebuffer_surface() { return surface_of(main_screen, main_screen.fb_base); }
// True when main_screen has a drawing buffer to draw into.
inline bool can_draw() { return screen_surface().drawable(); }

// Writes the library's "Error: [%d] %s\n" line.
void error_line(const char* what);

// The page an object belongs to (nullptr when its index is no page).
sp_page* page_of(const sp_obj* obj);

// Clears a page's focus when it is `obj` or lies inside `obj`.
void drop_focus_inside(sp_obj* obj);

// Releases an object through its free slot (sp_obj_free when it has none).
void release(sp_obj* obj);

// The border rings of an object around the box from (l, t) to (r, b), both
// included: ring i (from 0 to border_width - 1) lies i pixels inside it. A
// focused object draws every side in border_top_focus, any other each side
// in its own normal colour; a side whose colour is 0 is not drawn. Rings stop
// where they meet in the middle.
void draw_border(const sp_obj* obj, long long l, long long t, long long r, long long b);

// The screen loop's hand-over of one event to the page on screen: the
// event is for the page's focus (obj, and its handler_data as data); a
// touch goes to the object hit, a key to the page's handler for its code or
// else to its default handler.
void dispatch_event(sp_event ev);

// The advance of a 16-bit text set on one line by the rasteriser at
// size_x by size_y (0 for an empty text or a size that cannot be drawn).
int text_width(const uint16_t* text, int size_x, int size_y);

// Lets go of the object's background copy: an owned one is freed, one
// supplied from outside is only forgotten (it is not ours to free); status
// bits 16 and 32 are cleared.
void drop_bg(sp_obj* obj);

}  // namespace pk
