// The text rasteriser: layout, glyphs from the font engine, and the
// write-back of text boxes and ticker frames into the drawing buffer.
#include "sp_text.h"

#include "sp_draw.h"
#include "sp_image.h"
#include "sp_names.h"
#include "pk_private.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "fontengine.h"
#include "namedvalues.h"
#include "utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- geometry ---------------------------------------------------------------

using pk::rect;

// The part of a box (x, y, w, h) that lies on the screen, in box
// coordinates (columns 0 <= c < w, rows 0 <= r < h of the box). Empty when
// nothing of it is visible or the screen cannot be drawn on.
rect visible_part(int x, int y, int w, int h) {
  const rect v = pk::screen_surface().visible(x, y, w, h);
  if (v.empty()) return rect{};
  return rect{int((long long)v.x0 - x), int((long long)v.y0 - y), int((long long)v.x1 - x), int((long long)v.y1 - y)};
}

// Screens this rasteriser writes: 4 and 2 bytes a pixel.
bool depth_supported() {
  const int B = main_screen.bytes_per_pixel;
  if (B == 4 || B == 2) return true;
  std::fprintf(stderr, "Unknown bpp : %d\n", B);
  return false;
}

// ---- glyphs -----------------------------------------------------------------

// Draws a glyph's set bits through `put(column, row)`, the bitmap's top-left
// at (left, top) of a target whose rows 0 <= r < rows and columns
// 0 <= c < cols may be written, further narrowed to `clip`.
template <class Put>
void draw_glyph(const FS_BITMAP* g, int left, int top, const rect& clip, Put put) {
  if (g->bits == nullptr || g->bpl <= 0) return;
  const int width = std::min<int>(g->width, g->bpl * 8);
  const int i0 = std::max(0, clip.y0 - top), i1 = std::min<int>(g->height, clip.y1 - top);
  const int j0 = std::max(0, clip.x0 - left), j1 = std::min(width, clip.x1 - left);
  for (int i = i0; i < i1; ++i) {
    const FS_BYTE* row = g->bits + size_t(i) * size_t(g->bpl);
    for (int j = j0; j < j1; ++j) {
      if ((row[j >> 3] & (0x80 >> (j & 7))) != 0) put(left + j, top + i);
    }
  }
}

inline bool is_break(uint32_t code, bool cr_breaks) { return code == 10 || (cr_breaks && code == 13); }

// Lays out codes in lines of `line_h` rows within `w` columns: the glyph of
// each code goes to `place(glyph, pen, line)`; stops when the line number
// reaches max_lines. The caller holds the engine's run lock. Returns the
// number of lines used (at least 1 when anything was laid out).
template <class Place>
int lay_out(const uint32_t* codes, size_t n, int w, int max_lines, bool cr_breaks, Place place) {
  int line = 0, pen = 0;
  if (max_lines <= 0) return 0;
  for (size_t k = 0; k < n; ++k) {
    // Line breaks are taken before the glyph look-up: a font without a
    // glyph for them still breaks the line.
    if (is_break(codes[k], cr_breaks)) {
      if (++line >= max_lines) return line;
      pen = 0;
      continue;
    }
    FS_BITMAP* g = FSS_get_bitmap(codes[k]);
    if (g == nullptr) continue;
    int at = pen;
    pen += g->i_dx;
    if (pen > w) {
      if (++line >= max_lines) {
        FSS_free_char(g);
        return line;
      }
      at = 0;
      pen = g->i_dx;
    }
    place(g, at, line);
    FSS_free_char(g);
  }
  return line + 1;
}

// Sets the run's scale; false when the size cannot be drawn.
bool set_scale(int size_x, int size_y) {
  if (size_x <= 0 || size_y <= 0 || size_x > FS_MAX_PIXELS || size_y > FS_MAX_PIXELS) return false;
  return FSS_set_scale(FS_FIXED(size_x) << 16, 0, 0, FS_FIXED(size_y) << 16) == FS_SUCCESS;
}

