// The text rasteriser and the 8-bit font path: layout rules, clipping at
// the buffer's and the screen's edges, transparency, sizes, the UTF-8
// decoder, text from two threads at once, the tickers, and the graphics
// engine's set-up and failures.
#include "text_support.h"

#include "mrua_sim.h"
#include "testroot.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using tk::Screen;
using tk::TextScreen;
using testing_box::wait_until;

// Ink and background stay apart at each depth used below, so a pixel can be classed by plain
// equality. As 565 words they are 0xFFFF and 0x1106, and as low bytes 0xFF and 0x30.
constexpr uint32_t kInk = 0xFFFFFFFF;
constexpr uint32_t kBack = 0xFF102030;

// The advance of a character at a size, as the rasteriser lays it out.
int advance(uint32_t code, int size) {
  // The lock covers both setting the scale and fetching the glyph, because the glyph comes out at
  // whatever scale was set last.
  FSS_run_lock run;
  // The scale is a 16.16 fixed-point matrix: size 21 becomes 21 * 65536 = 1376256 on both axes,
  // and the two zeros mean no slant.
  FSS_set_scale(size << 16, 0, 0, size << 16);
  FS_BITMAP* g = FSS_get_bitmap(code);
  // A missing glyph gives -1, which a caller has to rule out before it derives box widths from the
  // result.
  int a = g != nullptr ? g->i_dx : -1;
  FSS_free_char(g);
  return a;
}

// Lines of ink in a box: groups of consecutive rows holding the ink colour.
int ink_lines(int x, int y, int w, int h) {
  // The rows must come in ascending order for the grouping to work. Rows 12, 13, 14, 30, 31 give
  // two lines, since 30 is more than one past 14. A blank row inside a line, as between an accent
  // and its letter, would count as a break too.
  std::vector<int> rows = tk::rows_with(kInk, x, y, w, h);
  int lines = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] > rows[i - 1] + 1) ++lines;
  return lines;
}

TEST(PanelText, WrapsAtTheGlyphThatPassesTheBoxAndKeepsOneThatEndsAtIt) {
  TextScreen ts;
  // The advance is measured and not written down, so the box widths below are exact whatever the
  // font's metrics are.
  const int size = 21, a = advance('M', size);
  ASSERT_GT(a, 5);
  // With an advance of 18 the widths are 54, 53, 36, 35 and 18. At 54 the third M ends exactly at
  // the edge and stays; at 53 it wraps. At 35 even the second M passes the edge, so each M gets
  // its own line, as at 18.
  struct Case {
    int width;
    int lines;
  };
  // "MMM" in boxes exactly 3, 2 and 1 advances wide (and one pixel less).
  const Case cases[] = {{3 * a, 1}, {3 * a - 1, 2}, {2 * a, 2}, {2 * a - 1, 3}, {a, 3}};
  for (const Case& c : cases) {
    // Background 0 does not erase, so ink left by the previous width would be counted with the new
    // text.
    spDrawBox(0, 0, main_screen.width - 1, main_screen.height - 1, 0);
    // Four line heights leave room for the three lines of the narrowest box, so the count depends
    // on wrapping and not on lines dropped for lack of height.
    tk::label("MMM", kInk, 0, 10, 10, c.width, 4 * size, size);
    EXPECT_EQ(ink_lines(10, 10, c.width, 4 * size), c.lines) << "box width " << c.width;
  }
}

TEST(PanelText, LinesThatDoNotFitTheBoxAreDropped) {
  TextScreen ts;
  // Height 50 at size 21: two lines; the third line's text is not drawn.
  tk::label("One\nTwo\nThree", kInk, 0, 10, 10, 200, 50, 21);
  // Two lines take 42 of the 50 rows; a third would need 63.
  EXPECT_EQ(ink_lines(10, 10, 200, 50), 2);
  EXPECT_EQ(tk::lit_pixels(10, 10, 200, 50).outside, 0u);
  // Carriage return breaks too; a unit 0x010A is an ordinary character.
  spDrawBox(0, 0, main_screen.width - 1, main_screen.height - 1, 0);
  tk::label("A\rB", kInk, 0, 10, 10, 200, 100, 21);
  EXPECT_EQ(ink_lines(10, 10, 200, 100), 2);
  spDrawBox(0, 0, main_screen.width - 1, main_screen.height - 1, 0);
  // The low byte of 0x010A is 0x0A, the line feed. The whole 16-bit unit has to be compared, or
  // this letter would break the line.
  const uint16_t odd[] = {'A', 0x010A, 'B', 0};
  spFontDrawing(odd, kInk, 0, 10, 10, 200, 100, 21, 21, 0, SP_TEXT_BOX);
  EXPECT_EQ(ink_lines(10, 10, 200, 100), 1);
}

