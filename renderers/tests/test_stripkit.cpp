// The renderers' common steps: colour arguments, the UTF-8 decoder, the
// name of the JPEG beside a text file, and glyph painting at the raster's
// edges.
#include "strip_common.h"
#include "strip_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// wide and tall are the results for the or_masks 0xFF010101 and 0xFF000000. The first sets the
// lowest bit of each channel, so black becomes 0xFF010101, the same word as kBadColour. Only the
// tall column can therefore tell black from a rejected argument.
TEST(StripColour, ArgumentsAsTheFrontEndPrintsThem) {
  struct Case {
    const char* arg;
    uint32_t wide, tall;
  } cases[] = {
      {"ffff0101", 0xFFFF0101u, 0xFFFF0101u},
      {"ff000000", 0xFF010101u, 0xFF000000u},
      {"FFAABBCC", 0xFFABBBCDu, 0xFFAABBCCu},
      {"80123456", 0xFF133557u, 0xFF123456u},  // the alpha byte is ignored
      // "%x" drops leading zeros: 0x000000ff is printed "ff", 0 as "0".
      {"ff", 0xFF0101FFu, 0xFF0000FFu},
      {"0", 0xFF010101u, 0xFF000000u},
      {"ff00zz00", 0xFF010101u, 0xFF010101u},
      {"", 0xFF010101u, 0xFF010101u},
      {"1ff000000", 0xFF010101u, 0xFF010101u},  // more than a word
      {"-1", 0xFF010101u, 0xFF010101u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strips::parse_colour(c.arg, 0xFF010101u), c.wide) << c.arg;
    EXPECT_EQ(strips::parse_colour(c.arg, 0xFF000000u), c.tall) << c.arg;
  }
}

// Two of the values by hand: C3 A9 gives 0xC0 | 0x29 = 0xE9, and E5 8F B0 gives 0x5000 | 0x3C0 |
// 0x30 = 0x53F0. The literal with the stray byte is split in two because a hex escape would
// otherwise take the following b as another digit.
TEST(StripUtf8, SequencesStrayBytesAndCutEnds) {
  struct Case {
    std::string line;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"Ab 1", {65, 98, 32, 49}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
      {"\xE2\x82\xAC!", {0x20AC, '!'}},
      {"\xE5\x8F\xB0", {0x53F0}},
      {"a\x80" "b", {'a', 0, 'b'}},                 // stray continuation byte
      {"\xF0\x9F\x98\x80", {0, 0, 0, 0}},            // four-byte lead, then three strays
      {"ok\xC3", {'o', 'k', 0}},                      // cut by the line end
      {"\xE2\x82", {0}},                              // cut, nothing read past it
      {"\xE2", {0}},
      {"", {}},
  };
  // Shared by the cases on purpose or not, it makes them rely on decode_utf8 clearing the list;
  // otherwise codes of an earlier case would remain.
  std::vector<uint16_t> got;
  for (const Case& c : cases) {
    EXPECT_TRUE(strips::decode_utf8(c.line, 100, &got));
    EXPECT_EQ(got, c.codes) << c.line;
  }
  // The fifth character finds the list full, which gives false, but the four codes before it are
  // kept.
  EXPECT_FALSE(strips::decode_utf8("abcdef", 4, &got));
  EXPECT_EQ(got, (std::vector<uint16_t>{'a', 'b', 'c', 'd'}));
}

// The two long names sit on either side of the limit: 1 + 251 + 4 = 256 characters are refused,
// and 255 are the most that pass.
TEST(StripOutput, NameBesideTheTextFile) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"/tmp/Message_0_1.txt", true, "/tmp/Message_0_1.jpg"},
      {"/tmp/rss_3.txt", true, "/tmp/rss_3.jpg"},
      {"/opt/a.txt.d/b.txt", true, "/opt/a.txt.d/b.jpg"},  // only after the last "/"
      {"/tmp/x.txt.txt", true, "/tmp/x.jpg.txt"},          // the first ".txt" only
      {"/opt/a.txt/notes", true, "/opt/a.txt/notes.jpg"},
      {"/tmp/Message", true, "/tmp/Message.jpg"},
      {"plain.txt", true, "plain.jpg"},
      {"/" + std::string(251, 'a') + ".txt", false, ""},  // 256 characters
      {"/" + std::string(250, 'a') + ".txt", true, "/" + std::string(250, 'a') + ".jpg"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(strips::output_path(c.in, &out), c.ok) << c.in;
    // On false output_path returns before it writes a name, so there is nothing to compare.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

// The cases separate an empty line from no line: a lone newline gives one empty string, an empty
// file gives none. In the long case 4096 of the 5000 bytes are kept and the other 904 are dropped,
// and "end" must still arrive whole as the next line.
TEST(StripLines, LinesLastLineAndLongLines) {
  std::string long_line(5000, 'x');
  struct Case {
    std::string file;
    std::vector<std::string> lines;
    std::vector<bool> cut;
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}, {false, false}},
      {"one\ntwo", {"one", "two"}, {false, false}},
      {"one\n\nthree\n", {"one", "", "three"}, {false, false, false}},
      {"\n", {""}, {false}},
      {"", {}, {}},
      {long_line + "\nend", {std::string(4096, 'x'), "end"}, {true, false}},
  };
  for (const Case& c : cases) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    // Needed between writing and reading the same stream, and it puts the reader at the first
    // byte.
    std::rewind(f);
    strips::LineReader r(f);
    std::vector<std::string> lines;
    std::vector<bool> cut;
    std::string line;
    // Needs no starting value, because next sets it on every call, even one that returns false.
    bool was_cut;
    while (r.next(&line, &was_cut)) {
      lines.push_back(line);
      cut.push_back(was_cut);
    }
    // Closing the stream also removes the temporary file.
    std::fclose(f);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(cut, c.cut);
  }
}