// ---- write-back -------------------------------------------------------------

// Mode 1: ink from a mask over the visible part; background pixels show
// the background colour only where the screen is all zero. Every pixel is
// stored (its own value where nothing changes), so rows are plain selects.
template <class Px>
void write_rows(const pk::surface& sf, int x, int y, const rect& v, const uint8_t* ink, Px fg, Px bg, bool has_ink) {
  const size_t vw = size_t(v.w());
  // Byte addresses and memcpy: the framebuffer need not be aligned.
  uint8_t* row = sf.at(x + v.x0, y + v.y0);
  for (int r = v.y0; r < v.y1; ++r, row += sf.stride, ink += vw) {
    for (size_t c = 0; c < vw; ++c) {
      Px old;
      std::memcpy(&old, row + c * sizeof(Px), sizeof(Px));
      const Px keep = old == 0 ? bg : old;
      const Px now = (has_ink && ink[c] != 0) ? fg : keep;
      std::memcpy(row + c * sizeof(Px), &now, sizeof(Px));
    }
  }
}

void write_box(int x, int y, const rect& v, const std::vector<uint8_t>& ink, uint32_t color, uint32_t background) {
  const pk::surface sf = pk::screen_surface();
  const bool has_ink = color != background;
  const uint32_t fg = sf.pixel(color), bg = sf.pixel(background);
  if (sf.bpp == 4) {
    write_rows<uint32_t>(sf, x, y, v, ink.data(), fg, bg, has_ink);
  } else {
    write_rows<uint16_t>(sf, x, y, v, ink.data(), uint16_t(fg), uint16_t(bg), has_ink);
  }
}

// The screen under a box, kept while a ticker runs over it.
struct SavedBox {
  int x = 0, y = 0;
  rect v;  // box coordinates
  std::vector<uint8_t> px;

  // The visible part of the box in screen coordinates.
  rect on_screen() const { return v.moved(x, y); }
  void save(int bx, int by, const rect& vis) {
    x = bx;
    y = by;
    v = vis;
    const pk::surface sf = pk::screen_surface();
    const size_t row = size_t(v.w()) * size_t(sf.bpp);
    px.assign(row * size_t(v.h()), 0);
    sf.read(on_screen(), px.data(), row);
  }
  void restore() const {
    const pk::surface sf = pk::screen_surface();
    sf.write(on_screen(), px.data(), size_t(v.w()) * size_t(sf.bpp));
  }
  uint32_t at(int c, int r) const {
    const int B = main_screen.bytes_per_pixel;
    return pk::load(&px[(size_t(r - v.y0) * size_t(v.w()) + size_t(c - v.x0)) * size_t(B)], B);
  }
};

// A ticker frame: box pixel (c, r) shows strip pixel `src(c, r)` (32-bit
// colour): ink as it is, background as the saved screen where that was not
// empty, else as the background colour.
template <class Src>
void write_frame(const SavedBox& s, uint32_t background, Src src) {
  const pk::surface sf = pk::screen_surface();
  const uint32_t bg = sf.pixel(background);
  for (int r = s.v.y0; r < s.v.y1; ++r) {
    uint8_t* p = sf.at(s.x + s.v.x0, s.y + r);
    for (int c = s.v.x0; c < s.v.x1; ++c, p += sf.bpp) {
      uint32_t v = src(c, r);
      if (v != background) {
        sf.put(p, sf.pixel(v));
      } else {
        uint32_t saved = s.at(c, r);
        sf.put(p, saved != 0 ? saved : bg);
      }
    }
  }
}

// ---- tickers ----------------------------------------------------------------

bool ticker_should_stop() {
  return STATUS.is(FrontStatus::GotoMenu) || ShowMSG.is(nv::YesNo::YES) || TICKER_STATE.is(TickerState::StopTicker);
}

