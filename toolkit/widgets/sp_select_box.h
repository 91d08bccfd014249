// The select box: one item of a circular list of 16-bit texts shown between
// a left and a right arrow. While it is its page's focus the Left and Right
// keys step through the items, wrapping round, and `onchange` tells the
// owner the new item's index. showdeck reads `text` and `item_count` and
// writes `onchange` directly, so these fields are part of the interface.
#pragma once

#include "sp_types.h"

#include <cstddef>

constexpr int32_t SP_TYPE_SELECT_BOX = 39;

struct sp_select_item {
  int32_t index;         // position in the list, 0 for the first item added
  uint16_t text[128];    // 16-bit units ended by a 0 unit
  sp_select_item* prev;  // the first item's prev is the last item
  sp_select_item* next;  // the last item's next is the first item
};

struct sp_select_box;
using sp_select_change = int (*)(sp_select_box* box, int index);

struct sp_select_box : sp_obj {
  uint16_t text[128];        // copy of the current item's text, for the owner to read
  int32_t font_size;         // kept; drawing uses FontSize
  sp_select_item* head;      // first item
  sp_select_item* tail;      // last item
  sp_select_item* current;   // the item shown
  int32_t item_count;
  uint32_t fg_color;         // text and arrows, normal
  uint32_t bg_color;         // 0 = none
  uint32_t fg_color_focus;   // focused
  uint32_t bg_color_focus;
  sp_select_change onchange; // called after Left or Right with the new index; null = none
};
SP_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(sp_select_box, text) == sizeof(sp_obj), "the text follows sp_obj");
static_assert(sizeof(((sp_select_box*)nullptr)->text) == 256, "a select box text is 256 bytes");
static_assert(offsetof(sp_select_box, item_count) == offsetof(sp_select_box, current) + sizeof(void*),
              "item_count follows the current item");
static_assert(offsetof(sp_select_box, onchange) ==
                  (offsetof(sp_select_box, bg_color_focus) + 4 + alignof(sp_select_change) - 1) /
                      alignof(sp_select_change) * alignof(sp_select_change),
              "onchange follows the colours");
SP_LAYOUT_CHECKS_END

// A new, empty box inside `parent` (or without one: page -1). Creation
// values: flags 16, colours 0xFFAAAAAA on 0xFF000000 in both states,
// font_size 16. nullptr when memory runs out.
sp_select_box* sp_select_box_new(sp_container* parent, int x, int y, int w, int h);

// Appends an item (its text as the label's: up to 127 units and a 0 unit);
// the first item becomes the current one. -1 when memory runs out (the list
// is unchanged).
int sp_select_box_add_item(sp_select_box* box, const uint16_t* text);
// Appends the text when index is item_count or more, else renames the item
// at that index (the box's text is not touched). -1 for a negative index.
int sp_select_box_add_items(sp_select_box* box, const uint16_t* text, int index);
// Releases every item; text keeps its last value.
int sp_select_box_free_items(sp_select_box* box);
// The current item's index; -1 when not a select box or empty.
int sp_select_box_get_pos(sp_select_box* box);
// Makes item `index` current and copies its text. -1 (nothing changes) when
// the box has fewer than 2 items or the index is outside 0 to item_count - 1.
// No redraw, no callback.
int sp_select_box_set_pos(sp_select_box* box, int index);
// Makes the first item holding exactly `text` current. -1 (nothing changes)
// when the box has fewer than 2 items or no item matches.
int sp_select_box_set_text(sp_select_box* box, const uint16_t* text);
int sp_select_box_set_fg_color(sp_select_box* box, uint32_t normal, uint32_t focused);
int sp_select_box_set_bg_color(sp_select_box* box, uint32_t normal, uint32_t focused);
int sp_select_box_set_font_size(sp_select_box* box, int size);
int sp_select_box_set_font(sp_select_box* box, const char* font);  // does nothing

// Focus: the page hands its Left (21) and Right (22) keys to the box, which
// becomes the page's focus; unfocus gives them back. Nothing is redrawn. A
// box without a page takes no keys.
int sp_select_box_set_focus(sp_select_box* box);
int sp_select_box_unset_focus(sp_select_box* box);
int sp_select_box_key_left(sp_event* ev);
int sp_select_box_key_right(sp_event* ev);

// Draws the box when its page is on screen (marked visible in any case);
// a box under 1 pixel high draws nothing.
int sp_select_box_show(sp_select_box* box);
// Clears the visible bit; nothing is drawn.
int sp_select_box_hide(sp_select_box* box);
int sp_select_box_repaint(sp_select_box* box);
