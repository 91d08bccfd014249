// The image compositor: decoded pictures (4 bytes a pixel, B, G, R, A in
// memory) blended into the drawing buffer, at once or with a transition.
#pragma once

#include "sp_types.h"

// -1 for a null buffer, nothing of it on screen, or an unknown colour mode.
int sp_draw_image_buff(const uint8_t* buffer, int x, int y, int w, int h, int transition);
// Decoded and scaled to w x h (caller frees with free()); nullptr on failure.
uint8_t* sp_load_image(const char* path, int w, int h);
uint8_t* sp_load_image_transparent(const char* path, int w, int h, int alpha);
int sp_draw_image(const char* path, int x, int y, int w, int h, int transition);
int sp_draw_image_transparent(const char* path, int x, int y, int w, int h, int transition, int alpha);
int sp_update_BGcolor(int x, int y, int w, int h, uint32_t color);
int sp_update_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh);
int sp_draw_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh);
int sp_set_alpha(int x, int y, int w, int h, int value);