void ticker_stopped(const SavedBox& s) {
  std::printf("start clear screen ");
  std::fflush(stdout);
  s.restore();
  TICKER_PLAYING.set(nv::YesNo::NO);
}

// Lines of a ticker file: read up to a line feed (not kept) into a buffer of
// 4096 bytes; a longer line keeps its first 4095 bytes.
constexpr size_t kLineBuffer = 4096;

// False at the end of the file with nothing read.
bool read_line(FILE* f, std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    int ch = std::fgetc(f);
    if (ch == EOF) return any;
    any = true;
    if (ch == '\n') return true;
    if (line->size() < kLineBuffer - 1) line->push_back(char(ch));
  }
}

std::vector<uint32_t> decode_codes(const std::string& text) {
  std::vector<uint32_t> words(text.size() * 2 + 2);
  int n = UTF8to16_bounded(text.c_str(), words.data(), words.size());
  std::vector<uint32_t> codes;
  codes.reserve(size_t(n) / 2);
  for (int k = 1; k < n; k += 2) codes.push_back(words[size_t(k)]);
  return codes;
}

// A 32-bit strip filled with the background colour.
struct Strip {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  bool make(long long sw, long long sh, uint32_t background) {
    if (sw <= 0 || sh <= 0 || sw > INT_MAX || sh > INT_MAX || sw * sh > (1LL << 24)) return false;
    w = int(sw);
    h = int(sh);
    px.assign(size_t(sw) * size_t(sh), background);
    return true;
  }
};

// Sleeps up to `ms` in steps, false when the stop test fired meanwhile.
bool paced_wait(long ms) {
  for (long left = ms; left > 0; left -= 100) {
    if (ticker_should_stop()) return false;
    boxclock::sleep_ms(std::min(left, 100L));
  }
  return !ticker_should_stop();
}

// Opens the ticker's file, waiting until it can be opened; null when the
// stop test fires first.
FILE* open_ticker_file(const char* box_path) {
  const std::string path = box::path(box_path);
  for (;;) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) return f;
    if (!paced_wait(200)) return nullptr;
  }
}

// Draws one line of codes into a horizontal strip: glyphs side by side from
// column `x0`, baseline at 4/5 of the strip's height. Returns the width the
// glyphs take (sum of their advances). With `strip` null only measures.
long long horizontal_line(const std::vector<uint32_t>& codes, Strip* strip, int x0, uint32_t color) {
  long long pen = 0;
  const int h = strip != nullptr ? strip->h : 0;
  const int base = h * 4 / 5;
  rect clip;
  if (strip != nullptr) clip = rect{0, 0, strip->w, strip->h};
  for (uint32_t code : codes) {
    FS_BITMAP* g = FSS_get_bitmap(code);
    if (g == nullptr) continue;
    if (strip != nullptr) {
      int left = int(std::min<long long>(INT_MAX / 2, x0 + pen + g->lo_x));
      draw_glyph(g, left, base - g->hi_y, clip, [&](int c, int r) { strip->px[size_t(r) * size_t(strip->w) + size_t(c)] = color; });
    }
    pen += g->i_dx;
    FSS_free_char(g);
  }
  return pen;
}

// Mode 4 over one line; false when the stop test ended it.
bool run_horizontal(const std::vector<uint32_t>& codes, const SavedBox& saved, uint32_t color, uint32_t background,
                    int w, int h, int speed, bool trace) {
  Strip strip;
  long long text_w;
  {
    FSS_run_lock run;
    if (!set_scale(h, h)) return paced_wait(500);
    text_w = horizontal_line(codes, nullptr, 0, color);
    if (!strip.make(text_w + 2LL * w, h, background)) return paced_wait(500);
    horizontal_line(codes, &strip, w, color);
  }
  const long long step = 4LL * std::max(1, speed);
  for (long long offset = 0;; offset += step) {
    write_frame(saved, background, [&](int c, int r) {
      long long sc = offset + c;
      return sc < strip.w ? strip.px[size_t(r) * size_t(strip.w) + size_t(sc)] : background;
    });
    if (trace) {
      std::string status, msg;
      bool hs = nv::get(STATUS, &status), hm = nv::get(ShowMSG, &msg);
      std::printf("panelkit STATUS = %s\n", hs ? status.c_str() : "(null)");
      std::printf("panelkit ShowMSG = %s\n", hm ? msg.c_str() : "(null)");
    }
    if (ticker_should_stop()) return false;
    boxclock::sleep_ms(50);
    if (offset + step >= strip.w - w) return true;
  }
}

