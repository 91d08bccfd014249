// The text field, the toolkit's one editable widget. While it is its page's
// focus it takes over the digit keys and enters text in the manner of a
// phone keypad: pressing one digit key again within a second cycles through
// the characters printed on it; another key, or a pause of a second, moves
// on to the next character. A field may take digits only, a limited number
// of characters, and may show its text as a row of mask characters.
// showdeck reads the entered text directly.
#pragma once

#include "sp_types.h"

#include <cstddef>

constexpr int32_t SP_TYPE_TEXT_FIELD = 14;
constexpr int32_t SP_FIELD_DIGITS = 1;  // input_type: each key enters its digit
constexpr int SP_FIELD_MAX_CHARS = 127; // what the text area holds besides its 0 unit

struct sp_text_field : sp_obj {
  uint16_t text[128];        // 16-bit units ended by a 0 unit
  int32_t mask_char;         // shown for every character in password mode
  int32_t password;          // non-zero: password mode
  int32_t limit;             // most characters taken (never more than 127)
  int32_t font_size;         // kept; drawing uses FontSize
  int32_t style;             // kept
  int32_t input_type;        // SP_FIELD_DIGITS, or anything else for digits and letters
  uint32_t fg_color;         // normal
  uint32_t bg_color;         // 0 = none
  uint32_t fg_color_focus;   // focused
  uint32_t bg_color_focus;
  uint32_t fg_scolor;        // selected (kept; drawing does not use them)
  uint32_t bg_scolor;
  uint32_t fg_scolor_focus;
  uint32_t bg_scolor_focus;
};
SP_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(sp_text_field, text) == sizeof(sp_obj), "the text follows sp_obj");
static_assert(sizeof(((sp_text_field*)nullptr)->text) == 256, "a field text is 256 bytes");
static_assert(sizeof(sp_text_field) == sizeof(sp_obj) + 256 + 14 * 4, "the field's own fields follow sp_obj");
SP_LAYOUT_CHECKS_END

// A new field inside `parent` (or without one: page -1). Creation values:
// flags 16, mask '*', no password, limit 256, digits and letters, font_size
// 16, style 3, text colours 0xFFAAAAAA, backgrounds 0xFF000000. nullptr when
// memory runs out.
sp_text_field* sp_text_field_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text);

// As the label's: up to 127 units and a 0 unit; null empties. No redraw.
int sp_text_field_set_text(sp_text_field* field, const uint16_t* text);
// limit = n, or 255 for n of 255 or more.
int sp_text_field_set_limit(sp_text_field* field, int n);
// Takes effect at the next focus.
int sp_text_field_set_type(sp_text_field* field, int type);
// -1 (nothing set) when the object is not a text field.
int sp_text_field_set_pw_type(sp_text_field* field, int mask, int mode);
int sp_text_field_set_fg_color(sp_text_field* field, uint32_t normal, uint32_t focused);
int sp_text_field_set_bg_color(sp_text_field* field, uint32_t normal, uint32_t focused);
int sp_text_field_set_fg_scolor(sp_text_field* field, uint32_t selected, uint32_t focused_selected);
int sp_text_field_set_bg_scolor(sp_text_field* field, uint32_t selected, uint32_t focused_selected);
int sp_text_field_set_border(sp_text_field* field, int width);
int sp_text_field_set_font_size(sp_text_field* field, int size);
int sp_text_field_set_style(sp_text_field* field, int style);
int sp_text_field_set_font(sp_text_field* field, const char* font);  // does nothing
int sp_text_field_set_size(sp_text_field* field, int x, int y, int w, int h);
// Set or clear the selected bit; nothing is redrawn.
int sp_text_field_set_select(sp_text_field* field);
int sp_text_field_unset_select(sp_text_field* field);

// Focus: the field's page hands its digit keys (codes 1 to 10), the
// punctuation key (35), delete (32) and shift (34) to the field, which
// becomes the page's focus; the multi-tap state starts afresh. Nothing is
// redrawn. A field without a page takes no keys.
int sp_text_field_set_focus(sp_text_field* field);
// Gives the page back the handlers it had for those keys. A key that had
// none keeps the field's handler, which does nothing unless a text field
// is the focus.
int sp_text_field_unset_focus(sp_text_field* field);

// Key handlers (the event's obj is the page's focus).
int sp_text_field_add_char(sp_event* ev);
int sp_text_field_del_char(sp_event* ev);
int sp_text_field_shift_char(sp_event* ev);
// The multi-tap timer: the next key starts a new character.
int sp_text_field_waitkeytimeout(sp_event* ev);

// Draws the field when its page is on screen (marked visible in any case).
int sp_text_field_show(sp_text_field* field);
// Clears the visible bit; nothing is drawn.
int sp_text_field_hide(sp_text_field* field);
int sp_text_field_repaint(sp_text_field* field);
