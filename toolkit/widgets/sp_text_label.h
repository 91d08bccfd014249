// The text label: a rectangle that shows one 16-bit text in one colour,
// over a background colour or over the saved screen beneath it. It takes no
// focus and handles no keys. showdeck reads a label's text, geometry and
// background colour directly, so the record is part of the interface.
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_TEXT_LABEL = 3;
constexpr int SP_LABEL_TEXT_UNITS = 128;  // 256 bytes; the last unit is always 0

struct sp_text_label : sp_obj {
  uint16_t text[SP_LABEL_TEXT_UNITS];  // 16-bit little-endian units, 0-terminated
  uint32_t fg_color;                   // 0xAARRGGBB
  uint32_t bg_color;                   // 0 = none: the saved screen shows through
  int32_t font_size;                   // kept for the caller; drawing uses FontSize
  int32_t style;                       // kept for the caller
};
static_assert(sizeof(sp_text_label) == sizeof(sp_obj) + 256 + 4 * 4, "the label's own fields follow sp_obj");
static_assert(sizeof(((sp_text_label*)nullptr)->text) == 256, "a label text is 256 bytes");

// A new label inside `parent` (or without one: page -1, drawn nowhere).
// Creation values: flags 0, status 0, no border, fg 0xFFAAAAAA, bg
// 0xFF000000, font_size 16, style 4. nullptr when memory runs out.
sp_text_label* sp_text_label_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text);

// Copies the text up to its first 0 unit, at most 127 units, and ends it
// with a 0 unit; a null text empties the label. Nothing is redrawn.
int sp_text_label_set_text(sp_text_label* label, const uint16_t* text);
int sp_text_label_set_fg_color(sp_text_label* label, uint32_t color);
int sp_text_label_set_bg_color(sp_text_label* label, uint32_t color);
uint32_t sp_text_label_get_bg_color(sp_text_label* label);
int sp_text_label_set_font_size(sp_text_label* label, int size);  // a null label is ignored
int sp_text_label_set_style(sp_text_label* label, int style);
int sp_text_label_set_font(sp_text_label* label, const char* font);  // does nothing
int sp_text_label_set_size(sp_text_label* label, int x, int y, int w, int h);

// Draws the label when its page is on screen (and marks it visible in any
// case): the background colour, or the saved screen beneath; the text at
// the size FontSize names; then the rectangle goes to the screen.
int sp_text_label_show(sp_text_label* label);
// Clears the visible bit; nothing is drawn or restored.
int sp_text_label_hide(sp_text_label* label);
// show when visible, else hide.
int sp_text_label_repaint(sp_text_label* label);

// The text size a label draws with: FontSize, or when it is not set the
// size the front end gives the screen (sp_font_size); never font_size.
int sp_text_label_draw_size(const sp_text_label* label);
