// The memo: a longer 16-bit text, wrapped at line feeds and at its width,
// over the message-box picture (the first readable of
// /kyx/images/MSGbgimage.png and /mnt/firmware/images/MSGbgimage.png). It
// keeps its own copy of its text, draws no background colour, and draws
// even when its page is not on screen: it is the body of the front end's
// message box.
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_MEMO = 5;  // the text button's id too

struct sp_memo : sp_obj {
  uint16_t* text;     // the memo's own copy, ended by a 0 unit; null = no text
  uint32_t fg_color;  // text colour
  uint32_t bg_color;  // kept; drawing does not use it
  int32_t font_size;  // kept; drawing uses FontSize
};

// A new memo inside `parent` (or without one: page -1). Creation values:
// flags 16, text colour 0xFFAAAAAA, bg_color 0xFF000000, font_size 16.
// nullptr when memory runs out.
sp_memo* sp_memo_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text);
// The same on a zeroed record.
int sp_memo_init(sp_container* parent, sp_memo* memo, int x, int y, int w, int h, const uint16_t* text);

// Replaces the memo's copy with one of `text` up to its 0 unit (at most 127
// units and the 0 unit); the caller's buffer may be reused at once. A null
// text leaves the memo without text. No redraw. -1 when memory runs out
// (the memo then has no text).
int sp_memo_set_text(sp_memo* memo, const uint16_t* text);
int sp_memo_set_fg_color(sp_memo* memo, uint32_t color);
int sp_memo_set_bg_color(sp_memo* memo, uint32_t color);
int sp_memo_set_font_size(sp_memo* memo, int size);  // a null memo is ignored
int sp_memo_set_font(sp_memo* memo, const char* font);  // does nothing
int sp_memo_set_border(sp_memo* memo, int width);
// All four sides.
int sp_memo_set_border_color(sp_memo* memo, uint32_t normal, uint32_t focused);
int sp_memo_set_size(sp_memo* memo, int x, int y, int w, int h);
// Set or clear the focused bit (focus makes the memo its page's focus); no
// redraw.
int sp_memo_set_focus(sp_memo* memo);
int sp_memo_unset_focus(sp_memo* memo);

// Draws the border rings, then the text over the message-box picture
// inside them, whichever page is on screen. Without a readable picture it
// prints "spMemo:laod MSGbgimage error " and draws no text.
int sp_memo_show(sp_memo* memo);
// Clears the visible bit; nothing is drawn.
int sp_memo_hide(sp_memo* memo);
int sp_memo_repaint(sp_memo* memo);
// Releases the text copy and the record.
int sp_memo_free(sp_memo* memo);
