/*
 * Brings the font engine up in a fixed order: map the font table's path, start the engine,
 * register the fonts, choose one, then set the character map, scale and drawing options. Failures
 * are only printed and the sequence carries on. A renderer calls set_scale afterwards when it
 * wants a size other than the start-up one.
 */
#include "strip_font.h"

#include "boxroot.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The font table's path, mapped into the box root at start-up.
char g_ccc_path[256] = "/kyx/SDK/san_950.ccc";

struct BoxFont {
  const char* name;
  const char* path;
  const char* shown;  // the name printed when it cannot be added
};

// The third name has always been printed with a leading blank.
const BoxFont kFonts[] = {
    {"san_950.ccc", "/kyx/SDK/san_950.ccc", "san_950.ccc"},
    {"DroidSans.ttf", "/kyx/SDK/DroidSans.ttf", "DroidSans.ttf"},
    {"kaiu.ttf", "/kyx/SDK/kaiu.ttf", " kaiu.ttf"},
};

}  // namespace

// The entry holds the address of g_ccc_path, so the path rewritten at start-up shows here without
// a change to the table.
extern "C" const FONT_LIST Font_list[] = {
    {"Sans MT 950 ccc", g_ccc_path},
    {nullptr, nullptr},
};

namespace strips {

const char* font_for_language(long language) {
  if (language < 0 || language >= Max_type) return nullptr;
  // 0x44 has bits 2 and 6 set, the Chinese and Japanese values. The range check above keeps the
  // shift count valid.
  return (0x44 >> language) & 1 ? "kaiu.ttf" : "DroidSans.ttf";
}

void font_startup(long language) { font_startup_with_font(font_for_language(language)); }

void font_startup_with_font(const char* font) {
  std::string ccc = box::path(g_ccc_path);
  // A mapped path that does not fit with its ending zero is not copied, and the unmapped one
  // stays.
  if (ccc.size() < sizeof g_ccc_path) std::memcpy(g_ccc_path, ccc.c_str(), ccc.size() + 1);
  FS_state_ptr = nullptr;
  FSS_init(0x200000);
  if (FSS_error() != 0) std::printf("error for init\n");
  for (const BoxFont& f : kFonts) {
    FS_LONG r = FSS_add_font(f.name, box::path(f.path).c_str(), nullptr, 0);
    if (r != 0) std::fprintf(stderr, "FS_add_font: Cannot add font %s (error: %ld)\n", f.shown, long(r));
  }
  if (font != nullptr) FSS_set_font(font);
  FSS_set_cmap(3, 1);
  if (FSS_error() != 0) std::printf("error for set cmap\n");
  // In 16.16 fixed point 0x500000 is 80 and 0x3c0000 is 60.
  FSS_set_scale(0x500000, 0, 0, 0x3c0000);
  if (FSS_error() != 0) std::printf("error for set scale\n");
  FSS_set_stroke_pct(1966);
  FSS_set_bold_pct(1968);
  FSS_set_flags(8192);
}

void set_scale(int sx, int sy) { FSS_set_scale(FS_FIXED(sx) << 16, 0, 0, FS_FIXED(sy) << 16); }

}  // namespace strips