TEST(PanelText, ATextWithoutItsEndWithin128UnitsDrawsNothing) {
  TextScreen ts;
  std::vector<uint16_t> text(129, 'x');
  // The end is looked for at indices 0 to 127, so a zero at index 128 comes one unit too late.
  text[128] = 0;  // 128 non-zero units, the end beyond them
  spFontDrawing(text.data(), kInk, kBack, 0, 0, 300, 200, 21, 21, 0, SP_TEXT_BOX);
  // The background colour is not zero, so a count of 0 means the background was left out along
  // with the text.
  EXPECT_EQ(tk::lit_pixels(0, 0, 320, 240).inside, 0u);
  text[127] = 0;  // 127 units and the end: drawn
  spFontDrawing(text.data(), kInk, kBack, 0, 0, 300, 200, 21, 21, 0, SP_TEXT_BOX);
  EXPECT_GT(tk::lit_pixels(0, 0, 320, 240).inside, 0u);
}

// The background colour is drawn only where the screen was empty; the text
// lies over everything else; background 0 writes only the ink.
TEST(PanelText, BackgroundShowsOnlyOverAnEmptyScreen) {
  TextScreen ts;
  spDrawBox(0, 0, 159, 239, 0xFF800000);  // left half: a picture
  // The box covers columns 100 to 219, 60 over the picture and 60 over the empty half. Only one
  // line of 21 fits in its 30 rows, so row 48, probed below, lies under the text and can show
  // nothing but background.
  tk::label("HHHHHHHHHHHHHHHHHHHH", kInk, kBack, 100, 20, 120, 30, 21);
  EXPECT_EQ(Screen::drawn(101, 21), 0xFF800000u) << "over the picture the background is not drawn";
  EXPECT_EQ(Screen::drawn(218, 48), kBack) << "over the empty screen it is";
  EXPECT_EQ(tk::rows_with(kInk, 100, 20, 60, 30).empty(), false) << "ink over the picture";

  tk::label("HHHHHHHHHHHHHHHHHHHH", kInk, 0, 100, 100, 120, 30, 21);
  EXPECT_EQ(Screen::drawn(218, 128), 0u) << "background 0: nothing but ink";
  EXPECT_EQ(Screen::drawn(101, 101), 0xFF800000u);
}

TEST(PanelText, GlyphsReachingAboveTheFirstLineAreClipped) {
  TextScreen ts;
  // Tall accented capitals and CJK glyphs rise above a line's top at the
  // box's own size; the rows above the box stay untouched.
  tk::label("ÉÅÂÑ Ǻ", kInk, 0, 10, 40, 200, 30, 30);
  EXPECT_EQ(tk::lit_pixels(10, 40, 200, 30).outside, 0u);
  EXPECT_FALSE(tk::rows_with(kInk, 10, 40, 200, 3).empty()) << "the accents are cut at the box's top";
  ASSERT_EQ(FSS_set_font("kaiu.ttf"), 0);
  tk::label("中文字體顯示", kInk, 0, 10, 100, 300, 40, 40);
  // The first label is still on the screen, so the rectangle spans rows 40 to 139 to take in both
  // texts.
  EXPECT_EQ(tk::lit_pixels(10, 40, 300, 100).outside, 0u);
  EXPECT_GT(tk::lit_pixels(10, 100, 300, 40).inside, 200u);
}

