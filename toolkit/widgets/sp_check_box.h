// The check box: a square, filled when checked, followed by a 16-bit
// caption. It handles no keys; its owner sets `checked`.
#pragma once

#include "sp_types.h"

#include <cstddef>

constexpr int32_t SP_TYPE_CHECK_BOX = 40;

struct sp_check_box : sp_obj {
  uint16_t text[128];       // caption, 16-bit units ended by a 0 unit
  int32_t font_size;        // kept; drawing uses FontSize
  int32_t checked;          // non-zero: checked (written by the owner)
  uint32_t fg_color;        // frame, mark and caption, normal
  uint32_t bg_color;        // 0 = none
  uint32_t fg_color_focus;  // focused
  uint32_t bg_color_focus;
};
SP_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(sp_check_box, text) == sizeof(sp_obj), "the caption follows sp_obj");
static_assert(sizeof(((sp_check_box*)nullptr)->text) == 256, "a caption is 256 bytes");
static_assert(sizeof(sp_check_box) == sizeof(sp_obj) + 256 + 6 * 4, "the box's own fields follow sp_obj");
SP_LAYOUT_CHECKS_END

// A new, unchecked box inside `parent` (or without one: page -1), its
// caption as the label's text (up to 127 units; null: none). Creation
// values: flags 16, 0xFFAAAAAA on 0xFF000000 in both states, font_size 16.
// nullptr when memory runs out.
sp_check_box* sp_check_box_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text);

// Set or clear the focused bit; the box becomes its page's focus. No redraw.
int sp_check_box_set_focus(sp_check_box* box);
int sp_check_box_unset_focus(sp_check_box* box);

// Draws the box when its page is on screen (marked visible in any case):
// a frame of the box's height at the left, the mark inside it when
// checked, the caption beside it.
int sp_check_box_show(sp_check_box* box);
// Clears the visible bit; nothing is drawn.
int sp_check_box_hide(sp_check_box* box);
int sp_check_box_repaint(sp_check_box* box);
