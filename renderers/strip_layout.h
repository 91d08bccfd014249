// Drawing a line of text into a strip: the raster of 0xAARRGGBB words, the
// glyphs of the font engine painted into it (clipped to the raster), and the
// two layouts, widestrip's one long line and tallstrip's wrapped column.
// The caller has started the font engine and set the scale.
#pragma once

#include "fontengine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace strips {

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // rows top to bottom, `width` words each

  // Sizes the raster and fills it; false when the memory is not there.
  bool reset(int w, int h, uint32_t fill);
};

// Paints a glyph with its pen at column `pen_x`: glyph row g lands on
// raster row `top` + g, set bits in `colour`. Only rows from `row_min` up to
// (not including) `row_max` and columns inside the raster are painted.
void paint_glyph(Raster* r, const FS_BITMAP& g, int pen_x, int top, int row_min, int row_max, uint32_t colour);

// widestrip's strip: `lead` blank columns, the characters one after the
// other from there (their advances), `lead` blank columns; `rows` rows with
// the baseline at row `ascent`. A strip wider than the JPEG limit ends with
// the last character that fits (and *cut is set). False when the raster
// cannot be made.
struct WideStrip {
  int lead = 0;
  int rows = 0;
  int ascent = 0;
  uint32_t fg = 0, bg = 0;
};
bool draw_wide(const std::vector<uint16_t>& codes, const WideStrip& s, Raster* out, bool* cut);

// tallstrip's strip: the characters wrapped into text lines no wider than
// `width` (a character whose advance would pass it starts a new line),
// `margin` blank rows above and below the lines, each line `line_rows`
// rows with its baseline 4/5 down. Lines past the JPEG limit are left out
// (and *cut is set). *lines_after_first gets the count of new lines.
struct TallStrip {
  int width = 0;
  int margin = 0;
  int line_rows = 0;
  uint32_t fg = 0, bg = 0;
};
bool draw_tall(const std::vector<uint16_t>& codes, const TallStrip& s, Raster* out, int* lines_after_first,
               bool* cut);

// widestrip's baseline row for a strip `rows` high, in rotate mode or not,
// on a screen of xres by yres.
int wide_ascent(int rows, bool rotate, unsigned xres, unsigned yres);

}  // namespace strips