TEST(PanelText, BoxesPartlyOffTheScreenAreClipped) {
  TextScreen ts;
  const int W = main_screen.width, H = main_screen.height;
  struct Case {
    int x, y, w, h;
  };
  // The boxes cross the top left corner, the right edge, the bottom edge and the bottom right
  // corner. The last two are wholly off the screen, one far to the left and one starting at the
  // first column and row past the end.
  const Case cases[] = {{-40, -15, 120, 50}, {W - 50, 10, 200, 40}, {20, H - 20, 200, 60},
                        {W - 30, H - 10, 100, 100}, {-500, 50, 100, 40}, {W, H, 50, 50}};
  for (const Case& c : cases) {
    spDrawBox(0, 0, W - 1, H - 1, 0);
    tk::label("Écran ÅÄÖ\nsecond line", kInk, kBack, c.x, c.y, c.w, c.h, 24);
    tk::Lit l = tk::lit_pixels(c.x, c.y, c.w, c.h);
    EXPECT_EQ(l.outside, 0u) << c.x << "," << c.y;
    // The outer max is needed for boxes off the screen: x -500 and width 100 give min(W, -400) - 0
    // = -400, which has to count as 0 columns. For the first box the visible part is 80 x 35 =
    // 2800 pixels.
    long long vis_w = std::max(0, std::min(W, c.x + c.w) - std::max(0, c.x));
    long long vis_h = std::max(0, std::min(H, c.y + c.h) - std::max(0, c.y));
    EXPECT_EQ(l.inside, size_t(vis_w * vis_h)) << "the visible part is background or ink";
  }
  // The 8-bit path clips the same way.
  spDrawBox(0, 0, W - 1, H - 1, 0);
  EXPECT_EQ(sp_draw_string("Edge of the screen", 30, kInk, kBack, -60, -10, 400, 60, 0), 0);
  EXPECT_EQ(sp_draw_string("Edge of the screen", 30, kInk, kBack, W - 40, H - 12, 400, 60, 8), 0);
  EXPECT_GT(tk::lit_pixels(0, 0, W, H).inside, 0u);
}

TEST(PanelText, SizesFromFontSizeWithAFallbackForTheScreen) {
  struct Case {
    fbdev::Geometry g;
    int want;
  };
  const Case cases[] = {{fbdev::Geometry::argb8888(1280, 720), 42}, {fbdev::Geometry::argb8888(720, 480), 21},
                        {fbdev::Geometry::rgb565(1920, 1080), 60}, {fbdev::Geometry::argb8888(800, 600), 35}};
  for (const Case& c : cases) {
    // Each screen has to start without a FontSize, because the round before leaves 33 behind and
    // the first check expects the fallback.
    TextScreen ts(c.g);
    EXPECT_EQ(sp_font_size(), c.want) << c.g.xres << "x" << c.g.yres;
    // A value that is not a number counts as no value, so the size chosen for the screen still
    // applies.
    nv::set("FontSize", "abc");
    EXPECT_EQ(sp_font_size(), c.want);
    nv::set("FontSize", "33");
    EXPECT_EQ(sp_font_size(), 33);
  }
  TextScreen ts;
  // Size 0 draws no lines and divides by nothing: only the background.
  tk::label("Hello", kInk, kBack, 10, 10, 100, 40, 0);
  EXPECT_TRUE(tk::rows_with(kInk, 10, 10, 100, 40).empty());
  EXPECT_EQ(Screen::drawn(50, 30), kBack);
  // A negative size is handled like 0: no text is drawn.
  tk::label("Hello", kInk, kBack, 10, 100, 100, 40, -5);
  EXPECT_TRUE(tk::rows_with(kInk, 10, 100, 100, 40).empty());
}

