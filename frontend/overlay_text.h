// The overlay text that the remote control can paste over playback: one
// line of 8-bit text drawn into a rectangle of the screen, and the
// rectangle cleared again. The caller holds the screen lock.
#pragma once

#include <cstddef>

// The text (at most `size` bytes, up to its first 0) is turned into 16-bit
// units and drawn into the rectangle: text colour 0xFFAAAA44 over
// 0xFF000000, at the size FontSize names (the size the front end gives
// the screen when FontSize is not set).
void draw_overlay_text(const char* text, size_t size, int x, int y, int w, int h);

// Sets every byte of every pixel of the rectangle, clipped to the screen,
// to 0.
void clear_overlay_rect(int x, int y, int w, int h);

// The text size of the overlay text.
int overlay_text_size();
