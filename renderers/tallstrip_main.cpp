// tallstrip: turns each line of a text file into a vertical JPEG strip for
// the ticker scrollers: the text wrapped into lines as wide as the band,
// stacked, with a blank band-high margin above and below. Every line
// overwrites the strip of the line before.
//
//   tallstrip filename FG_COLOR BG_COLOR Width Hight Font_Size Language
//
// Exit status 0 when a strip was written, 1 when none was.
#include "boxtext.h"
#include "strip_common.h"
#include "strip_font.h"
#include "strip_jpeg.h"
#include "strip_layout.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "Usage: tallstrip filename FG_COLOR BG_COLOR Width Hight Font_Size Language";

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 8) {
    std::puts(kUsage);
    return 1;
  }
  uint32_t fg = strips::parse_colour(argv[2], 0xFF000000u);
  uint32_t bg = strips::parse_colour(argv[3], 0xFF000000u);
  std::printf("fg:0x%x, bg:0x%x\n", fg, bg);
  long width = boxtext::to_int(argv[4]);
  long hight = boxtext::to_int(argv[5]);
  long size = boxtext::to_int(argv[6]);
  long language = boxtext::to_int(argv[7]);
  if (!strips::size_ok(width) || !strips::size_ok(hight) || !strips::size_ok(size)) {
    std::printf("tallstrip: Width %ld, Hight %ld and Font_Size %ld must be 1 to %ld; no strip\n", width, hight, size,
                strips::kMaxSize);
    return 1;
  }
  std::string out_name;
  if (!strips::output_path(argv[1], &out_name)) {
    std::printf("tallstrip: the path of the text file is too long; no strip\n");
    return 1;
  }
  strips::font_startup(language);
  int s = int(size);
  strips::set_scale(s, 4 * s / 5);

  FILE* in = std::fopen(strips::host_path(argv[1]).c_str(), "rb");
  if (in == nullptr) {
    std::printf("tallstrip: cannot read %s; no strip\n", argv[1]);
    return 1;
  }
  std::string out_path = strips::host_path(out_name);
  strips::TallStrip layout;
  layout.width = int(width);
  layout.margin = int(hight);
  layout.line_rows = s;
  layout.fg = fg;
  layout.bg = bg;
  strips::LineReader lines(in);
  std::string line;
  bool long_line = false;
  std::vector<uint16_t> codes;
  strips::Raster raster;
  int written = 0;
  while (lines.next(&line, &long_line)) {
    if (long_line) std::printf("tallstrip: a line longer than %zu bytes is cut\n", strips::kLineBytes);
    if (!strips::decode_utf8(line, strips::kLineChars, &codes))
      std::printf("tallstrip: a line of more than %zu characters is cut\n", strips::kLineChars);
    int new_lines = 0;
    bool cut = false;
    if (!strips::draw_tall(codes, layout, &raster, &new_lines, &cut)) {
      std::printf("tallstrip: no memory for a strip of this line\n");
      continue;
    }
    if (cut) std::printf("tallstrip: the strip is cut after %d text lines\n", new_lines + 1);
    if (strips::write_jpeg(out_path, raster.pixels.data(), raster.width, raster.height, size_t(raster.width)) == 0)
      ++written;
  }
  std::fclose(in);
  return written > 0 ? 0 : 1;
}