TEST(PanelText, Utf8Decoding) {
  struct Case {
    const char* text;
    // Each character takes two words, the high byte of its code and then the whole code. The bytes
    // E4 B8 AD give 0x4000 + 0x0E00 + 0x2D = 0x4E2D, so the words are 0x4E and 0x4E2D.
    std::vector<uint32_t> words;
  };
  // A byte that cannot be decoded gives one 0xFFFD pair, and decoding goes on at the very next
  // byte, so a four-byte form gives four pairs. Some literals are split in two because a hex
  // escape takes in all hex digits after it: \x80b would be one escape.
  const Case cases[] = {
      {"", {}},
      {"Az", {0, 'A', 0, 'z'}},
      {"\xC3\xA9", {0x00, 0xE9}},
      {"\xE4\xB8\xAD", {0x4E, 0x4E2D}},
      {"a\x80" "b", {0, 'a', 0xFF, 0xFFFD, 0, 'b'}},                        // stray continuation byte
      {"\xF0\x9F\x98\x80", {0xFF, 0xFFFD, 0xFF, 0xFFFD, 0xFF, 0xFFFD, 0xFF, 0xFFFD}},  // four-byte form
      {"\xE4\xB8", {0xFF, 0xFFFD, 0xFF, 0xFFFD}},                          // cut short at the end
      {"\xC3" "A", {0xFF, 0xFFFD, 0, 'A'}},                                 // lead without continuation
  };
  for (const Case& c : cases) {
    // A byte gives at most one pair, so twice the length is enough; the two extra words keep the
    // buffer from being empty for the empty text.
    std::vector<uint32_t> out(std::strlen(c.text) * 2 + 2, 0xDEADBEEF);
    // The result counts words and not characters: "Az" gives 4.
    int n = UTF8to16(c.text, out.data());
    ASSERT_EQ(n, int(c.words.size())) << c.text;
    out.resize(size_t(n));
    EXPECT_EQ(out, c.words) << c.text;
  }
  EXPECT_EQ(UTF8to16(nullptr, nullptr), 0);
  uint32_t small[3] = {7, 7, 7};
  // Three words hold one pair and a half. The second pair does not fit, so decoding stops after
  // "a" and the third word keeps its 7.
  EXPECT_EQ(UTF8to16_bounded("abc", small, 3), 2) << "whole slots only";
  EXPECT_EQ(small[2], 7u);
}

// Two threads drawing at different sizes at once leave the same pixels as
// the same drawing done one after the other.
TEST(PanelText, TwoThreadsDrawingAtOnceGiveTheSamePixels) {
  TextScreen ts(fbdev::Geometry::argb8888(640, 240));
  // The two drawings use separate columns, 0 to 299 here and 320 to 639 for the other, so their
  // order cannot change the picture. The label sizes differ, 21 against 42, so a scale leaking
  // from one thread into the other would show in the pixels.
  auto left = [] {
    tk::label("Network settings\nIP address 10.0.0.1", kInk, kBack, 0, 0, 300, 110, 21);
    sp_draw_string("Output 1280x720", 0, kInk, kBack, 0, 120, 300, 40, 4);
  };
  auto right = [] {
    tk::label("Display\nTime and power", 0xFFFFEE00, kBack, 320, 0, 320, 110, 42);
    sp_draw_string("Language", 0, 0xFFFFEE00, kBack, 320, 120, 320, 90, 0);
  };
  left();
  right();
  const fbpng::Image want = ts.screen().picture();
  for (int round = 0; round < 5; ++round) {
    // The screen is cleared so that pixels left from the reference drawing cannot stand in for
    // ones the threads failed to draw.
    spDrawBox(0, 0, 639, 239, 0);
    std::atomic<bool> go{false};
    std::thread a([&] {
      // Both threads spin until the flag is set, so that neither finishes before the other has
      // started.
      while (!go) {}
      // A repeat lands on the same pixels as the pass before it, so ten passes must equal the
      // single reference pass while giving the threads more time to overlap.
      for (int i = 0; i < 10; ++i) left();
    });
    std::thread b([&] {
      while (!go) {}
      for (int i = 0; i < 10; ++i) right();
    });
    go = true;
    a.join();
    b.join();
    fbpng::Image got = ts.screen().picture();
    ASSERT_EQ(got.rgba, want.rgba) << "round " << round;
  }
}