// Mode 2 over one line; false when the stop test ended it.
bool run_vertical(const std::vector<uint32_t>& codes, const SavedBox& saved, uint32_t color, uint32_t background,
                  int w, int h, int speed) {
  Strip strip;
  {
    FSS_run_lock run;
    if (!set_scale(h, h)) return paced_wait(500);
    int lines = lay_out(codes.data(), codes.size(), w, INT_MAX / 2, true, [](FS_BITMAP*, int, int) {});
    lines = std::max(lines, 1);
    if (!strip.make(w, (long long)(lines + 2) * h, background)) return paced_wait(500);
    const int base = h * 4 / 5;
    const rect clip{0, 0, strip.w, strip.h};
    lay_out(codes.data(), codes.size(), w, lines, true, [&](FS_BITMAP* g, int pen, int line) {
      draw_glyph(g, pen + g->lo_x, h + line * h + base - g->hi_y, clip,
                 [&](int c, int r) { strip.px[size_t(r) * size_t(strip.w) + size_t(c)] = color; });
    });
  }
  const long long end = (long long)(strip.h / h - 1) * h;
  const long long step = std::max(1, speed);
  bool passed = false;
  for (long long offset = 0;;) {
    write_frame(saved, background, [&](int c, int r) {
      long long sr = offset + r;
      return sr < strip.h ? strip.px[size_t(sr) * size_t(strip.w) + size_t(c)] : background;
    });
    if (ticker_should_stop()) return false;
    if (offset >= end) break;
    if (offset % step == 0) boxclock::sleep_ms(5);
    long long next = offset + step;
    if (next > end) {
      next = !passed && end - step > offset ? end - step : end;
      passed = true;
    }
    offset = next;
  }
  boxclock::sleep_ms(500);
  return true;
}

int file_ticker(const char* path, uint32_t color, uint32_t background, int x, int y, int w, int h, int speed,
                bool vertical) {
  if (path == nullptr || !pk::can_draw() || !depth_supported()) return 0;
  // The screen under the box as it was before the ticker: every frame lays
  // its background over this copy, and the stop puts it back.
  SavedBox saved;
  saved.save(x, y, visible_part(x, y, w, h));
  for (;;) {
    FILE* f = open_ticker_file(path);
    if (f == nullptr) {
      ticker_stopped(saved);
      return 0;
    }
    std::string line;
    bool go_on = true;
    bool any = false;
    while (go_on && read_line(f, &line)) {
      any = true;
      std::vector<uint32_t> codes = decode_codes(line);
      go_on = vertical ? run_vertical(codes, saved, color, background, w, h, speed)
                       : run_horizontal(codes, saved, color, background, w, h, speed, false);
    }
    std::fclose(f);
    if (!go_on) {
      ticker_stopped(saved);
      return 0;
    }
    if (!any && !paced_wait(200)) {
      ticker_stopped(saved);
      return 0;
    }
  }
}

// ---- box text ---------------------------------------------------------------

