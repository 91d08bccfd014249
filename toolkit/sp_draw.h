// Drawing primitives: they write into main_screen's drawing buffer with no
// blending and no blit (the caller copies the changed area to the screen).
// Colours are 0xAARRGGBB words: stored unchanged on a 32-bit screen,
// converted to RGB565 on a 16-bit one. End points are inclusive; pixels
// outside the screen are not drawn.
#pragma once

#include "sp_types.h"

int spDrawLine(int x0, int y0, int x1, int y1, uint32_t color);
int spDrawBox(int x0, int y0, int x1, int y1, uint32_t color);
int spDrawRect(int x0, int y0, int x1, int y1, uint32_t color);

// Draws 8-bit text inside a box (alignment 0..8: a 3 x 3 grid, column =
// alignment % 3, row = alignment / 3). 0 when drawn, -1 when no size fits or
// the text cannot be rendered.
int sp_draw_string(const char* text, int size, uint32_t color, uint32_t background, int x, int y, int box_w,
                   int box_h, int alignment);

// The pixel value a colour word has on this screen.
uint32_t sp_color_to_pixel(uint32_t color);
