/*
 * Turns character codes into a painted raster in two passes. The first pass fetches the glyphs and
 * adds up their advances to find the picture's size, limited to what a JPEG can hold; the second
 * sizes the raster and paints the glyphs that fit. Both layouts paint through paint_glyph, which
 * does the clipping, so they can place glyphs partly outside the raster. The engine's current
 * scale decides the glyph sizes, so it must be set before either layout runs.
 */
#include "strip_layout.h"

#include "strip_jpeg.h"

#include <algorithm>
#include <new>

namespace strips {

namespace {

// The glyphs of a line, fetched once and given back when the line is done.
class Glyphs {
 public:
  // Codes for which the engine returns no glyph are skipped, so the list can be shorter than codes
  // and its indexes need not match.
  explicit Glyphs(const std::vector<uint16_t>& codes) {
    list_.reserve(codes.size());
    for (uint16_t c : codes)
      if (FS_BITMAP* g = FSS_get_bitmap(c)) list_.push_back(g);
  }
  ~Glyphs() {
    for (FS_BITMAP* g : list_) FSS_free_char(g);
  }
  // A copy would free the same glyphs a second time.
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;
  const std::vector<FS_BITMAP*>& list() const { return list_; }

 private:
  std::vector<FS_BITMAP*> list_;
};

}  // namespace

bool Raster::reset(int w, int h, uint32_t fill) {
  // Zeroed first, so a failed allocation leaves an empty raster and not old sizes over missing
  // pixels.
  width = height = 0;
  try {
    pixels.assign(size_t(w) * size_t(h), fill);
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

void paint_glyph(Raster* r, const FS_BITMAP& g, int pen_x, int top, int row_min, int row_max, uint32_t colour) {
  if (g.bits == nullptr || g.bpl <= 0) return;
  row_min = std::max(row_min, 0);
  row_max = std::min(row_max, r->height);
  // These limits are glyph rows, not raster rows. A glyph 3 rows high with top -2 starts at its
  // row 2; when nothing is visible, last is not above first and the loop does not run.
  int first = std::max(0, row_min - top);
  int last = std::min(int(g.height), row_max - top);  // exclusive
  int x0 = pen_x + g.lo_x;
  for (int gy = first; gy < last; ++gy) {
    const FS_BYTE* src = g.bits + size_t(gy) * size_t(g.bpl);
    uint32_t* row = r->pixels.data() + size_t(top + gy) * size_t(r->width);
    for (int j = 0; j < g.bpl; ++j) {
      unsigned byte = src[j];
      if (byte == 0) continue;
      int bx = x0 + 8 * j;
      for (int k = 0; k < 8; ++k) {
        // The highest bit of a byte is its leftmost pixel.
        if (!(byte & (0x80u >> k))) continue;
        int x = bx + k;
        if (x >= 0 && x < r->width) row[x] = colour;
      }
    }
  }
}

bool draw_wide(const std::vector<uint16_t>& codes, const WideStrip& s, Raster* out, bool* cut) {
  *cut = false;
  // Declared before glyphs, so it is destroyed after them and still exists while they are freed.
  FSS_run_lock run;
  Glyphs glyphs(codes);
  // Both blank margins are counted from the start, so the limit test below includes the one on the
  // right.
  long width = 2L * s.lead;
  size_t used = 0;
  for (FS_BITMAP* g : glyphs.list()) {
    long next = width + g->i_dx;
    if (next > kJpegMaxDimension) {
      *cut = true;
      // The first glyph that does not fit ends the strip; a narrower one after it is not tried.
      break;
    }
    width = next;
    ++used;
  }
  if (width <= 0) width = 1;
  if (!out->reset(int(width), s.rows, s.bg)) return false;
  int pen = s.lead;
  for (size_t i = 0; i < used; ++i) {
    const FS_BITMAP& g = *glyphs.list()[i];
    paint_glyph(out, g, pen, s.ascent - g.hi_y, 0, s.rows, s.fg);
    pen += g.i_dx;
  }
  return true;
}

bool draw_tall(const std::vector<uint16_t>& codes, const TallStrip& s, Raster* out, int* lines_after_first,
               bool* cut) {
  *cut = false;
  FSS_run_lock run;
  Glyphs glyphs(codes);
  // Which text line each glyph is on.
  std::vector<int> line_of;
  line_of.reserve(glyphs.list().size());
  int line = 0;
  long running = 0;
  for (FS_BITMAP* g : glyphs.list()) {
    // A glyph that fills the width exactly stays on its line. The one that would pass it starts
    // the next line, with its own advance as the new running width.
    if (running + g->i_dx > s.width) {
      ++line;
      running = g->i_dx;
    } else {
      running += g->i_dx;
    }
    line_of.push_back(line);
  }
  int lines = line;
  // 2 margins and lines + 1 text lines must fit the JPEG's height.
  long max_lines = (kJpegMaxDimension - 2L * s.margin) / std::max(1, s.line_rows);
  // One text line is kept even when the margins alone use up the height; rows is then limited
  // below.
  if (max_lines < 1) max_lines = 1;
  // lines is the index of the last line, one less than the count. With margin 100 and line_rows
  // 50, max_lines is 65300 / 50 = 1306, the last index is 1305 and rows come to 200 + 1306 * 50 =
  // 65500.
  if (lines + 1L > max_lines) {
    lines = int(max_lines - 1);
    *cut = true;
  }
  *lines_after_first = lines;
  long rows = 2L * s.margin + long(lines + 1) * s.line_rows;
  if (rows > kJpegMaxDimension) rows = kJpegMaxDimension;
  if (!out->reset(s.width, int(rows), s.bg)) return false;
  int baseline = 4 * s.line_rows / 5;
  int pen = 0;
  int current = 0;
  for (size_t i = 0; i < glyphs.list().size(); ++i) {
    if (line_of[i] > lines) break;
    if (line_of[i] != current) {
      current = line_of[i];
      pen = 0;
    }
    const FS_BITMAP& g = *glyphs.list()[i];
    int line_top = s.margin + current * s.line_rows;
    // The row limits are those of this text line, so a tall glyph cannot paint into its
    // neighbours.
    paint_glyph(out, g, pen, line_top + baseline - g.hi_y, line_top, line_top + s.line_rows, s.fg);
    pen += g.i_dx;
  }
  return true;
}

// Integer division rounds down: 80 rows in rotate mode at 1280 x 720 give 4400 / 100 = 44. The
// results for 90 and 110 are rows, not percentages. Heights between the listed ones, such as 75,
// take the general 63 percent.
int wide_ascent(int rows, bool rotate, unsigned xres, unsigned yres) {
  int h = rows;
  if (!rotate || h < 50 || h > 150) return 63 * h / 100;
  switch (h) {
    case 50: case 70: case 100: case 120: case 130: case 140: case 150: return 69 * h / 100;
    case 60: case 80:
      if (xres == 1280 && yres == 720) return 55 * h / 100;
      if (xres == 1024 && yres == 768) return 52 * h / 100;
      return 48 * h / 100;
    case 90: return (xres == 720 && yres == 480) || (xres == 1920 && yres == 1080) ? 45 : 56;
    case 110: return xres == 1920 && yres == 1080 ? 55 : 69;
    default: return 63 * h / 100;
  }
}

}  // namespace strips
