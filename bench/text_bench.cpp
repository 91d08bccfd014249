// A menu page of 30 text labels redrawn on a 1280 x 720 screen at the
// front end's size for it (42), through the text rasteriser and the font
// engine, against FreeType rendering the same glyphs alone (load and
// rasterise each glyph of the 30 texts, nothing drawn) in the same run. The
// 8-bit string path on the graphics engine is measured on the same page.
#include "panelkit.h"

#include "boxroot.h"
#include "fbdev.h"
#include "fontengine.h"
#include "rootbuilder.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Both renderers use this one size, so the panel labels and the bare FreeType glyphs are compared
// at the same height.
constexpr int kSize = 42;

const char* const kTexts[30] = {
    "Output settings", "Display options", "Network",        "Wired network",   "Wireless network",
    "Server address",  "Time and power",  "Power on 08:00", "Power off 22:00", "Language",
    "English",         "Time zone +08:00", "Storage copy",  "Firmware update", "Information",
    "IP 192.168.1.20", "Mask 255.255.255.0", "Gateway",     "DNS server",      "DHCP on",
    "Resolution 720p", "HDMI output",     "VGA output",     "Brightness 50",   "Contrast 50",
    "Saturation 50",   "OK to save",      "Back to return", "Version 1.0.3",   "Device name"};

// nftw calls this for each entry. remove() takes files and empty directories alike, and a nonzero
// result from it ends the walk there.
int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

struct Page {
  std::string dir;
  // The labels widened once to zero-terminated 16-bit strings, so the timed loop pays for no
  // conversion.
  std::vector<std::vector<uint16_t>> texts;

  Page() {
    // mkdtemp writes the chosen name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/text-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    rootbuilder::install_fonts(dir);
    box::set_root(dir);
    std::string fb = dir + "/fb0";
    fbdev::create_stand_in(fb, fbdev::Geometry::argb8888(1280, 720), nullptr);
    setenv("BOX_FB", fb.c_str(), 1);
    sp_system_init();
    FSS_init(0x400000);
    FSS_add_font("DroidSans.ttf", box::path("/kyx/SDK/DroidSans.ttf").c_str(), nullptr, 0);
    FSS_set_font("DroidSans.ttf");
    FSS_set_cmap(3, 1);
    FSS_set_bold_pct(1968);
    FSS_set_flags(0x2000);
    for (const char* t : kTexts) {
      std::vector<uint16_t> u;
      // The step through unsigned char keeps a byte above 0x7F from being sign-extended where char
      // is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
      for (const char* p = t; *p != '\0'; ++p) u.push_back(uint16_t(static_cast<unsigned char>(*p)));
      u.push_back(0);
      texts.push_back(u);
    }
  }
  ~Page() {
    sp_system_close();
    FSS_exit();
    box::set_root("/");
    // FTW_DEPTH visits a directory after its contents, so it is empty when removed. FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    nftw(dir.c_str(), rm_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  // Three columns and ten rows. Label 29 lands at x = 20 + 2 * 420 = 860 and y = 10 + 9 * 70 =
  // 640, so its 400 x 60 box ends at 1260, 700, inside the screen.
  static int x_of(int i) { return 20 + (i % 3) * 420; }
  static int y_of(int i) { return 10 + (i / 3) * 70; }
};

void PageOf30Labels(benchmark::State& state) {
  // Built before the loop, so fonts, framebuffer and engine start-up stay out of the measured
  // time.
  Page page;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i)
      spFontDrawing(page.texts[size_t(i)].data(), 0xFFFFFFFF, 0xFF203060, Page::x_of(i), Page::y_of(i), 400, 60,
                    kSize, kSize, 0, SP_TEXT_BOX);
    benchmark::ClobberMemory();
  }
  // An item is one label, not one glyph, in all three benchmarks, so their rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * 30);
}

void FreeTypeGlyphsAlone(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face);
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 42 * 64 = 2688 asks for 42 pixels
  // per em.
  FT_Set_Char_Size(face, kSize * 64, kSize * 64, 72, 72);
  // Sums bitmap rows only to give the rendering a result that DoNotOptimize can keep alive.
  long ink = 0;
  for (auto _ : state) {
    for (const char* t : kTexts) {
      for (const char* p = t; *p != '\0'; ++p) {
        // The load flag picks hinting for monochrome output but does not rasterise, hence the
        // separate render call. A character that fails to load is skipped.
        if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(*p)), FT_LOAD_TARGET_MONO) != 0) continue;
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        ink += face->glyph->bitmap.rows;
      }
    }
    benchmark::DoNotOptimize(ink);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 30);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void PageOf30EightBitStrings(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i)
      sp_draw_string(kTexts[i], kSize, 0xFFFFFFFF, 0xFF203060, Page::x_of(i), Page::y_of(i), 400, 60, 3);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 30);
}

BENCHMARK(PageOf30Labels)->Unit(benchmark::kMicrosecond);
BENCHMARK(FreeTypeGlyphsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(PageOf30EightBitStrings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
