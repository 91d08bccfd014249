// Pages and containers: the object tree, the pages' key tables and the
// drawing of a container's background and border.
#pragma once

#include "sp_types.h"

// A new page, registered in main_screen's page table: its index, or -1 when
// memory runs out or the table (32 pages) is full.
int sp_page_new();
// Initialises a zeroed page record and registers it: its index, or -1 when
// the table is full (the page is then not registered).
int sp_page_init(sp_page* page);
// Key handler of a code 0 to 255 (null clears it); -1 for any other code.
int sp_page_set_key_handler(sp_page* page, int code, sp_handler handler);
int sp_page_set_default_key_handler(sp_page* page, sp_handler handler);
// Blanks the drawing buffer and the framebuffer; nothing is redrawn.
int sp_page_clean();

// A new container inside `parent` (or without one); nullptr when memory runs out.
sp_container* sp_container_new(sp_container* parent, int x, int y, int w, int h);
int sp_container_add_obj(sp_container* c, sp_obj* obj);
// Unlinks and releases a child; -1 when it is not a child of c.
int sp_container_del_obj(sp_container* c, sp_obj* obj);
// Releases every child (through its free slot) and the container.
int sp_container_free(sp_container* c);
int sp_container_set_border(sp_container* c, int width);
int sp_container_set_bg_color(sp_container* c, uint32_t color);
int sp_container_set_bg_image(sp_container* c, const char* path);
int sp_container_hide_self(sp_container* c);
int sp_container_hide(sp_container* c);
int sp_container_set_focus(sp_container* c);
int sp_container_unset_focus(sp_container* c);
int sp_container_show_self(sp_container* c);
int sp_container_show(sp_container* c);
int sp_container_repaint(sp_container* c);
// Walks the tree: leaves first, a container only when none of its children
// took the walk (see container.cpp). The sum of the results.
int sp_container_scan(sp_container* c, sp_handler fn, uintptr_t data);