// A 10 x 3 glyph with every bit set, two bytes a row.
struct SolidGlyph {
  // Owns the bytes that g.bits points to, so g is valid only as long as this object. A copy's
  // g.bits would still point into the first object's vector. The painter goes by bpl, so two bytes
  // a row make 16 painted columns.
  std::vector<FS_BYTE> bits = std::vector<FS_BYTE>(6, 0xFF);
  FS_BITMAP g{};
  SolidGlyph() {
    g.lo_x = 1;
    g.hi_y = 3;
    g.i_dx = 12;
    g.width = 16;
    g.height = 3;
    g.bpl = 2;
    g.bits = bits.data();
  }
};

// Counts exact matches of the whole word; the comparison adds 1 or 0.
int painted(const strips::Raster& r, uint32_t colour) {
  int n = 0;
  for (uint32_t p : r.pixels) n += p == colour;
  return n;
}

// lo_x is 1, so the 16 columns start one to the right of the pen. With pen 14 they run from 15 to
// 30, and a raster 20 wide keeps 15 to 19, five in each of three rows. With top 2 the glyph covers
// rows 2 to 4, but the limits 3 and 4 let only row 3 through. hi_y and i_dx play no part, since
// paint_glyph does not read them.
TEST(StripPaint, GlyphsAreClippedToTheRasterAndTheRows) {
  SolidGlyph s;
  struct Case {
    int pen, top, row_min, row_max;
    int want;
  } cases[] = {
      {0, 0, 0, 8, 16 * 3},       // inside: x 1 to 16
      {-10, 0, 0, 8, 7 * 3},      // left edge: x -9 to 6
      {14, 0, 0, 8, 5 * 3},       // right edge: x 15 to 19
      {0, -2, 0, 8, 16},          // above the raster: one row left
      {0, 6, 0, 8, 16 * 2},       // below
      {0, 2, 3, 4, 16},           // only the rows allowed
      {-100, 0, 0, 8, 0},
      {0, 100, 0, 8, 0},
  };
  for (const Case& c : cases) {
    strips::Raster r;
    // A new raster for each case, filled with a colour other than the glyph's, so the count holds
    // only this case's pixels.
    ASSERT_TRUE(r.reset(20, 8, 0xFF000000u));
    strips::paint_glyph(&r, s.g, c.pen, c.top, c.row_min, c.row_max, 0xFFFFFFFFu);
    EXPECT_EQ(painted(r, 0xFFFFFFFFu), c.want) << c.pen << "," << c.top;
  }
}

// The expected rows are rounded down: 80 without rotate mode is 50.4, so 50. Heights 160 and 40
// ask for rotate mode but lie outside 50 to 150, so they take the plain 63 percent, 100 and 25.
// Height 60 at 1920 x 1080 matches neither listed screen and takes 48 percent, 28.
TEST(StripAscent, BaselineWithAndWithoutRotateMode) {
  struct Case {
    int h;
    bool rotate;
    unsigned xres, yres;
    int want;
  } cases[] = {
      {80, false, 1280, 720, 50},  {80, true, 1280, 720, 44},   {80, true, 1024, 768, 41},
      {60, true, 1920, 1080, 28},  {100, true, 800, 600, 69},   {90, true, 720, 480, 45},
      {90, true, 1280, 720, 56},   {110, true, 1920, 1080, 55}, {110, true, 1280, 720, 69},
      {75, true, 1280, 720, 47},   {160, true, 1280, 720, 100}, {40, true, 1280, 720, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strips::wide_ascent(c.h, c.rotate, c.xres, c.yres), c.want) << c.h << " " << c.rotate;
}

}  // namespace
