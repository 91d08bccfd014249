// Drawing primitives on main_screen's drawing buffer.
#include "sp_draw.h"

#include "pk_private.h"
#include "sp_font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Draws lines, boxes, borders and text on a surface taken from main_screen at each call, so a
// change of buffer or depth is picked up by the next one. Colours are turned into pixel values
// once per shape, and end coordinates are part of the shape. Rectangles and borders are built from
// lines, while text is first rendered into a temporary buffer and then copied with clipping.
uint32_t sp_color_to_pixel(uint32_t c) { return pk::pixel_of(c, main_screen.bytes_per_pixel); }

int spDrawLine(int x0, int y0, int x1, int y1, uint32_t color) {
  const pk::surface sf = pk::screen_surface();
  if (!sf.drawable()) return 0;
  const uint32_t px = sf.pixel(color);
  // Straight lines are spans: the same pixels as the stepping below.
  if (y0 == y1) {
    sf.row(x0, x1, y0, px);
    return 0;
  }
  if (x0 == x1) {
    sf.column(x0, y0, y1, px);
    return 0;
  }
  long long ax = x0, ay = y0, bx = x1, by = y1;
  // A steep line swaps its axes so that the loop can advance along the longer one; plot swaps them
  // back.
  bool steep = std::llabs(bx - ax) < std::llabs(by - ay);
  if (steep) {
    std::swap(ax, ay);
    std::swap(bx, by);
  }
  if (bx < ax) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  // The error term decides when y moves. From (0,0) to (4,2) it starts at 2 and drops by 2 a
  // pixel; below zero, y steps and 4 is added back, giving (0,0), (1,0), (2,1), (3,1), (4,2).
  const long long dx = bx - ax, dy = std::llabs(by - ay), ystep = ay < by ? 1 : -1;
  long long error = dx >> 1, y = ay;
  for (long long x = ax; x <= bx; ++x) {
    if (steep) sf.plot(y, x, px);
    else sf.plot(x, y, px);
    error -= dy;
    if (error < 0) {
      y += ystep;
      error += dx;
    }
  }
  return 0;
}

int spDrawBox(int x0, int y0, int x1, int y1, uint32_t color) {
  if (x1 < x0 || y1 < y0) return 0;
  const pk::surface sf = pk::screen_surface();
  // Both corners belong to the box, hence the + 1: 10 to 14 is 5 pixels wide.
  sf.fill(pk::rect::at(x0, y0, (long long)x1 - x0 + 1, (long long)y1 - y0 + 1), sf.pixel(color));
  return 0;
}

int spDrawRect(int x0, int y0, int x1, int y1, uint32_t color) {
  spDrawLine(x0, y0, x1, y0, color);
  spDrawLine(x0, y1, x1, y1, color);
  spDrawLine(x0, y0, x0, y1, color);
  spDrawLine(x1, y0, x1, y1, color);
  return 0;
}

int sp_draw_string(const char* text, int size, uint32_t color, uint32_t background, int x, int y, int box_w,
                   int box_h, int alignment) {
  if (text == nullptr || *text == '\0') return 0;
  if (size == 0 && box_h >= 1) {
    // The largest size whose glyphs fit the box's height.
    int s = box_h;
    for (; s >= 1; --s) {
      int cw = 0, ch = 0;
      if (sp_get_char_size(' ', s, &cw, &ch) != 0) return -1;
      if (ch <= box_h) break;
    }
    // When no size fits, the size stays 0.
    size = s >= 1 ? s : 0;
  }
  const int B = main_screen.bytes_per_pixel;
  int tw = 0, th = 0;
  uint8_t* buf = sp_get_string_buffer(text, size, color, background, B, &tw, &th);
  if (buf == nullptr) {
    std::printf("Cannot get string buffer in Draw string \n");
    return -1;
  }
  const pk::surface sf = pk::screen_surface();
  if ((B == 4 || B == 2 || B == 1) && sf.drawable() && box_w > 0 && box_h > 0) {
    // The 3 x 3 grid: column alignment % 3, row alignment / 3.
    const int col = alignment >= 0 && alignment <= 8 ? alignment % 3 : 0;
    // Alignment 5 gives column 2 and row 1: right, middle. A value outside 0 to 8 means top left.
    const int row = alignment >= 0 && alignment <= 8 ? alignment / 3 : 0;
    auto place = [](int text, int box, int where, int* shift, int* first) {
      *shift = 0;
      *first = 0;
      if (where == 0) return;
      // Text narrower than its box is shifted, and wider text is cut. Text of 30 in a box of 50
      // moves 10 when centred and 20 at the far end; text of 50 in a box of 30 starts 10 or 20
      // pixels into itself.
      int d = where == 2 ? std::abs(text - box) : std::abs(text - box) / 2;
      if (text < box) *shift = d;
      else *first = d;
    };
    int dx, sx, dy, sy;
    place(tw, box_w, col, &dx, &sx);
    place(th, box_h, row, &dy, &sy);
    // The copied part of the text, where it lands, clipped to the screen.
    const long long ox = (long long)x + dx, oy = (long long)y + dy;
    const pk::rect v = sf.visible(ox, oy, std::min(tw, box_w), std::min(th, box_h));
    const pk::surface text_px = pk::surface::buffer(buf, tw, th, B);
    for (int py = v.y0; py < v.y1; ++py) {
      // What was clipped on the left or top is skipped in the text too: with ox at -5 and v.x0 at
      // 0, copying starts 5 columns further in.
      const uint8_t* from = text_px.at(int(sx + (v.x0 - ox)), int(sy + (py - oy)));
      uint8_t* to = sf.at(v.x0, py);
      for (int c = v.x0; c < v.x1; ++c, from += B, to += B) {
        const uint32_t px = text_px.get(from);
        if (px != 0) sf.put(to, px);  // 0 is transparent
      }
    }
  }
  std::free(buf);
  return 0;
}

void pk::draw_border(const sp_obj* obj, long long l, long long t, long long r, long long b) {
  // With focus, all four sides take the one colour border_top_focus.
  const bool focused = (obj->status & SP_STATUS_FOCUS) != 0;
  const uint32_t top = focused ? obj->border_top_focus : obj->border_top;
  const uint32_t bottom = focused ? obj->border_top_focus : obj->border_bottom;
  const uint32_t left = focused ? obj->border_top_focus : obj->border_left;
  const uint32_t right = focused ? obj->border_top_focus : obj->border_right;
  for (long long i = 0; i < obj->border_width; ++i) {
    // Ring i lies i pixels inside the box: for 0 to 9 and a width of 2, the rings span 0 to 9 and
    // 1 to 8.
    const int x0 = sat(l + i), x1 = sat(r - i), y0 = sat(t + i), y1 = sat(b - i);
    if (x0 > x1 || y0 > y1) break;  // the rings have met: the rest would lie outside the box
    if (top != 0) spDrawLine(x0, y0, x1, y0, top);
    if (bottom != 0) spDrawLine(x0, y1, x1, y1, bottom);
    // The sides are drawn after top and bottom, so they own the corner pixels; a side with colour
    // 0 is left out.
    if (left != 0) spDrawLine(x0, y0, x0, y1, left);
    if (right != 0) spDrawLine(x1, y0, x1, y1, right);
  }
}
