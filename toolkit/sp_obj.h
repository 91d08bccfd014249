// Operations on the common object record that every page, container and
// widget begins with. All return 0 unless stated.
#pragma once

#include "sp_types.h"

int sp_obj_noop(sp_obj* obj);
int sp_obj_hide(sp_obj* obj);             // clears the visible bit
int sp_obj_set_focus(sp_obj* obj);        // the set_focus slot's result (0 without one)
int sp_obj_unset_focus(sp_obj* obj);
int sp_obj_set_flag(sp_obj* obj, uint32_t bits);
int sp_obj_unset_flag(sp_obj* obj, uint32_t bits);
int sp_obj_get_status(sp_obj* obj);       // the status word
int sp_obj_set_status(sp_obj* obj, uint32_t value);  // returns value
int sp_obj_set_alpha(sp_obj* obj, uint32_t value);   // alpha = value & 255
int sp_obj_set_handler(sp_obj* obj, sp_handler handler, uintptr_t data);
int sp_obj_set_border_colors(sp_obj* obj, uint32_t normal, uint32_t focused);
int sp_obj_set_default_border_color(sp_obj* obj);
// sides: SP_SIDE_TOP | SP_SIDE_BOTTOM | SP_SIDE_LEFT | SP_SIDE_RIGHT
int sp_obj_set_border_color(sp_obj* obj, uint32_t sides, uint32_t normal, uint32_t focused);

// Save the object's rectangle of the drawing buffer (clipped to the screen)
// into fg_backup / bg_backup; -2 when memory runs out. The background save
// does nothing when the background was supplied from outside.
int sp_obj_backup_fg(sp_obj* obj);
int sp_obj_backup_bg(sp_obj* obj);

// Makes `buffer` the object's background copy; the object never frees it.
int sp_obj_set_bg_buffer(sp_obj* obj, uint8_t* buffer);

// Releases the object's own copies and the record.
int sp_obj_free(sp_obj* obj);

// New geometry; the saved copies (sized for the old one) are dropped.
int sp_obj_set_size(sp_obj* obj, int x, int y, int w, int h);

// Copies the object's rectangle to the screen.
int sp_object_update(sp_obj* obj);

// show when visible, else hide.
int sp_obj_repaint(sp_obj* obj);

// Pixel buffers for the saved copies. A saved copy owned by an object is
// released only through these (sp_obj_free and sp_obj_set_size do it).
uint8_t* sp_pixels_alloc(size_t bytes);
void sp_pixels_free(uint8_t* buffer);
// Bytes of a buffer made by sp_pixels_alloc (0 for any other pointer).
size_t sp_pixels_size(const uint8_t* buffer);
