// The image button: one of four pictures chosen by its focus and selection
// (normal, focused, selected, focused and selected), drawn scaled to its
// rectangle over the screen it keeps beneath. Focus and selection do not
// redraw: the owner repaints the button after changing them.
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_IMAGE_BUTTON = 6;

struct sp_image_button : sp_obj {
  char image[256];               // box paths of the pictures; "" = none
  char image_focus[256];
  char image_select[256];
  char image_select_focus[256];
};
static_assert(sizeof(sp_image_button) == sizeof(sp_obj) + 4 * 256, "the paths follow sp_obj");

// A new button inside `parent` (or without one: page -1): the normal
// picture also stands for the selected state, the focused one for focused
// and selected. A null path leaves its pictures empty. nullptr when memory
// runs out.
sp_image_button* sp_image_button_new(sp_container* parent, int x, int y, int w, int h, const char* normal,
                                     const char* focused);
// The normal and focused pictures (null empties one); the selected ones
// stay. A path of 256 characters or more is refused with a line and leaves
// its picture as it was (-1).
int sp_image_button_set_image(sp_image_button* button, const char* normal, const char* focused);
int sp_image_button_set_focus(sp_image_button* button);
int sp_image_button_unset_focus(sp_image_button* button);
int sp_image_button_set_select(sp_image_button* button);
int sp_image_button_unset_select(sp_image_button* button);
// Draws the state's picture when the button's page is on screen (marked
// visible in any case); a state without a picture copies nothing to the
// screen.
int sp_image_button_show(sp_image_button* button);
// Clears the visible bit; the picture stays on the screen.
int sp_image_button_hide(sp_image_button* button);
int sp_image_button_repaint(sp_image_button* button);
int sp_image_button_set_size(sp_image_button* button, int x, int y, int w, int h);
