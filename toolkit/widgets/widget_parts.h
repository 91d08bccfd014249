// What the widgets share and nothing outside panelkit sees: bounded copies
// of their texts and paths, the fills, saved backgrounds, borders and text
// runs of their drawing, and the saving of a page's key handlers while a
// widget holds the keys.
#pragma once

#include "sp_types.h"
#include "pk_private.h"

#include <cstdint>

namespace pk {

// A widget text area: 128 16-bit units, the last one always 0.
constexpr int kTextUnits = 128;

// Copies `src` into a text area up to its first 0 unit, at most 127 units,
// and ends it with a 0 unit; the rest of the area is cleared. Only the
// caller's units up to its end are read. A null text empties the area.
void copy_text(uint16_t* area, const uint16_t* src);

// Units before the first 0 unit, counting at most `max` units.
int text_length(const uint16_t* text, int max = kTextUnits);

// True when both texts hold the same units up to their 0 unit (at most 128
// units compared).
bool same_text(const uint16_t* a, const uint16_t* b);

// Copies a path into a 256-byte area. A path of 256 characters or more does
// not fit: it is refused with a line naming `who`, the area is left as it
// is and the result is false. A null path empties the area.
bool copy_path(char* area, const char* path, const char* who);

// The pictures' paths are compared as texts.
bool same_path(const char* area, const char* path);

// True when the object's page is the page on screen.
bool on_screen(const sp_obj* obj);

// Fills the object's rectangle with a colour.
void fill_rect(const sp_obj* obj, uint32_t color);

// Draws the saved screen beneath the object back, when there is one.
void draw_saved_bg(const sp_obj* obj);

// A 16-bit text in the box (x, y, w, h), wrapped, at the widgets' size
// (FontSize, or the screen's size when it is unset).
void draw_text(const uint16_t* text, uint32_t fg, uint32_t bg, long long x, long long y, long long w, long long h);

// A 16-bit text made of 8-bit characters (at most 127).
void to_text(uint16_t* area, const char* chars);

// The key handlers a widget kind takes over from its page while it has the
// focus, and gives back when it loses it. Each kind keeps its own table.
struct key_backup {
  sp_handler keys[SP_KEY_COUNT];
};

// Saves the page's handler for `code` into the table and installs `own`.
// When the page already holds `own` for that code (the kind holds the key
// already) the saved entry is kept, so the page's own handler is never
// overwritten by the kind's.
void take_key(key_backup& saved, sp_page* page, int code, sp_handler own);

// Writes every saved entry back into the page's key table and empties it.
void give_keys_back(key_backup& saved, sp_page* page);

}  // namespace pk
