// libfont: the box's font set-up on a root laid out by the root builder
// (free fonts under the box's names, san_950.ccc absent), glyph records,
// errors, weight and outline, and the run lock between threads.
#include "fontengine.h"
#include "rootbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A font table of this program, read by FSS_init: one font that loads and
// one that does not.
extern "C" const FONT_LIST Font_list[] = {
    {"listed", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"listed-missing", "/nonexistent/font.ttf"},
    {nullptr, nullptr},
};

namespace {

int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

class FontRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fontroot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::vector<std::string> missing;
    ASSERT_EQ(rootbuilder::install_fonts(dir_, &missing), 3) << (missing.empty() ? "" : missing.front());
  }
  void TearDown() override {
    FSS_exit();
    nftw(dir_.c_str(), rm_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  std::string font(const char* name) const { return dir_ + "/kyx/SDK/" + name; }

  // The front end's set-up: the three fonts, then the font of the language.
  void box_setup(const char* font_name) {
    ASSERT_EQ(FSS_init(0x400000), 0);
    ASSERT_EQ(FSS_error(), 0);
    EXPECT_EQ(FSS_add_font("san_950.ccc", font("san_950.ccc").c_str(), nullptr, 0), FS_ERR_FILE_OPEN);
    EXPECT_EQ(FSS_add_font("DroidSans.ttf", font("DroidSans.ttf").c_str(), nullptr, 0), 0);
    EXPECT_EQ(FSS_add_font("kaiu.ttf", font("kaiu.ttf").c_str(), nullptr, 0), 0);
    EXPECT_EQ(FSS_set_font(font_name), 0);
    EXPECT_EQ(FSS_set_cmap(3, 1), 0);
    EXPECT_EQ(FSS_set_scale(0x500000, 0, 0, 0x3C0000), 0);
    EXPECT_EQ(FSS_set_stroke_pct(1966), 0);
    EXPECT_EQ(FSS_set_bold_pct(1968), 0);
    EXPECT_EQ(FSS_set_flags(0x2000), 0);
  }

  std::string dir_;
};

int ink(const FS_BITMAP* g) {
  int n = 0;
  for (int r = 0; r < g->height; ++r)
    for (int c = 0; c < g->width; ++c) n += (g->bits[r * g->bpl + c / 8] >> (7 - c % 8)) & 1;
  return n;
}

// Ink of one column of a glyph.
int column_ink(const FS_BITMAP* g, int c) {
  int n = 0;
  for (int r = 0; r < g->height; ++r) n += (g->bits[r * g->bpl + c / 8] >> (7 - c % 8)) & 1;
  return n;
}

struct Glyph {
  FS_BITMAP* g;
  explicit Glyph(FS_ULONG code) : g(FSS_get_bitmap(code)) {}
  ~Glyph() { FSS_free_char(g); }
  FS_BITMAP* operator->() const { return g; }
};

TEST_F(FontRoot, TheBoxSetUpServesLatinAndCjkText) {
  box_setup("DroidSans.ttf");
  Glyph a('A');
  ASSERT_NE(a.g, nullptr);
  EXPECT_GT(a->width, 20);
  EXPECT_GT(a->height, 35);
  EXPECT_LE(a->height, 60);
  EXPECT_GE(a->bpl, (a->width + 7) / 8);
  EXPECT_GT(a->hi_y, 35) << "a capital stands on the baseline";
  EXPECT_LE(a->hi_y - a->height, 1);
  EXPECT_GT(a->i_dx, a->width / 2);
  EXPECT_EQ(a->code, FS_ULONG('A'));
  EXPECT_GT(ink(a.g), 200);

  // The horizontal scale is 80, the vertical 60: an "O" is wider than its
  // upright form at 60 by 60 would be.
  Glyph o_wide('O');
  ASSERT_NE(o_wide.g, nullptr);
  ASSERT_EQ(FSS_set_scale(0x3C0000, 0, 0, 0x3C0000), 0);
  Glyph o_square('O');
  ASSERT_NE(o_square.g, nullptr);
  EXPECT_GT(o_wide->width, o_square->width * 5 / 4);
  EXPECT_NEAR(o_wide->height, o_square->height, 1);

  // A space has no ink but an advance.
  Glyph sp(' ');
  ASSERT_NE(sp.g, nullptr);
  EXPECT_EQ(sp->height * sp->width == 0 || ink(sp.g) == 0, true);
  EXPECT_GT(sp->i_dx, 5);

  // The Latin font has no CJK glyph; the Kai font has.
  Glyph zhong_latin(0x4E2D);
  EXPECT_EQ(zhong_latin.g, nullptr);
  EXPECT_EQ(FSS_error(), FS_ERR_NO_GLYPH);
  ASSERT_EQ(FSS_set_font("kaiu.ttf"), 0);
  Glyph zhong(0x4E2D);
  ASSERT_NE(zhong.g, nullptr);
  EXPECT_GT(ink(zhong.g), 100);
  // The glyph of a character with a vertical stroke through its middle.
  int best = 0;
  for (int c = 0; c < zhong->width; ++c) best = std::max(best, column_ink(zhong.g, c));
  EXPECT_GT(best, zhong->height * 2 / 3);
}

TEST_F(FontRoot, FailuresAreReportedAndKeepTheState) {
  // Before FSS_init every call fails.
  FSS_exit();
  EXPECT_EQ(FSS_set_font("DroidSans.ttf"), FS_ERR_NOT_INITIALISED);
  EXPECT_EQ(FSS_get_bitmap('A'), nullptr);
  EXPECT_EQ(FSS_error(), FS_ERR_NOT_INITIALISED);

  box_setup("DroidSans.ttf");
  Glyph before('H');
  ASSERT_NE(before.g, nullptr);

  struct Case {
    const char* what;
    FS_LONG got;
    FS_LONG want;
  };
  std::string not_a_font = dir_ + "/not-a-font.ttf";
  std::ofstream(not_a_font) << "this is text, not a font\n";
  const Case cases[] = {
      {"same name twice", FSS_add_font("kaiu.ttf", font("kaiu.ttf").c_str(), nullptr, 0), FS_ERR_NAME_IN_USE},
      {"missing file", FSS_add_font("gone", "/nonexistent.ttf", nullptr, 0), FS_ERR_FILE_OPEN},
      {"not a font", FSS_add_font("text", not_a_font.c_str(), nullptr, 0), FS_ERR_BAD_FONT},
      {"no name", FSS_add_font(nullptr, font("kaiu.ttf").c_str(), nullptr, 0), FS_ERR_BAD_ARGUMENT},
      {"unknown font", FSS_set_font("san_950.ccc"), FS_ERR_FONT_NOT_FOUND},
      {"no such character map", FSS_set_cmap(7, 7), FS_ERR_CMAP_NOT_FOUND},
      {"scale 0", FSS_set_scale(0, 0, 0, 0x3C0000), FS_ERR_BAD_SCALE},
      {"negative scale", FSS_set_scale(0x500000, 0, 0, -0x10000), FS_ERR_BAD_SCALE},
      {"huge scale", FSS_set_scale(0x7FFF0000, 0, 0, 0x7FFF0000), FS_ERR_BAD_SCALE},
      {"bold past half the size", FSS_set_bold_pct(0x10000), FS_ERR_BAD_ARGUMENT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  ASSERT_EQ(FSS_set_cmap(3, 1), 0);

  // The font, scale and weight are those of before the failures.
  Glyph after('H');
  ASSERT_NE(after.g, nullptr);
  EXPECT_EQ(after->width, before->width);
  EXPECT_EQ(after->height, before->height);
  EXPECT_EQ(ink(after.g), ink(before.g));
  EXPECT_EQ(FSS_free_char(nullptr), 0);
}

TEST_F(FontRoot, ProgramFontTableAndFontsFromMemory) {
  ASSERT_EQ(FSS_init(0x200000), 0);
  EXPECT_EQ(FSS_error(), 0) << "a listed font that does not load is no start-up error";
  EXPECT_EQ(FSS_set_font("listed"), 0);
  EXPECT_EQ(FSS_set_font("listed-missing"), FS_ERR_FONT_NOT_FOUND);

  std::ifstream in(font("DroidSans.ttf"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  ASSERT_EQ(FSS_add_font("memory", nullptr, bytes.data(), FS_ULONG(bytes.size())), 0);
  ASSERT_EQ(FSS_set_font("memory"), 0);
  ASSERT_EQ(FSS_set_scale(0x200000, 0, 0, 0x200000), 0);
  Glyph g('g');
  ASSERT_NE(g.g, nullptr);
  EXPECT_LT(g->hi_y - g->height, -3) << "a descender reaches below the baseline";
  FSS_exit();  // before the bytes go
}

TEST_F(FontRoot, WeightAndOutline) {
  box_setup("DroidSans.ttf");
  ASSERT_EQ(FSS_set_scale(0x800000, 0, 0, 0x800000), 0);
  ASSERT_EQ(FSS_set_bold_pct(0), 0);
  ASSERT_EQ(FSS_set_flags(0), 0);
  Glyph plain('I');
  ASSERT_EQ(FSS_set_bold_pct(1968 * 4), 0);
  Glyph bold('I');
  ASSERT_NE(plain.g, nullptr);
  ASSERT_NE(bold.g, nullptr);
  EXPECT_GT(bold->width, plain->width);
  EXPECT_GT(ink(bold.g), ink(plain.g) * 5 / 4);
  EXPECT_GT(bold->i_dx, plain->i_dx);

  ASSERT_EQ(FSS_set_bold_pct(0), 0);
  ASSERT_EQ(FSS_set_stroke_pct(1966), 0);
  ASSERT_EQ(FSS_set_flags(FLAGS_OUTLINED), 0);
  Glyph hollow('O');
  ASSERT_EQ(FSS_set_flags(0), 0);
  Glyph solid('O');
  ASSERT_NE(hollow.g, nullptr);
  ASSERT_NE(solid.g, nullptr);
  // An outlined "O" is two rings; the solid one's ink is thicker.
  EXPECT_GT(ink(hollow.g), 50);
  EXPECT_LT(ink(hollow.g), ink(solid.g));
}

// Two threads, each holding the run lock for its run, get the glyphs of
// their own size, the same as one after the other.
TEST_F(FontRoot, RunsOfTwoThreadsKeepTheirOwnScale) {
  box_setup("DroidSans.ttf");
  const std::u32string text = U"Hamburgefonstiv 0123";
  auto run = [&](int size) {
    FSS_run_lock lock;
    FSS_set_scale(size << 16, 0, 0, size << 16);
    std::vector<int> shape;
    for (char32_t ch : text) {
      FS_BITMAP* g = FSS_get_bitmap(ch);
      if (g == nullptr) continue;
      shape.push_back(g->width * 1000 + g->height);
      shape.push_back(ink(g));
      FSS_free_char(g);
    }
    return shape;
  };
  const std::vector<int> want18 = run(18), want60 = run(60);
  ASSERT_NE(want18, want60);
  std::atomic<int> wrong{0};
  auto worker = [&](int size, const std::vector<int>& want) {
    for (int i = 0; i < 60; ++i) {
      if (run(size) != want) ++wrong;
      if (i % 7 == 0) FSS_set_scale(0x220000, 0, 0, 0x270000);  // a stray call outside any run
    }
  };
  std::thread t1(worker, 18, std::cref(want18)), t2(worker, 60, std::cref(want60));
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FontRoot, TheEngineHeapBoundsGlyphsHandedOut) {
  ASSERT_EQ(FSS_init(4096), 0);
  ASSERT_EQ(FSS_add_font("DroidSans.ttf", font("DroidSans.ttf").c_str(), nullptr, 0), 0);
  ASSERT_EQ(FSS_set_scale(0x400000, 0, 0, 0x400000), 0);
  std::vector<FS_BITMAP*> held;
  for (int i = 0; i < 50; ++i) {
    FS_BITMAP* g = FSS_get_bitmap('W');
    if (g == nullptr) break;
    held.push_back(g);
  }
  EXPECT_LT(held.size(), 50u);
  EXPECT_EQ(FSS_error(), FS_ERR_MALLOC_FAIL);
  for (FS_BITMAP* g : held) FSS_free_char(g);
  FS_BITMAP* again = FSS_get_bitmap('W');
  EXPECT_NE(again, nullptr) << "glyphs given back free the heap again";
  FSS_free_char(again);
}

}  // namespace
