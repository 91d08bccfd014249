// The image compositor: pictures of the reader (4 bytes a pixel, blue,
// green, red, alpha in memory, rows w pixels apart) blended into the
// drawing buffer, at once or with one of the transitions 0 to 8:
//   0 at once, 1 top down, 2 bottom up, 3 left to right, 4 right to left,
//   5 diagonal, 6 shutters, 7 blinds of seven bands, 8 inward spiral.
// Blend rule: for source alpha a, each colour channel becomes
// (screen x (256 - a) + source x a) >> 8 and the screen alpha the larger of
// the two; a = 0 leaves the pixel. A transition pauses 3 ms between steps
// (after every H / h-th step) and ends early, setting PHOTO_PLAYING to
// "NO", when STATUS is "gotoMenu" or ShowMSG is "YES".
#pragma once

#include "sp_types.h"

// -1 for a null buffer, nothing of it on screen, or a colour mode other
// than ARGB8888 and RGB565; else 0 (a transition of 9 or more, or below 0,
// draws nothing). On RGB565 screens a saved copy of the screen
// (sp_pixels_alloc) is copied and a picture blended and stored converted,
// both at once.
int sp_draw_image_buff(const uint8_t* buffer, int x, int y, int w, int h, int transition);
// The picture decoded and scaled to w x h, 4 bytes a pixel (the caller
// frees it with free()); alpha 255 (or `alpha`) for pictures without an
// alpha channel. nullptr, with a line, on failure or for a side under 1.
uint8_t* sp_load_image(const char* path, int w, int h);
uint8_t* sp_load_image_transparent(const char* path, int w, int h, int alpha);
// Loads and draws the picture (nothing when (x, y) is off the screen).
// Transition 255 draws it half transparent at once; above 255, t - 255.
int sp_draw_image(const char* path, int x, int y, int w, int h, int transition);
// The same with the alpha byte given (0 means 128).
int sp_draw_image_transparent(const char* path, int x, int y, int w, int h, int transition, int alpha);
// Blends the colour over the rectangle (clipped to the screen); ARGB8888
// only. -1 when the screen has no size.
int sp_update_BGcolor(int x, int y, int w, int h, uint32_t color);
// The picture loaded at w x h and taken as a full-screen picture: its
// pixels inside the rectangle rx, ry, rw, rh blended onto the screen
// (ARGB8888 only).
int sp_update_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh);
// The same picture: ARGB8888 blends everything outside the rectangle (the
// zone keeps what it shows); RGB565 puts it over the whole screen.
int sp_draw_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh);
// Fills the screen's alpha plane (which nothing allocates).
int sp_set_alpha(int x, int y, int w, int h, int value);
