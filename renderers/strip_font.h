// The font start-up of the renderers (widestrip, tallstrip, ratecard): the
// font engine with its 2 MiB heap, the box's three font files, the font of
// the language, the Unicode character map, the start-up scale, stroke, bold
// and flags. The renderers also define the engine's font table Font_list
// (one pair, "Sans MT 950 ccc" and /kyx/SDK/san_950.ccc) and its state
// pointer FS_state_ptr, as the engine expects of its programs.
#pragma once

#include "fontengine.h"

// The languages of the box's menus.
enum _Language_type_t {
  English_type = 0,
  Brazil_type = 1,
  TraditionalChinese_type = 2,
  Russian_type = 3,
  French_type = 4,
  Spanish_type = 5,
  Japanese_type = 6,
  Italy_type = 7,
  German_type = 8,
  Max_type = 9,
};

namespace strips {

// The registered name of a language's font ("kaiu.ttf" for Chinese and
// Japanese, "DroidSans.ttf" for the others); null outside 0 to 8, which
// keeps the engine's default font.
const char* font_for_language(long language);

// The whole start-up, with the box's lines for each failure (start-up goes
// on after every one).
void font_startup(long language);
// The same with a font named outright (the currency board's "kaiu.ttf").
void font_startup_with_font(const char* font);

// FSS_set_scale(sx << 16, 0, 0, sy << 16).
void set_scale(int sx, int sy);

}  // namespace strips
