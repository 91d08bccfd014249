// The font set-up of showdeck: the font engine is started once, the box's
// three font files are registered, and the font, character map, scale and
// weight of the menu language are selected. All of showdeck's text (menus,
// message box, overlay text, counters) is drawn through this engine.
#pragma once

// The font files, each registered under its file name.
struct FontFile {
  const char* name;  // registered name
  const char* path;  // box path
};
extern const FontFile showdeck_fonts[3];

// The registered name of a language's font: "kaiu.ttf" for Chinese (2) and
// Japanese (6), "DroidSans.ttf" for 0..8 otherwise; null for 9 and above
// (and below 0), which keep the engine's current font.
const char* font_for_language(int language);

// Starts the engine, registers the three fonts (a font that fails is
// printed and left out), selects the language's font and prints the screen
// size. 0.
int font_init();

// Selects the font of the language, the Unicode character map, the scale
// 80 x 60, the stroke and bold percentages and the engine flags.
void InitFontSet(int language);

// Does nothing. 0.
int DrawTickerToBitmap();
