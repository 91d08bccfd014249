// The button list: a container that stacks a fixed number of text buttons
// in its rectangle and moves a highlight over them with the Up and Down
// keys. OK reports the highlighted entry to the select handler; the focus,
// up and down handlers report moves, and the up and down handlers also hear
// (with -1 or button_count) when the highlight would leave the list, so an
// owner can scroll its own data through it. Entries with an empty text are
// hidden and skipped.
#pragma once

#include "sp_types.h"
#include "sp_text_button.h"

constexpr int SP_BUTTON_LIST_PAD = 3;  // pixels around the buttons; 6 between two besides the gap

struct sp_button_list;
using sp_button_list_handler = int (*)(sp_button_list* list, int index);

struct sp_button_list : sp_container {
  int32_t gap;                          // space between two buttons besides the fixed 6
  int32_t button_count;                 // fixed at creation
  sp_text_button** buttons;             // the entries, index 0 at the top
  uint32_t* values;                     // one word per entry for the owner
  int32_t focus_index;                  // the highlighted entry
  sp_button_list_handler focus_handler;   // after the highlight moved
  sp_button_list_handler select_handler;  // on OK
  sp_button_list_handler up_handler;      // after a move up; -1 when nothing is above
  sp_button_list_handler down_handler;    // after a move down; button_count when nothing is below
};

// A list of n buttons (none for n below 1) with `gap` pixels between two,
// inside `parent` (or without one: page -1). Each button is (w - 6) rounded
// down to even wide and (h - 6n - (n - 1) gap) / n high, with white text,
// no background and an orange one when highlighted; all start hidden with
// empty texts. nullptr when memory runs out.
sp_button_list* sp_button_list_new(sp_container* parent, int x, int y, int w, int h, int n, int gap);

// The setters taking an index give -1 for one outside 0 to button_count - 1.
// A text shows its entry; a null or empty one hides it.
int sp_button_list_set_text(sp_button_list* list, int index, const uint16_t* text);
int sp_button_list_set_value(sp_button_list* list, int index, uint32_t value);
int sp_button_list_set_focus_handler(sp_button_list* list, sp_button_list_handler handler);
int sp_button_list_set_select_handler(sp_button_list* list, sp_button_list_handler handler);
int sp_button_list_set_up_handler(sp_button_list* list, sp_button_list_handler handler);
int sp_button_list_set_down_handler(sp_button_list* list, sp_button_list_handler handler);
// The matching text-button setter on every entry.
int sp_button_list_set_item_fg_color(sp_button_list* list, uint32_t normal, uint32_t focused);
int sp_button_list_set_item_bg_color(sp_button_list* list, uint32_t normal, uint32_t focused);
int sp_button_list_set_item_border_color(sp_button_list* list, uint32_t normal, uint32_t focused);
int sp_button_list_set_item_border(sp_button_list* list, int width);
int sp_button_list_set_item_font(sp_button_list* list, const char* font, const char* sfont);
// New rectangle for the list; every entry moves to its place in it.
int sp_button_list_set_size(sp_button_list* list, int x, int y, int w, int h);
// Moves the highlight (sp_button_list_move_to_target).
int sp_button_list_set_item_focus(sp_button_list* list, int index);
// Unfocuses the highlighted entry and focuses the target (both redraw), and
// makes the list its page's focus again. -1 for an index outside the list.
int sp_button_list_move_to_target(sp_button_list* list, int index);

// Focus: the page hands its Up (19), Down (20) and OK (23) keys to the
// list, the highlighted entry takes the focus and the list becomes the
// page's focus. A list without a page prints an error line, takes no keys
// and gives -1.
int sp_button_list_set_focus(sp_button_list* list);
// Gives the page back its Up, Down and OK handlers, unfocuses the
// highlighted entry and empties the page's focus. The owner calls it: the
// list's unset_focus slot is empty.
int sp_button_list_unset_focus(sp_button_list* list);

// Key handlers: -1 when the event's obj is not a button list.
int sp_button_list_event_move_up(sp_event* ev);
int sp_button_list_event_move_down(sp_event* ev);
int sp_button_list_event_press_ok(sp_event* ev);

// Marks the list visible and repaints it as a container (its entries by
// their own visible bits).
int sp_button_list_show(sp_button_list* list);
// Clears the visible bit; nothing is drawn.
int sp_button_list_hide(sp_button_list* list);
int sp_button_list_repaint(sp_button_list* list);
// Releases the entries, the two arrays and the list.
int sp_button_list_free(sp_button_list* list);