TEST(PanelText, TextOverAPictureIsCopiedWhole) {
  TextScreen ts;
  spDrawBox(0, 0, 319, 239, 0xFF336699);
  std::vector<uint16_t> t = tk::u16("MSG\rBOX");
  // Without the compositor's picture the box is empty: black, with the text.
  EXPECT_EQ(spFontBoxDrawing(t.data(), kInk, "/kyx/images/MSGbgimage.png", 20, 20, 200, 100, 21, 21), 0);
  // The box ends at column 219 and row 119, so this pixel is just inside its far corner; (19, 19)
  // below is just outside the near one.
  EXPECT_EQ(Screen::drawn(215, 115), 0u) << "no transparency";
  EXPECT_EQ(Screen::drawn(19, 19), 0xFF336699u);
  EXPECT_EQ(ink_lines(20, 20, 200, 100), 1) << "carriage return does not break here";
  std::vector<uint16_t> two = tk::u16("MESSAGE\nBOX TEXT");
  spFontBoxDrawing(two.data(), kInk, "/kyx/images/MSGbgimage.png", 20, 20, 200, 100, 21, 21);
  EXPECT_EQ(ink_lines(20, 20, 200, 100), 2);
  // Off the screen's edge it is clipped.
  spFontBoxDrawing(two.data(), kInk, "", 250, 200, 200, 100, 21, 21);
  // Only 70 x 40 pixels of this box are on the screen. Its visible part reaches the last pixel,
  // which turns from the blue fill to black.
  EXPECT_EQ(Screen::drawn(319, 239), 0u);
}

TEST(PanelText, TheTestVariantDrawsUtf8) {
  TextScreen ts;
  EXPECT_EQ(DrawFontToBitmapTEST("GRÜSSE\r\nZWEI", kInk, 0, 10, 10, 200, 80, 21, 21), 0);
  EXPECT_EQ(ink_lines(10, 10, 200, 80), 2) << "only the line feed breaks";
}

// ---- tickers ------------------------------------------------------------------

struct TickerRun {
  std::thread t;
  // Set by the ticker's thread once the call has returned and polled by the test's thread, hence
  // atomic.
  std::atomic<bool> done{false};
  template <class F>
  explicit TickerRun(F f) : t([this, f] {
      f();
      done = true;
    }) {}
  ~TickerRun() {
    // The stop request has to come before the join, which would otherwise wait for a ticker that
    // is still scrolling. The join itself is needed even after a failed check, since destroying a
    // joinable std::thread ends the process.
    nv::set("TICKER_STATE", "STOP_TICKER");
    t.join();
  }
};

TEST(PanelText, TickersScrollTheFileAndPutTheScreenBackWhenStopped) {
  for (int mode : {SP_TEXT_TICKER_HORIZONTAL, SP_TEXT_TICKER_VERTICAL}) {
    SCOPED_TRACE(mode);
    TextScreen ts;
    mkdir(box::path("/tmp").c_str(), 0755);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the ticker starts.
    std::ofstream(box::path("/tmp/ticker.txt")) << "Breaking news: the ticker runs\nSecond line of news\n";
    spDrawBox(0, 0, 319, 239, 0xFF224466);
    // The box covers rows 80 to 119, so its upper 20 rows lie over the picture and its lower 20
    // over this band.
    spDrawBox(0, 100, 319, 139, 0);  // an empty band under part of the box
    const fbpng::Image before = ts.screen().picture();
    const char* path = "/tmp/ticker.txt";
    // Declared after the screen and the path, so it is destroyed first and the thread is joined
    // while both still exist.
    TickerRun run([&] {
      // In the ticker modes the text argument carries the path of a file as an 8-bit string, hence
      // the cast.
      spFontDrawing(reinterpret_cast<const uint16_t*>(path), kInk, kBack, 20, 80, 280, 40, 0, 0, 8, mode);
    });
    EXPECT_TRUE(wait_until([] { return !tk::rows_with(kInk, 20, 80, 280, 40).empty(); }, 8000)) << "text scrolls in";
    // Over the picture the background is not drawn; over the empty band it is.
    size_t odd = 0;
    for (int r = 80; r < 120; ++r)
      for (int c = 20; c < 300; ++c) {
        // The ticker is still running here, so where the ink falls is not known; the check is that
        // a pixel is either ink or what its row must show without ink.
        uint32_t v = Screen::drawn(c, r);
        if (v != kInk && v != (r < 100 ? 0xFF224466u : kBack)) ++odd;
      }
    EXPECT_EQ(odd, 0u);
    // Leaving for the menu is one way to stop a ticker; ShowMSG, used in the next test, is
    // another.
    nv::set("STATUS", "gotoMenu");
    EXPECT_TRUE(wait_until([&] { return run.done.load(); }, 8000));
    EXPECT_EQ(nv::get("TICKER_PLAYING"), "NO");
    EXPECT_EQ(ts.screen().picture().rgba, before.rgba) << "the screen is put back";
  }
}

