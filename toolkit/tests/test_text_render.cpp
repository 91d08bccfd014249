// Text as a person sees it: menu texts at the sizes the front end uses, read
// back from the screenshot by an OCR tool, and whole screens of text
// (wrapping, the line cut, the alignment grid, transparent backgrounds)
// compared with reference pictures.
#include "text_support.h"

#include "launcher.h"

#include <algorithm>
#include <cctype>

namespace {

using tk::Screen;
using tk::TextScreen;

std::string normalised(const std::string& s) {
  std::string out;
  bool space = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(char(std::tolower(c)));
  }
  return out;
}

// What the OCR tool reads on a picture of the screen.
std::string ocr(const fbpng::Image& img, const std::string& dir) {
  std::string png = dir + "/ocr.png", err;
  EXPECT_TRUE(fbpng::write_png(png, img, &err)) << err;
  std::string saved = box::root();
  box::set_root("/");  // the OCR tool is the host's
  std::string out;
  int rc = launcher::run_capture({"tesseract", png, "stdout", "--psm", "4"}, &out);
  box::set_root(saved);
  EXPECT_EQ(rc, 0) << "tesseract could not run";
  return normalised(out);
}

TEST(PanelTextOcr, MenuTextAtTheFrontEndsSizesReadsBack) {
  TextScreen ts(fbdev::Geometry::argb8888(1280, 720));
  spDrawBox(0, 0, 1279, 719, 0xFFFFFFFF);
  struct Line {
    int size;
    const char* text;
  };
  // The sizes FontSize takes for the output resolutions.
  const Line lines[] = {{18, "Wired network address"}, {21, "Output resolution setting"},
                        {33, "Display options"},       {41, "Time and power"},
                        {42, "Language English"},      {43, "Storage copy progress"},
                        {60, "Firmware update"}};
  int y = 20;
  for (const Line& l : lines) {
    tk::label(l.text, 0xFF000000, 0, 40, y, 1200, l.size + l.size / 2, l.size);
    y += l.size + l.size / 2 + 16;
  }
  // The 8-bit path of the select boxes and sliders.
  ASSERT_EQ(sp_draw_string("Information page", 30, 0xFF000000, 0, 40, y, 1200, 40, 0), 0);
  std::string read = ocr(ts.screen().picture(), ts.root());
  for (const Line& l : lines) EXPECT_NE(read.find(normalised(l.text)), std::string::npos) << l.size << ": " << read;
  EXPECT_NE(read.find("information page"), std::string::npos) << read;
}

TEST(PanelTextRender, WrappingAndTheLineCut) {
  TextScreen ts;
  spDrawRect(9, 9, 310, 120, 0xFF808080);
  tk::label("Settings are saved when OK is pressed; Back returns without saving them.", 0xFFFFFFFF, 0xFF203060,
            10, 10, 300, 110, 21);
  // Height 50 at size 21: the third line is dropped.
  spDrawRect(9, 129, 150, 180, 0xFF808080);
  tk::label("One\nTwo\nThree", 0xFFFFEE00, 0, 10, 130, 140, 50, 21);
  ASSERT_EQ(FSS_set_font("kaiu.ttf"), 0);
  tk::label("中文字體\n第二行", 0xFF40C0FF, 0xFF101010, 160, 130, 150, 100, 28);
  fbpng::Image img = ts.screen().picture();
  EXPECT_EQ(img.argb(308, 118), 0xFF203060u) << "the background fills the box";
  tk::expect_matches_ref(img, "text_wrap.png");
}

TEST(PanelTextRender, TheAlignmentGrid) {
  TextScreen ts(fbdev::Geometry::argb8888(320, 300));
  for (int a = 0; a < 9; ++a) {
    const int x = 5 + (a % 3) * 105, y = 5 + (a / 3) * 75;
    spDrawRect(x - 1, y - 1, x + 100, y + 70, 0xFF606060);
    ASSERT_EQ(sp_draw_string("Ag", 24, 0xFFFFFFFF, 0xFF204080, x, y, 100, 70, a), 0) << a;
  }
  // Texts wider than their box: cut keeping the left part, the middle and the
  // right part; size 0 takes the largest size that fits the box's height.
  const char* wide = "Wider than its box";
  for (int a = 0; a < 3; ++a) {
    const int x = 5 + a * 105;
    spDrawRect(x - 1, 234, x + 100, 265, 0xFF606060);
    ASSERT_EQ(sp_draw_string(wide, 20, 0xFFFFEE00, 0xFF402020, x, 235, 100, 30, 3 + a), 0);
  }
  ASSERT_EQ(sp_draw_string("Fit", 0, 0xFF00FF00, 0, 5, 270, 300, 25, 0), 0);
  fbpng::Image img = ts.screen().picture();
  // The top-left text starts at the box's corner, the bottom-right one ends
  // at its far corner.
  EXPECT_EQ(img.argb(5, 5), 0xFF204080u);
  EXPECT_EQ(img.argb(5 + 2 * 105 + 99, 5 + 2 * 75 + 69), 0xFF204080u);
  EXPECT_EQ(img.argb(5 + 2 * 105, 5 + 2 * 75), 0u) << "outside the bottom-right text";
  tk::expect_matches_ref(img, "text_align.png");
}

void draw_transparency_scene() {
  // A picture on the left half, an empty screen on the right.
  for (int i = 0; i < 8; ++i) spDrawBox(0, i * 30, 159, i * 30 + 29, i % 2 ? 0xFF884422 : 0xFF228844);
  tk::label("Transparent on both", 0xFFFF8080, 0, 20, 20, 280, 30, 24);
  tk::label("Background on both", 0xFFFFFF00, 0xFF000080, 20, 70, 280, 30, 24);
  sp_draw_string("8-bit, no background", 22, 0xFF80FF80, 0, 20, 120, 280, 30, 1);
  sp_draw_string("8-bit, background", 22, 0xFF00FFFF, 0xFF400040, 20, 170, 280, 30, 1);
}

TEST(PanelTextRender, TransparentBackgrounds) {
  {
    TextScreen ts;
    draw_transparency_scene();
    fbpng::Image img = ts.screen().picture();
    EXPECT_EQ(img.argb(21, 71), 0xFF228844u) << "a label's background is not drawn over the picture";
    EXPECT_EQ(img.argb(298, 98), 0xFF000080u) << "but over the empty screen";
    EXPECT_EQ(img.argb(298, 48), 0u) << "background 0: nothing";
    tk::expect_matches_ref(img, "text_transparent.png");
  }
  {
    TextScreen ts(fbdev::Geometry::rgb565(320, 240));
    draw_transparency_scene();
    fbpng::Image img = ts.screen().picture();
    EXPECT_EQ(img.argb(298, 98), 0xFF000084u) << "RGB565 widened";
    tk::expect_matches_ref(img, "text_transparent_rgb565.png");
  }
}

}  // namespace
