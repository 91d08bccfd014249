// The image label: one picture file drawn scaled to its rectangle. With
// flag 64 it keeps what it drew and draws later shows from that copy, so
// the file is decoded once.
#pragma once

#include "sp_types.h"

constexpr int32_t SP_TYPE_IMAGE_LABEL = 4;

struct sp_image_label : sp_obj {
  char image[256];  // the picture's box path; "" = nothing to draw
};
static_assert(sizeof(sp_image_label) == sizeof(sp_obj) + 256, "the path follows sp_obj");

// A new label inside `parent` (or without one: page -1) showing `path`.
// nullptr when memory runs out.
sp_image_label* sp_image_label_new(sp_container* parent, int x, int y, int w, int h, const char* path);
// A new picture: the kept copy (flag 64) is stale and the next show decodes
// the file again. The same path keeps the copy; null empties the path. A
// path of 256 characters or more is refused with a line (-1, nothing
// changes).
int sp_image_label_set_image(sp_image_label* label, const char* path);
// Draws the picture when the label's page is on screen and it has one
// (marked visible in any case).
int sp_image_label_show(sp_image_label* label);
// Clears the visible bit; the picture stays on the screen.
int sp_image_label_hide(sp_image_label* label);
int sp_image_label_repaint(sp_image_label* label);
