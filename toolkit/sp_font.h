// Font access for 8-bit text: glyph and string sizes, and strings rendered
// into pixel buffers (width x height pixels at 1, 2 or 4 bytes a pixel).
// The glyphs come from the media processor's graphics engine with the font
// /kyx/SDK/Vera.ttf; codes 32 to 126 are drawn as themselves, every other
// code as "?". sp_system_init opens the font, sp_system_close closes it.
//
// A missing font file is only reported ("Error open /kyx/SDK/Vera.ttf"):
// every size query then fails with -1 and no string is rendered. A graphics
// engine that cannot be set up ends the process with status 1.
#pragma once

#include "sp_types.h"

// Prints "open font *****************" and opens the engine and the font.
int sp_open_font();
int sp_close_font();
// 0, or -1 when the glyph cannot be measured.
int sp_get_char_size(int code, int size, int* width, int* height);
// Width = the glyphs' widths added up, height = the tallest glyph; an empty
// text is 0 x 0. 0 or -1.
int sp_get_string_size(const char* text, int size, int* width, int* height);
// The rendered string (caller frees with free()), or nullptr: glyphs side by
// side from the left, each pixel the foreground value (glyph bit set) or the
// background value, as 32-bit words (4 bytes a pixel), RGB565 words (2) or
// the colour's low byte (1).
uint8_t* sp_get_string_buffer(const char* text, int size, uint32_t foreground, uint32_t background,
                              int bytes_per_pixel, int* width, int* height);

// The graphics-engine back end under the calls above. The path given to
// sp_open_font_em862x is not used (the font is always /kyx/SDK/Vera.ttf);
// opening again closes what was open first.
int sp_open_font_em862x(const char* path);
void sp_close_font_em862x();
int sp_get_char_size_em862x(int code, int size, int* width, int* height);
int sp_get_string_size_em862x(const char* text, int size, int* width, int* height);
uint8_t* sp_get_string_buffer_em862x(const char* text, int size, uint32_t foreground, uint32_t background,
                                     int bytes_per_pixel, int* width, int* height);
