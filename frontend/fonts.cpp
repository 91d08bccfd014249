/*
 * Starts the font engine and applies the text settings for the menu language. font_init registers
 * the font files before it calls InitFontSet, because a font is selected by its registered name.
 * The selection is held by the engine, so InitFontSet can be called again for another language
 * without registering anything anew.
 */
#include "fonts.h"

#include "boxroot.h"
#include "fontengine.h"
#include "settings_files.h"
#include "sp_types.h"

#include <cstdio>
#include <string>

const FontFile showdeck_fonts[3] = {
    {"san_950.ccc", "/kyx/SDK/san_950.ccc"},
    {"DroidSans.ttf", "/kyx/SDK/DroidSans.ttf"},
    {"kaiu.ttf", "/kyx/SDK/kaiu.ttf"},
};

const char* font_for_language(int language) {
  if (language < 0 || language >= 9) return nullptr;
  return language == 2 || language == 6 ? "kaiu.ttf" : "DroidSans.ttf";
}

int font_init() {
  FS_state_ptr = nullptr;
  FSS_init(0x400000);
  if (FSS_error() != 0) std::printf("error for init\n");
  for (int i = 0; i < 3; ++i) {
    const FontFile& f = showdeck_fonts[i];
    FS_LONG r = FSS_add_font(f.name, box::path(f.path).c_str(), nullptr, 0);
    if (r != 0) {
      // The box has always printed the third name with a leading blank.
      std::fprintf(stderr, "FS_add_font: Cannot add font %s (error: %ld)\n", i == 2 ? " kaiu.ttf" : f.name, long(r));
    }
  }
  InitFontSet(option_language);
  std::printf("%dx%d, %dbpp\n", main_screen.width, main_screen.height, main_screen.bytes_per_pixel);
  return 0;
}

void InitFontSet(int language) {
  if (const char* name = font_for_language(language)) FSS_set_font(name);
  FSS_set_cmap(3, 1);
  if (FSS_error() != 0) std::printf("error for set cmap\n");
  // The scale is 16.16 fixed point: 0x500000 / 65536 = 80 and 0x3C0000 / 65536 = 60.
  FSS_set_scale(0x500000, 0, 0, 0x3C0000);
  if (FSS_error() != 0) std::printf("error for set scale\n");
  FSS_set_stroke_pct(1966);
  FSS_set_bold_pct(1968);
  FSS_set_flags(0x2000);
}

int DrawTickerToBitmap() { return 0; }
