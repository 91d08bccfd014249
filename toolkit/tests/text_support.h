// Test helpers for text output: a folder standing for the box's "/" with
// the box's fonts in /kyx/SDK, a screen opened on it, and the font engine
// set up as the front end sets it up.
#pragma once

#include "tk_support.h"

#include "boxroot.h"
#include "fontengine.h"
#include "namedvalues.h"
#include "rootbuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace tk {

class TextScreen {
 public:
  explicit TextScreen(const fbdev::Geometry& g = fbdev::Geometry::argb8888(320, 240), bool fonts = true) {
    root_ = make_temp_dir();
    if (fonts) {
      std::vector<std::string> missing;
      if (rootbuilder::install_fonts(root_, &missing) != 3) throw std::runtime_error("fonts missing on this host");
    }
    box::set_root(root_);
    screen_ = std::make_unique<Screen>(g);
    nv::clear_all();
    if (fonts) engine_setup("DroidSans.ttf");
  }
  ~TextScreen() {
    screen_.reset();
    FSS_exit();
    box::set_root("/");
    remove_tree(root_);
  }

  // The front end's font set-up: its three fonts, the language's font, the
  // Unicode map, the start-up scale and weight.
  static void engine_setup(const char* font) {
    FSS_init(0x400000);
    for (const char* f : {"san_950.ccc", "DroidSans.ttf", "kaiu.ttf"})
      FSS_add_font(f, box::path(std::string("/kyx/SDK/") + f).c_str(), nullptr, 0);
    FSS_set_font(font);
    FSS_set_cmap(3, 1);
    FSS_set_scale(0x500000, 0, 0, 0x3C0000);
    FSS_set_stroke_pct(1966);
    FSS_set_bold_pct(1968);
    FSS_set_flags(0x2000);
  }

  Screen& screen() { return *screen_; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::unique_ptr<Screen> screen_;
};

// A 16-bit text from UTF-8 (at most 127 units and the 0 unit).
inline std::vector<uint16_t> u16(const char* utf8) {
  std::vector<uint32_t> words(std::strlen(utf8) * 2 + 2);
  int n = UTF8to16(utf8, words.data());
  std::vector<uint16_t> out;
  for (int k = 1; k < n; k += 2) out.push_back(uint16_t(words[size_t(k)]));
  out.push_back(0);
  return out;
}

// Draws a UTF-8 text in a box (mode 1, background colour given).
inline void label(const char* utf8, uint32_t fg, uint32_t bg, int x, int y, int w, int h, int size) {
  std::vector<uint16_t> t = u16(utf8);
  spFontDrawing(t.data(), fg, bg, x, y, w, h, size, size, 0, SP_TEXT_BOX);
}

// Pixels of the drawing buffer inside and outside a rectangle that are not 0.
struct Lit {
  size_t inside = 0, outside = 0;
};
inline Lit lit_pixels(int x, int y, int w, int h) {
  Lit l;
  for (int r = 0; r < main_screen.height; ++r) {
    for (int c = 0; c < main_screen.width; ++c) {
      if (Screen::drawn(c, r) == 0) continue;
      bool in = c >= x && c < x + w && r >= y && r < y + h;
      (in ? l.inside : l.outside)++;
    }
  }
  return l;
}

// Rows of a rectangle that hold at least one pixel of `value`.
inline std::vector<int> rows_with(uint32_t value, int x, int y, int w, int h) {
  std::vector<int> rows;
  for (int r = std::max(0, y); r < y + h && r < main_screen.height; ++r) {
    for (int c = std::max(0, x); c < x + w && c < main_screen.width; ++c) {
      if (Screen::drawn(c, r) == value) {
        rows.push_back(r);
        break;
      }
    }
  }
  return rows;
}

}  // namespace tk