// Mode 1 on decoded codes.
void draw_box_text(const uint32_t* codes, size_t n, uint32_t color, uint32_t background, int x, int y, int w, int h,
                   int size_x, int size_y, bool cr_breaks) {
  if (!pk::can_draw() || w <= 0 || h <= 0) return;
  if (!depth_supported()) return;
  const rect v = visible_part(x, y, w, h);
  if (v.empty()) return;
  std::vector<uint8_t> ink(size_t(v.w()) * size_t(v.h()), 0);
  const int max_lines = size_y > 0 ? h / size_y : 0;
  if (max_lines > 0) {
    FSS_run_lock run;
    if (set_scale(size_x, size_y)) {
      const int base = size_y * 4 / 5;
      lay_out(codes, n, w, max_lines, cr_breaks, [&](FS_BITMAP* g, int pen, int line) {
        draw_glyph(g, pen + g->lo_x, line * size_y + base - g->hi_y, v,
                   [&](int c, int r) { ink[size_t(r - v.y0) * size_t(v.w()) + size_t(c - v.x0)] = 1; });
      });
    }
  }
  write_box(x, y, v, ink, color, background);
}

// Units of a 16-bit text up to its 0 unit; false when there is none within
// the first SP_TEXT_UNITS units.
bool text_units(const uint16_t* text, std::vector<uint32_t>* codes) {
  codes->clear();
  if (text == nullptr) return false;
  for (int k = 0; k < SP_TEXT_UNITS; ++k) {
    if (text[k] == 0) return true;
    codes->push_back(text[k]);
  }
  return false;
}

}  // namespace

int spFontDrawing(const uint16_t* text, uint32_t color, uint32_t background, int x, int y, int w, int h, int size_x,
                  int size_y, int speed, int mode) {
  switch (mode) {
    case SP_TEXT_BOX: {
      std::vector<uint32_t> codes;
      if (!text_units(text, &codes) || codes.empty()) return 0;
      draw_box_text(codes.data(), codes.size(), color, background, x, y, w, h, size_x, size_y, true);
      return 0;
    }
    case SP_TEXT_TICKER_VERTICAL:
    case SP_TEXT_TICKER_HORIZONTAL:
      if (w <= 0 || h <= 0) return 0;
      return file_ticker(reinterpret_cast<const char*>(text), color, background, x, y, w, h, speed,
                         mode == SP_TEXT_TICKER_VERTICAL);
    default: return 0;
  }
}

int pk::text_width(const uint16_t* text, int size_x, int size_y) {
  std::vector<uint32_t> codes;
  text_units(text, &codes);
  if (codes.empty()) return 0;
  FSS_run_lock run;
  if (!set_scale(size_x, size_y)) return 0;
  long long width = 0;
  for (uint32_t code : codes) {
    if (FS_BITMAP* g = FSS_get_bitmap(code)) {
      width += g->i_dx;
      FSS_free_char(g);
    }
  }
  return pk::sat(width);
}

int spFontBoxDrawing(const uint16_t* text, uint32_t color, const char* picture, int x, int y, int w, int h,
                     int size_x, int size_y) {
  std::vector<uint32_t> codes;
  if (!text_units(text, &codes) || codes.empty()) return 0;
  if (!pk::can_draw() || w <= 0 || h <= 0 || !depth_supported()) return 0;
  if ((long long)w * h > (1LL << 24)) return 0;
  std::vector<uint32_t> box(size_t(w) * size_t(h), 0);
  // The picture, blended onto the empty box.
  if (uint8_t* pic = sp_load_image(picture, w, h)) {
    for (size_t k = 0; k < box.size(); ++k) {
      const uint8_t* s = pic + k * 4;  // blue, green, red, alpha
      const uint32_t a = s[3];
      if (a == 0) continue;
      uint32_t b = (uint32_t(s[0]) * a) >> 8, g = (uint32_t(s[1]) * a) >> 8, r = (uint32_t(s[2]) * a) >> 8;
      box[k] = a << 24 | r << 16 | g << 8 | b;
    }
    std::free(pic);
  }
  const int max_lines = size_y > 0 ? h / size_y : 0;
  if (max_lines > 0) {
    FSS_run_lock run;
    if (set_scale(size_x, size_y)) {
      const int base = size_y * 4 / 5;
      const rect clip{0, 0, w, h};
      lay_out(codes.data(), codes.size(), w, max_lines, false, [&](FS_BITMAP* g, int pen, int line) {
        draw_glyph(g, pen + g->lo_x, line * size_y + base - g->hi_y, clip,
                   [&](int c, int r) { box[size_t(r) * size_t(w) + size_t(c)] = color; });
      });
    }
  }
  // The whole box onto the screen, no transparency.
  const pk::surface sf = pk::screen_surface();
  const rect v = visible_part(x, y, w, h);
  for (int r = v.y0; r < v.y1; ++r) {
    uint8_t* p = sf.at(x + v.x0, y + r);
    for (int c = v.x0; c < v.x1; ++c, p += sf.bpp) sf.put(p, sf.pixel(box[size_t(r) * size_t(w) + size_t(c)]));
  }
  return 0;
}

