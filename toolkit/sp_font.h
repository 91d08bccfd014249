// Font access for 8-bit text: glyph and string sizes, and strings rendered
// into pixel buffers (width x height pixels at 1, 2 or 4 bytes a pixel).
#pragma once

#include "sp_types.h"

int sp_open_font();
int sp_close_font();
// 0, or -1 when the glyph cannot be measured.
int sp_get_char_size(int code, int size, int* width, int* height);
int sp_get_string_size(const char* text, int size, int* width, int* height);
// The rendered string (caller frees with free()), or nullptr.
uint8_t* sp_get_string_buffer(const char* text, int size, uint32_t foreground, uint32_t background,
                              int bytes_per_pixel, int* width, int* height);
