// The slider: a horizontal bar between a left and a right arrow with a
// thumb at the current value. While it is its page's focus the Left and
// Right keys move the value by a step between `min` and `max`, and
// `onchange` reports the new value. It may print its numbers below the bar.
#pragma once

#include "sp_types.h"

#include <cstddef>

constexpr int32_t SP_TYPE_SLIDER_BAR = 22;

struct sp_slider_bar;
using sp_slider_change = int (*)(sp_slider_bar* slider, int pos);

struct sp_slider_bar : sp_obj {
  int32_t font_size;          // kept; drawing uses FontSize
  int32_t pos;                // current value
  int32_t min;                // smallest value
  int32_t max;                // largest value, above min
  int32_t step;               // change per key press
  int32_t show_value;         // non-zero: bar in the upper half, numbers below
  uint32_t bar_color;
  uint32_t thumb_color;
  uint32_t fg_color;          // arrows and numbers, normal
  uint32_t bg_color;          // 0 = none
  uint32_t fg_color_focus;    // focused
  uint32_t bg_color_focus;
  sp_slider_change onchange;  // called after Left or Right with the new value; null = none
};
SP_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(sp_slider_bar, font_size) == sizeof(sp_obj), "the slider's fields follow sp_obj");
static_assert(offsetof(sp_slider_bar, onchange) ==
                  (offsetof(sp_slider_bar, bg_color_focus) + 4 + alignof(sp_slider_change) - 1) /
                      alignof(sp_slider_change) * alignof(sp_slider_change),
              "onchange follows the colours");
SP_LAYOUT_CHECKS_END

// A new slider inside `parent` (or without one: page -1). Creation values:
// flags 16, 0 in 0 to 100 by steps of 10, no numbers, an orange bar with a
// blue thumb, 0xFFAAAAAA on 0xFF000000 in both states, font_size 16.
// nullptr when memory runs out.
sp_slider_bar* sp_slider_bar_new(sp_container* parent, int x, int y, int w, int h);
// The same creation values on a zeroed record.
int sp_slider_bar_init(sp_container* parent, sp_slider_bar* slider, int x, int y, int w, int h);

// -1 (nothing changed) when max <= min; else both are stored and pos is
// brought into [min, max].
int sp_slider_bar_set_minmax(sp_slider_bar* slider, int min, int max);
// -1 when value lies outside [min, max]; no redraw, no callback.
int sp_slider_bar_set_pos(sp_slider_bar* slider, int value);
int sp_slider_bar_set_step(sp_slider_bar* slider, int step);
int sp_slider_bar_set_fg_color(sp_slider_bar* slider, uint32_t normal, uint32_t focused);
int sp_slider_bar_set_bg_color(sp_slider_bar* slider, uint32_t normal, uint32_t focused);
int sp_slider_bar_set_border(sp_slider_bar* slider, int width);
int sp_slider_bar_set_size(sp_slider_bar* slider, int x, int y, int w, int h);

// Focus: the page hands its Left (21) and Right (22) keys to the slider,
// which becomes the page's focus; unfocus gives them back. No redraw. A
// slider without a page takes no keys.
int sp_slider_bar_set_focus(sp_slider_bar* slider);
int sp_slider_bar_unset_focus(sp_slider_bar* slider);
int sp_slider_bar_key_left(sp_event* ev);
int sp_slider_bar_key_right(sp_event* ev);

// Draws the slider when its page is on screen (marked visible in any
// case), only inside its rectangle. With show_value the minimum, the value
// and the maximum stand below the bar, left, centred and right.
int sp_slider_bar_show(sp_slider_bar* slider);
// Clears the visible bit; nothing is drawn.
int sp_slider_bar_hide(sp_slider_bar* slider);
int sp_slider_bar_repaint(sp_slider_bar* slider);
