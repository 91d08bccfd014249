// The text button: a framed rectangle with one 16-bit text whose colours
// follow its focus and selection (normal, focused, selected, focused and
// selected). It handles no keys itself: the page's handlers move the focus
// and act on OK. showdeck reads a button's text directly.
#pragma once

#include "sp_types.h"

#include <cstddef>

constexpr int32_t SP_TYPE_TEXT_BUTTON = 5;

struct sp_text_button : sp_obj {
  uint16_t text[128];        // 16-bit units ended by a 0 unit
  uint32_t fg_color;         // text, normal
  uint32_t bg_color;         // background, normal (0 = none)
  uint32_t fg_color_focus;   // focused
  uint32_t bg_color_focus;
  uint32_t fg_scolor;        // selected
  uint32_t bg_scolor;
  uint32_t fg_scolor_focus;  // focused and selected
  uint32_t bg_scolor_focus;
  int32_t font_size;         // kept; drawing uses FontSize
  int32_t style;             // kept
};
SP_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(sp_text_button, text) == sizeof(sp_obj), "the text follows sp_obj");
static_assert(sizeof(((sp_text_button*)nullptr)->text) == 256, "a button text is 256 bytes");
static_assert(sizeof(sp_text_button) == sizeof(sp_obj) + 256 + 10 * 4, "the button's own fields follow sp_obj");
SP_LAYOUT_CHECKS_END

// A new button inside `parent` (or without one: page -1). Creation values:
// flags 16 (keep the screen beneath), text colours 0xFFAAAAAA normal and
// focused, 0xFFFF0000 selected; every background 0xFF000000; font_size 16,
// style 4. nullptr when memory runs out.
sp_text_button* sp_text_button_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text);
// The same creation values on a zeroed record.
int sp_text_button_init(sp_container* parent, sp_text_button* button, int x, int y, int w, int h,
                        const uint16_t* text);

// As the label's: up to 127 units and a 0 unit; null empties. No redraw.
int sp_text_button_set_text(sp_text_button* button, const uint16_t* text);
int sp_text_button_set_fg_color(sp_text_button* button, uint32_t normal, uint32_t focused);
int sp_text_button_set_bg_color(sp_text_button* button, uint32_t normal, uint32_t focused);
int sp_text_button_set_bg_scolor(sp_text_button* button, uint32_t selected, uint32_t focused_selected);
int sp_text_button_set_border(sp_text_button* button, int width);
// All four sides.
int sp_text_button_set_border_color(sp_text_button* button, uint32_t normal, uint32_t focused);
int sp_text_button_set_font_size(sp_text_button* button, int size);  // a null button is ignored
int sp_text_button_set_style(sp_text_button* button, int style);
int sp_text_button_set_font(sp_text_button* button, const char* font);   // does nothing
int sp_text_button_set_sfont(sp_text_button* button, const char* font);  // does nothing
int sp_text_button_set_size(sp_text_button* button, int x, int y, int w, int h);

// Focus makes the button its page's focus and redraws it; unfocus redraws
// it and leaves the page's focus as it is. Selection redraws too.
int sp_text_button_set_focus(sp_text_button* button);
int sp_text_button_unset_focus(sp_text_button* button);
int sp_text_button_set_select(sp_text_button* button);
int sp_text_button_unset_select(sp_text_button* button);

// Draws the button when its page is on screen (it is marked visible in any
// case): its background colour or the saved screen beneath, its border
// rings and its text inside them.
int sp_text_button_show(sp_text_button* button);
// Clears the visible bit; on the page on screen the saved screen beneath is
// put back.
int sp_text_button_hide(sp_text_button* button);
int sp_text_button_repaint(sp_text_button* button);
