// The compositor's drawing: the blend rule, pictures drawn at once or with
// one of the nine transitions, colour boxes and full-screen backgrounds,
// onto a surface the caller gives. panelkit and panelimage draw through
// this one source; each gives its own screen, screen lock, pause and stop
// test.
//
// Pictures are the reader's buffers: w x h pixels of 4 bytes (blue, green,
// red, alpha), rows w pixels apart.
#pragma once

#include "surface.h"

#include <cstdint>

namespace pk {

// Colour modes of a screen record.
constexpr int COLOR_MODE_ARGB8888 = 1;
constexpr int COLOR_MODE_RGB565 = 3;

// What the caller lends the drawing.
struct compose_hooks {
  void* ctx = nullptr;
  void (*lock)(void* ctx) = nullptr;    // taken around each drawn step
  void (*unlock)(void* ctx) = nullptr;
  void (*pause)(void* ctx) = nullptr;   // the short pause between steps; null: none
  bool (*stop)(void* ctx) = nullptr;    // the stop test; true ends the drawing; null: none
};

// The blend rule: for source alpha a, blue, green and red become
// (screen x (256 - a) + source x a) >> 8 and the screen alpha the larger of
// the two; a = 0 leaves the pixel as it is.
void blend_row_8888(uint8_t* screen, const uint8_t* picture, int pixels);
// The same onto RGB565 pixels, each widened to 8-bit channels first and
// stored converted back.
void blend_row_565(uint8_t* screen, const uint8_t* picture, int pixels);

// Draws the picture at (x, y) onto an ARGB8888 surface with transition
// 0 to 8, every pixel by the blend rule; only pixels of the picture that
// fall on the surface are used. True when it ran to its end, false when the
// stop test ended it.
bool draw_transition(const surface& screen, const uint8_t* picture, int x, int y, int w, int h, int transition,
                     const compose_hooks& hooks);

// The whole of drawing a buffer at (x, y): -1 for a null buffer, nothing of
// it on the surface, or a colour mode other than ARGB8888 and RGB565; else
// 0. RGB565: a saved copy of the screen (2 bytes a pixel, `saved_copy`) is
// copied, a picture blended and stored converted, both at once. ARGB8888:
// transition 0 to 8 as above; any other number draws nothing. `stopped`
// (may be null) tells whether the stop test ended it.
int draw_buffer(const surface& screen, int color_mode, const uint8_t* buffer, int x, int y, int w, int h,
                int transition, bool saved_copy, const compose_hooks& hooks, bool* stopped = nullptr);

// Blends the colour word 0xAARRGGBB over the part of r on the surface.
void blend_color(const surface& screen, const rect& r, uint32_t color);

// A picture of `pixels` pixels taken as rows of the surface's width from its
// top left corner (a full-screen picture): blends its pixels inside r (or,
// with `outside`, everything but r) onto the surface; pixels past the end of
// the picture are not read. RGB565 surfaces get the picture stored
// converted.
void blend_screen_picture(const surface& screen, const uint8_t* picture, size_t pixels, const rect& r, bool outside);

// A picture decoded and scaled to w x h (4 bytes a pixel, to be freed with
// free()), with `alpha` for pictures without an alpha channel; nullptr,
// with the loaders' line, when it cannot be read, for a side under 1, or
// when memory runs out.
uint8_t* load_picture(const char* path, int w, int h, uint8_t alpha);

// The alpha plane of a screen of W x H pixels: W / 2 bytes a row, one byte
// for two neighbouring pixels. Sets w / 2 bytes from byte x / 2 of h rows
// from row y to `value`, inside the plane; nothing without a plane.
void fill_alpha_plane(uint8_t* plane, int W, int H, int x, int y, int w, int h, int value);

}  // namespace pk
