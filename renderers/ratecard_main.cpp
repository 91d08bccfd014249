// ratecard: the currency board. It loads the board picture of the content
// package (/opt/Scenario/Zone1/money.jpg, at 768 x 1024), reads the rate
// table with tablefeed, writes the table's second to fifth fields in red at
// their places on the board with the font engine, and saves the board as
// /tmp/money_s.jpg (through a temporary file, so a half-written board is
// never turned or drawn). No arguments; exit status 0 when a board was
// written, 1 when none was.
#include "panelimage.h"
#include "strip_common.h"
#include "strip_font.h"
#include "strip_jpeg.h"
#include "strip_layout.h"
#include "tablefeed.h"

#include "boxroot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 1024;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr int kFirstX = 277;
constexpr int kStep = 35;
const int kBaselines[4] = {317, 493, 668, 844};

// One character at (x, baseline y), at 80 by 80, clipped to the board.
void draw_char(strips::Raster* board, unsigned code, int x, int y) {
  FSS_run_lock run;
  FSS_set_scale(0x500000, 0, 0, 0x500000);
  FS_BITMAP* g = FSS_get_bitmap(code);
  if (g == nullptr) return;
  strips::paint_glyph(board, *g, x, y - g->hi_y, 0, board->height, kRed);
  FSS_free_char(g);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (s_init_fb() != 0) std::printf("ratecard: no framebuffer; the board is still made\n");
  strips::font_startup_with_font("kaiu.ttf");
  uint32_t* picture = reinterpret_cast<uint32_t*>(s_load_image("/opt/Scenario/Zone1/money.jpg", kWidth, kHeight));
  if (picture == nullptr) {
    std::printf("ratecard: no board picture; no board is written\n");
    s_close_fb();
    return 1;
  }
  strips::Raster board;
  board.width = kWidth;
  board.height = kHeight;
  board.pixels.assign(picture, picture + size_t(kWidth) * kHeight);
  std::free(picture);

  char* fields[TABLEFEED_MAX_FIELDS] = {};
  int records = 0, columns = 0;
  try_to_parser(fields, &records, &columns);
  for (int e = 1; e <= 4; ++e) {
    if (fields[e] == nullptr) continue;
    for (size_t i = 0; fields[e][i] != '\0'; ++i)
      draw_char(&board, static_cast<unsigned char>(fields[e][i]), kFirstX + kStep * int(i), kBaselines[e - 1]);
  }
  for (char* f : fields) std::free(f);

  int r = strips::write_jpeg(box::path("/tmp/money_s.jpg"), board.pixels.data(), kWidth, kHeight, size_t(kWidth));
  s_close_fb();
  return r == 0 ? 0 : 1;
}
