// widestrip's strip of a 200-character line at Hight 80 on a 1280-pixel
// band: the drawing (glyphs from the font engine, its cache warm, painted
// into the raster) against FreeType rendering the same glyphs alone
// (FT_Load_Char, mono) and painting them into a like raster; and the JPEG
// write of that strip against libjpeg compressing the same pixels, already
// as RGB rows, into a file in process (what cjpeg does).
#include "fontengine.h"
#include "strip_jpeg.h"
#include "strip_layout.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kBand = 1280;
constexpr int kHight = 80;

// Holds 201 codes. `sizeof base - 1` leaves out the terminating NUL, so the index wraps over the
// 70 visible characters: two full copies and the first 60 of a third make 200, then the blank.
std::vector<uint16_t> line_of_200() {
  const char base[] = "Morning news: rates up 0.25%, rain at noon, the 9:40 train runs late. ";
  std::vector<uint16_t> codes;
  for (size_t i = 0; codes.size() < 200; ++i) codes.push_back(uint16_t(base[i % (sizeof base - 1)]));
  codes.push_back(32);  // widestrip's blank after the line
  return codes;
}

// Both drawing benchmarks take their ascent and colours from here, so the two rasters are laid out
// alike.
strips::WideStrip layout() {
  strips::WideStrip s;
  s.lead = kBand;
  s.rows = kHight;
  s.ascent = strips::wide_ascent(kHight, false, 1280, 720);
  s.fg = 0xFFFFFFFFu;
  s.bg = 0xFF013367u;
  return s;
}

// The font engine's state is global, with no handle, so its lifetime is tied to this object: init
// must come first and the font must be added before it is selected by the same name.
struct Engine {
  Engine() {
    FSS_init(0x200000);
    FSS_add_font("DroidSans.ttf", kFont, nullptr, 0);
    FSS_set_font("DroidSans.ttf");
    FSS_set_cmap(3, 1);
    FSS_set_stroke_pct(1966);
    FSS_set_bold_pct(1968);
    FSS_set_flags(8192);
    // Sizes are 16.16 fixed point: 80 << 16 and, at four fifths, 64 << 16.
    // FreeTypeGlyphsIntoARaster asks for the same 80 by 64 pixels.
    FSS_set_scale(kHight << 16, 0, 0, (4 * kHight / 5) << 16);
  }
  ~Engine() { FSS_exit(); }
};

void WidestripDrawing(benchmark::State& state) {
  Engine engine;
  std::vector<uint16_t> codes = line_of_200();
  strips::Raster raster;
  bool cut;
  strips::draw_wide(codes, layout(), &raster, &cut);  // the cache warms
  for (auto _ : state) {
    strips::draw_wide(codes, layout(), &raster, &cut);
    benchmark::DoNotOptimize(raster.pixels.data());
  }
  // The trailing blank is drawn but not counted, here and in the FreeType benchmark, so the two
  // rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}

void FreeTypeGlyphsIntoARaster(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kFont, 0, &face);
  FT_Set_Pixel_Sizes(face, kHight, 4 * kHight / 5);
  std::vector<uint16_t> codes = line_of_200();
  strips::WideStrip s = layout();
  std::vector<uint32_t> raster;
  for (auto _ : state) {
    // The width first, as the strip needs it before it is drawn.
    long width = 2 * kBand;
    // Advances are in 26.6 fixed point, so `>> 6` gives whole pixels. A glyph that fails to load
    // adds no width here and does not move the pen below.
    for (uint16_t c : codes)
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) width += face->glyph->advance.x >> 6;
    raster.assign(size_t(width) * kHight, s.bg);
    long pen = kBand;
    for (uint16_t c : codes) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& b = face->glyph->bitmap;
      // `bitmap_top` counts upwards from the baseline while raster rows count downwards, hence the
      // subtraction.
      int top = s.ascent - face->glyph->bitmap_top;
      for (unsigned r = 0; r < b.rows; ++r) {
        int y = top + int(r);
        if (y < 0 || y >= kHight) continue;
        // Rows are stepped by pitch, not by width / 8, because bitmap rows may be padded.
        const unsigned char* src = b.buffer + long(r) * b.pitch;
        for (unsigned x = 0; x < b.width; ++x) {
          long px = pen + face->glyph->bitmap_left + long(x);
          // Mono bitmaps hold one bit per pixel, leftmost in the high bit: x = 10 tests src[1]
          // against 0x20. `bitmap_left` can be negative, so px is checked at both ends.
          if ((src[x / 8] & (0x80 >> (x % 8))) && px >= 0 && px < width) raster[size_t(y) * width + px] = s.fg;
        }
      }
      pen += face->glyph->advance.x >> 6;
    }
    benchmark::DoNotOptimize(raster.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 200);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// The strip drawn once, for the JPEG benchmarks.
struct Strip {
  strips::Raster raster;
  std::string path;
  Strip() {
    // The engine lives only for this constructor; the JPEG benchmarks need just the finished
    // pixels.
    Engine engine;
    bool cut;
    strips::draw_wide(line_of_200(), layout(), &raster, &cut);
    char tmpl[] = "/tmp/strip-bench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/strip.jpg";
  }
  // The file goes first, since rmdir removes only an empty directory.
  ~Strip() {
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
};

void WidestripJpegWrite(benchmark::State& state) {
  Strip s;
  for (auto _ : state)
    strips::write_jpeg(s.path, s.raster.pixels.data(), s.raster.width, kHight - 1, size_t(s.raster.width), false);
  // Counted as three bytes per pixel, as in LibjpegCompressRgb, though the raster holds 32-bit
  // pixels.
  state.SetBytesProcessed(int64_t(state.iterations()) * s.raster.width * (kHight - 1) * 3);
}

void LibjpegCompressRgb(benchmark::State& state) {
  Strip s;
  int w = s.raster.width, rows = kHight - 1;
  std::vector<unsigned char> rgb(size_t(w) * rows * 3);
  // Done before the timed loop, so the conversion costs the reference nothing. The top byte is
  // dropped: 0xFF013367 becomes 01 33 67.
  for (size_t i = 0; i < size_t(w) * rows; ++i) {
    uint32_t p = s.raster.pixels[i];
    rgb[3 * i] = (unsigned char)(p >> 16);
    rgb[3 * i + 1] = (unsigned char)(p >> 8);
    rgb[3 * i + 2] = (unsigned char)p;
  }
  for (auto _ : state) {
    FILE* f = std::fopen(s.path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager is set before jpeg_create_compress, which may already report through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(rows);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs `in_color_space` set beforehand, as the defaults are chosen from it.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances `next_scanline` itself, which ends the loop after 79 rows.
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = &rgb[size_t(c.next_scanline) * w * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes out the remaining data, so the file must stay open until after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * rows * 3);
}

BENCHMARK(WidestripDrawing)->Unit(benchmark::kMicrosecond);
BENCHMARK(FreeTypeGlyphsIntoARaster)->Unit(benchmark::kMicrosecond);
BENCHMARK(WidestripJpegWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibjpegCompressRgb)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
