// The text rasteriser: 16-bit texts laid out in a box with line wrapping,
// each glyph from the font engine (libfont, platform/fontengine.h), and the
// box written into the drawing buffer so that its background colour shows
// only where the screen is empty (all-zero pixels): the text lies over
// whatever else was there. Every widget and zone draws its text here.
//
// Sizes are pixels: the line height is size_y and the baseline lies
// size_y * 4 / 5 below the line's top. The program sets up the font engine
// (fonts, font, character map, weight) before any text is drawn; each text
// run here sets the scale again and holds the engine's run lock while it
// takes its glyphs, so threads drawing at different sizes at once do not get
// each other's scale.
//
// Glyph rows that reach above a line (tall accented capitals and CJK glyphs
// on the first line) or out of the box are clipped, and so is a box reaching
// off the screen. The screen may have 4 or 2 bytes a pixel (colours are
// converted as spDrawBox converts them).
#pragma once

#include "sp_types.h"

#include <cstddef>
#include <cstdint>

// spFontDrawing modes.
enum : int {
  SP_TEXT_BOX = 1,                // wrapped text in the box
  SP_TEXT_TICKER_VERTICAL = 2,    // the lines of a text file scrolled upwards through the box
  SP_TEXT_TICKER_HORIZONTAL = 4,  // the lines of a text file scrolled leftwards through the box
};

// A text is at most this many units, its 0 unit included.
constexpr int SP_TEXT_UNITS = 128;

// Mode 1: draws `text` (16-bit units ended by a 0 unit within the first 128)
// in the box (x, y, w, h) at size_x by size_y pixels. Carriage return and
// line feed (units 13 and 10) start a new line; a glyph whose advance would
// take the pen past w moves to the next line; lines that do not fit in h are
// dropped. Background 0 writes no background at all. A size of 0 (or less)
// draws no lines.
// Modes 2 and 4: `text` is the box path of a UTF-8 text file (a char text
// passed through this pointer), drawn at size h; the ticker runs until
// STATUS is "gotoMenu", ShowMSG is "YES" or TICKER_STATE is "STOP_TICKER",
// then puts the screen back, sets TICKER_PLAYING to "NO" and returns.
// `speed` is the ticker's step. Other modes do nothing. Returns 0.
int spFontDrawing(const uint16_t* text, uint32_t color, uint32_t background, int x, int y, int w, int h, int size_x,
                  int size_y, int speed, int mode);

// Wrapped text over a picture (line feed is the only line break): the
// picture (any path sp_load_image takes) is loaded at w x h and blended
// onto an empty box, the text drawn over it, and the box copied onto the
// screen whole. A picture that cannot be loaded leaves the box black and
// clear. Returns 0.
int spFontBoxDrawing(const uint16_t* text, uint32_t color, const char* picture, int x, int y, int w, int h,
                     int size_x, int size_y);

// Writes the colour's blue, green, red and alpha bytes at (row x stride +
// column) x 4 of a 4-byte-a-pixel buffer when the screen has 4 bytes a
// pixel; on any other screen prints "Unknown bpp : %d\n" and writes nothing.
void set_pixel_bmp(uint8_t* buffer, int stride, int column, int row, uint32_t color);

// Decodes zero-terminated UTF-8. Each character takes a slot of two words:
// its code shifted right by 8, then the code. One-, two- and three-byte forms
// are decoded; any other byte (a stray continuation byte, the lead of a
// four-byte form, a lead whose continuation bytes are missing) takes a slot
// of its own holding U+FFFD. Returns the number of words written (2 a slot);
// a null or empty text gives 0. `output` must have room for two words per
// byte of text.
int UTF8to16(const char* text, uint32_t* output);
// The same, writing at most `words` words (whole slots only).
int UTF8to16_bounded(const char* text, uint32_t* output, size_t words);

// Mode 1 for a UTF-8 text, line feed as the only line break. Returns 0.
int DrawFontToBitmapTEST(const char* text, uint32_t color, uint32_t background, int x, int y, int w, int h,
                         int size_x, int size_y);

// The horizontal ticker run once over a UTF-8 text instead of a file's
// lines, with the ticker's stop test; prints "TICKER FINISH" when the text
// has passed. Returns 0.
int DrawFontToBitmapMoveLeftFileTEST(const char* text, uint32_t color, uint32_t background, int x, int y, int w,
                                     int h, int speed);

// The text size widgets and zones draw at: the named value FontSize
// (decimal), or, when it is unset or holds no number, the size the front end
// gives the screen's resolution (sp_font_size_for_screen).
int sp_font_size();
// 21 for 720 x 480, 42 for 1280 x 720, 60 for 1920 x 1080, 33 for 1024 x 768,
// 41 for 1280 x 768 and 1280 x 800, 43 for 1366 x 768, 18 for 640 x 480;
// other screens about one seventeenth of their height (at least 8).
int sp_font_size_for_screen(int width, int height);