void set_pixel_bmp(uint8_t* buffer, int stride, int column, int row, uint32_t color) {
  if (main_screen.bytes_per_pixel != 4) {
    std::fprintf(stderr, "Unknown bpp : %d\n", main_screen.bytes_per_pixel);
    return;
  }
  if (buffer == nullptr) return;
  pk::store(buffer + (size_t(row) * size_t(stride) + size_t(column)) * 4, color, 4);
}

int UTF8to16_bounded(const char* text, uint32_t* output, size_t words) {
  if (text == nullptr || output == nullptr) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t left = std::strlen(text);
  size_t out = 0;
  while (left > 0 && out + 2 <= words) {
    utf8::Step step = utf8::decode(s, left);
    // A byte that starts no character of the 16-bit plane: a slot of its own.
    if (step.kind != utf8::Kind::Char) step = {utf8::Kind::Stray, utf8::kReplacement, 1};
    output[out++] = step.code >> 8;
    output[out++] = step.code;
    s += step.length;
    left -= step.length;
  }
  return int(out);
}

int UTF8to16(const char* text, uint32_t* output) { return UTF8to16_bounded(text, output, SIZE_MAX); }

int DrawFontToBitmapTEST(const char* text, uint32_t color, uint32_t background, int x, int y, int w, int h,
                         int size_x, int size_y) {
  if (text == nullptr || *text == '\0') return 0;
  std::vector<uint32_t> codes = decode_codes(text);
  draw_box_text(codes.data(), codes.size(), color, background, x, y, w, h, size_x, size_y, false);
  return 0;
}

int DrawFontToBitmapMoveLeftFileTEST(const char* text, uint32_t color, uint32_t background, int x, int y, int w,
                                     int h, int speed) {
  if (text == nullptr || w <= 0 || h <= 0 || !pk::can_draw() || !depth_supported()) return 0;
  std::vector<uint32_t> codes = decode_codes(text);
  std::printf("str_len = %d\n", int(codes.size() * 2));
  SavedBox saved;
  saved.save(x, y, visible_part(x, y, w, h));
  if (!run_horizontal(codes, saved, color, background, w, h, speed, true)) {
    ticker_stopped(saved);
    return 0;
  }
  std::printf("TICKER FINISH\n");
  return 0;
}

int sp_font_size_for_screen(int width, int height) {
  struct Known {
    int w, h, size;
  };
  static const Known kKnown[] = {{720, 480, 21},  {1280, 720, 42},  {1920, 1080, 60}, {1024, 768, 33},
                                 {1280, 768, 41}, {1280, 800, 41}, {1366, 768, 43},  {640, 480, 18}};
  for (const Known& k : kKnown) {
    if (k.w == width && k.h == height) return k.size;
  }
  return std::max(8, height / 17);
}

int sp_font_size() {
  std::string v;
  if (nv::get(FontSize, &v)) {
    if (std::optional<int> n = boxtext::leading_int(v.c_str())) return *n;
  }
  return sp_font_size_for_screen(main_screen.width, main_screen.height);
}