TEST(PanelText, ATickerWaitsForItsFileAndStillStops) {
  TextScreen ts;
  const char* path = "/tmp/not-yet.txt";
  TickerRun run([&] {
    spFontDrawing(reinterpret_cast<const uint16_t*>(path), kInk, kBack, 0, 0, 100, 30, 0, 0, 2,
                  SP_TEXT_TICKER_HORIZONTAL);
  });
  // Long enough for a ticker that gave up on the absent file to return and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.done.load());
  nv::set("ShowMSG", "YES");
  EXPECT_TRUE(wait_until([&] { return run.done.load(); }, 3000));
}

TEST(PanelText, TheOneShotTickerFinishes) {
  TextScreen ts;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(DrawFontToBitmapMoveLeftFileTEST("Short", kInk, kBack, 0, 0, 100, 30, 40), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The five letters count as 10, which agrees with the two words a character that UTF8to16 gives.
  EXPECT_NE(out.find("str_len = 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("panelkit STATUS = (null)\n"), std::string::npos);
  EXPECT_NE(out.find("TICKER FINISH"), std::string::npos);
}

// ---- the 8-bit font path --------------------------------------------------------

TEST(PanelFont, SizesAndBuffersOfEightBitText) {
  TextScreen ts;
  // The sizes start at -1, so the zeros show that the empty string's size is really written.
  int w = -1, h = -1;
  EXPECT_EQ(sp_get_string_size("", 20, &w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  int qw, qh, cw, ch;
  ASSERT_EQ(sp_get_char_size('?', 20, &qw, &qh), 0);
  ASSERT_EQ(sp_get_char_size(7, 20, &cw, &ch), 0) << "a control code is measured as ?";
  EXPECT_EQ(cw, qw);
  // Codes above ASCII are measured as the question mark too.
  ASSERT_EQ(sp_get_char_size(200, 20, &cw, &ch), 0);
  EXPECT_EQ(cw, qw);
  ASSERT_EQ(sp_get_string_size("AB", 20, &w, &h), 0);
  int aw, ah, bw, bh;
  sp_get_char_size('A', 20, &aw, &ah);
  sp_get_char_size('B', 20, &bw, &bh);
  // The width is the plain sum of the advances, with no kerning, and the height is that of the
  // tallest character.
  EXPECT_EQ(w, aw + bw);
  EXPECT_EQ(h, std::max(ah, bh));

  // Three bytes a pixel is not a supported depth, and the answer is a null pointer.
  EXPECT_EQ(sp_get_string_buffer("AB", 20, kInk, kBack, 3, &w, &h), nullptr);
  const uint32_t fg565 = ((kInk >> 8) & 0xF800) | ((kInk >> 5) & 0x07E0) | ((kInk >> 3) & 0x1F);
  const uint32_t bg565 = ((kBack >> 8) & 0xF800) | ((kBack >> 5) & 0x07E0) | ((kBack >> 3) & 0x1F);
  for (int bpp : {4, 2, 1}) {
    // The buffer belongs to the caller, who releases it with free.
    uint8_t* buf = sp_get_string_buffer("Hi!", 24, kInk, kBack, bpp, &w, &h);
    ASSERT_NE(buf, nullptr) << bpp;
    size_t fg = 0, bg = 0, other = 0;
    for (int i = 0; i < w * h; ++i) {
      uint32_t v = 0;
      // Copying just the pixel's bytes into a zeroed word gives its value at each depth on a
      // little-endian machine.
      std::memcpy(&v, buf + size_t(i) * size_t(bpp), size_t(bpp));
      uint32_t want_fg = bpp == 4 ? kInk : bpp == 2 ? fg565 : (kInk & 0xFF);
      uint32_t want_bg = bpp == 4 ? kBack : bpp == 2 ? bg565 : (kBack & 0xFF);
      (v == want_fg ? fg : v == want_bg ? bg : other)++;
    }
    // Glyphs are not smoothed: a blended edge pixel would match neither colour and be counted
    // here.
    EXPECT_EQ(other, 0u) << bpp;
    EXPECT_GT(fg, 40u) << bpp;
    EXPECT_GT(bg, fg) << bpp;
    std::free(buf);
  }
}

TEST(PanelFont, ACompoundGlyphIsBuiltFromItsParts) {
  // The engine draws each part of a compound glyph into the same image. No
  // 8-bit code reaches an accented glyph, so the SDK is asked directly.
  TextScreen ts;
  RUA* rua = nullptr;
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  // Maps an 8-bit code to the font's character; just the two letters compared below get an entry.
  RMuint16 map[256] = {};
  map[static_cast<unsigned char>('e')] = 'e';
  map[0xE9] = 0xE9;
  RMTTFont* font = nullptr;
  RMnonAscii* path = RMnonAsciiFromAscii(box::path("/kyx/SDK/Vera.ttf").c_str());
  ASSERT_EQ(RMTTOpenFont(path, map, &font), RM_OK);
  RMFreeNonAscii(path);
  // Opening without a profile is refused and must not claim the engine, since the same engine is
  // opened properly just after.
  ASSERT_EQ(RUASetProperty(rua, RUAGfxEngineModule(1), RUA_GFX_OPEN, nullptr, 0, nullptr, 0), RM_INVALIDPARAMETER);
  RMGFXOpenProfile profile{RUA_GFX_PROFILE_KIND, 1, 0, 0, 0, 0};
  RMuint32 engine = RUAGfxEngineModule(1);  // the toolkit holds engine 0
  ASSERT_EQ(RUASetProperty(rua, engine, RUA_GFX_OPEN, &profile, sizeof profile, nullptr, 0), RM_OK);
  // Results go out through pointers because the ASSERT macros need a function that returns void.
  auto image = [&](RMuint8 code, std::vector<RMuint8>* out, RMuint32* parts) {
    RMTTGlyphMetrics m{};
    ASSERT_EQ(RMTTGetGlyphMetrics(font, code, &m), RM_OK);
    ASSERT_EQ(RMTTGetCompoundCount(font, &m, parts), RM_OK);
    // The pixel size is scaled to a 2048-unit em: a font with 2048 units gives 40, one with 1000
    // gives 81 after truncation.
    const RMuint32 scale = 40 * 2048 / font->units_per_em;
    RMGFXGlyphSizeQuery q{m.advance, m.lsb, m.x_min, m.y_min, m.x_max, m.y_max, font->units_per_em,
                          font->ascender, font->descender, font->line_gap, scale};
    RMGFXGlyphSize s{};
    ASSERT_EQ(RUAExchangeProperty(rua, engine, RUA_GFX_GLYPH_SIZE, &q, sizeof q, &s, sizeof s), RM_OK);
    const RMuint32 bytes = RMGFXGlyphRowBytes(s.width) * s.height;
    RMuint32 target = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, bytes);
    ASSERT_NE(target, 0u);
    for (RMuint32 p = 0; p < *parts; ++p) {
      // The first part clears the image and later parts are added to it. Clearing at each part
      // would leave just the accent of the é.
      RMGFXGlyphCommand cmd{RMTTGetGlyphPointer(font, &m, p), target, RMuint16(s.width), RMuint16(s.height), scale,
                            font->ascender, RMuint16(p == 0 ? RM_GFX_GLYPH_CLEAR : 0), 0};
      ASSERT_NE(cmd.glyph, 0u);
      ASSERT_EQ(RUASetProperty(rua, engine, RUA_GFX_GLYPH, &cmd, sizeof cmd, nullptr, 0), RM_OK);
    }
    // The memory is locked before it is mapped and released in the reverse order; the bytes are
    // copied out in between, as the pointer is of no use after unmapping.
    ASSERT_EQ(RUALock(rua, target, bytes), RM_OK);
    RMuint8* px = RUAMap(rua, target, bytes);
    ASSERT_NE(px, nullptr);
    out->assign(px, px + bytes);
    RUAUnMap(rua, px, bytes);
    RUAUnLock(rua, target, bytes);
    RUAFree(rua, target);
  };
  std::vector<RMuint8> e, eacute;
  RMuint32 e_parts = 0, eacute_parts = 0;
  image('e', &e, &e_parts);
  image(0xE9, &eacute, &eacute_parts);
  EXPECT_EQ(e_parts, 1u);
  EXPECT_EQ(eacute_parts, 2u) << "e and its accent";
  // The byte-by-byte comparison makes sense only if both images have the same size.
  ASSERT_EQ(e.size(), eacute.size());
  size_t extra = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    // The images hold one bit a pixel. With 0x3C in the e and 0x7C in the é nothing is missing,
    // and the extra bit 0x40 counts as one pixel of accent.
    EXPECT_EQ(e[i] & ~eacute[i], 0) << "every bit of the e is in the é, byte " << i;
    extra += size_t(__builtin_popcount(unsigned(eacute[i] & ~e[i])));
  }
  EXPECT_GT(extra, 20u) << "the accent";
  RMTTCloseFont(font);
  RUADestroyInstance(rua);
}

TEST(PanelFont, BusyAnswersAreAskedAgain) {
  TextScreen ts;
  // The simulated SDK will answer busy 25 times; the calls below must repeat their requests and
  // not report an error.
  mrua_sim::set_busy_answers(25);
  int w = 0, h = 0;
  ASSERT_EQ(sp_get_char_size('W', 30, &w, &h), 0);
  EXPECT_GT(w, 10);
  uint8_t* buf = sp_get_string_buffer("Busy", 30, kInk, 0, 4, &w, &h);
  EXPECT_NE(buf, nullptr);
  std::free(buf);
}

TEST(PanelFont, WithoutTheFontFileNothingIsMeasured) {
  ::testing::internal::CaptureStdout();
  {
    // The second argument leaves the font file out.
    TextScreen ts(fbdev::Geometry::argb8888(320, 240), false);
    int w, h;
    EXPECT_EQ(sp_get_char_size('A', 20, &w, &h), -1);
    EXPECT_EQ(sp_draw_string("Text", 0, kInk, kBack, 0, 0, 100, 30, 0), -1);
    EXPECT_EQ(sp_draw_string("Text", 20, kInk, kBack, 0, 0, 100, 30, 0), -1);
    EXPECT_EQ(tk::lit_pixels(0, 0, 320, 240).inside, 0u);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("open font *****************"), std::string::npos);
  EXPECT_NE(out.find("Error open /kyx/SDK/Vera.ttf"), std::string::npos);
}

TEST(PanelFontDeathTest, AGraphicsEngineThatCannotBeSetUpEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The statement runs in a child process, so neither the failure set there nor the exit reaches
  // the other tests.
  EXPECT_EXIT(
      {
        mrua_sim::set_failures(mrua_sim::FAIL_INSTANCE);
        sp_open_font();
      },
      ::testing::ExitedWithCode(1), "Error creating RUA instance! 9");
  // The expected text is a regular expression, so the bracket and the dots are escaped. The
  // printed range is half open: engines 0 and 1.
  EXPECT_EXIT(
      {
        mrua_sim::set_failures(mrua_sim::FAIL_GFX);
        sp_open_font();
      },
      ::testing::ExitedWithCode(1), "Cannot open a gfx engine \\[0\\.\\.2\\[");
}

TEST(PanelFont, OpeningAgainDoesNotTakeAnotherEngine) {
  TextScreen ts;
  // There are just two engines, so five opens would run out if each took a new one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sp_open_font(), 0);
  int w, h;
  EXPECT_EQ(sp_get_char_size('A', 20, &w, &h), 0);
}

}  // namespace
