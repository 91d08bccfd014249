// widestrip: turns each line of a text file into one long horizontal JPEG
// strip for the ticker scrollers, with a blank lead-in and lead-out as wide
// as the ticker band. Every line overwrites the strip of the line before,
// so the file beside the text ends up holding the strip of the last line.
//
//   widestrip filename FG_COLOR BG_COLOR Width Hight Language [roatate]
//
// Exit status 0 when a strip was written, 1 when none was.
#include "boxtext.h"
#include "fbdev.h"
#include "strip_common.h"
#include "strip_font.h"
#include "strip_jpeg.h"
#include "strip_layout.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "Usage: widestrip filename FG_COLOR BG_COLOR Width Hight Language [roatate]";

// The screen size from the framebuffer (the rotate mode's baseline depends
// on it). False, with the box's lines, when it cannot be read.
bool screen_size(unsigned* xres, unsigned* yres) {
  std::string dev = fbdev::default_path();
  fbdev::Handle h;
  if (fbdev::open(dev, &h, true) != 0) {
    std::fprintf(stderr, "Can not open %s\n", dev.c_str());
    return false;
  }
  struct fb_fix_screeninfo fix;
  struct fb_var_screeninfo var;
  bool ok = true;
  if (fbdev::get_fixed(h, &fix) != 0) {
    std::fprintf(stderr, "Error reading fb fixed information.\n");
    ok = false;
  } else if (fbdev::get_variable(h, &var) != 0) {
    std::fprintf(stderr, "Error reading fb variable information.\n");
    ok = false;
  } else {
    *xres = var.xres;
    *yres = var.yres;
  }
  fbdev::close(&h);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 7 && argc != 8) {
    std::puts(kUsage);
    return 1;
  }
  uint32_t fg = strips::parse_colour(argv[2], 0xFF010101u);
  uint32_t bg = strips::parse_colour(argv[3], 0xFF010101u);
  std::printf("fg:0x%x, bg:0x%x\n", fg, bg);
  long width = boxtext::to_int(argv[4]);
  long hight = boxtext::to_int(argv[5]);
  long language = boxtext::to_int(argv[6]);
  bool rotate = argc == 8;
  if (!strips::size_ok(width) || !strips::size_ok(hight, 2)) {
    std::printf("widestrip: Width %ld and Hight %ld must be 1 to %ld and 2 to %ld; no strip\n", width, hight,
                strips::kMaxSize, strips::kMaxSize);
    return 1;
  }
  std::string out_name;
  if (!strips::output_path(argv[1], &out_name)) {
    std::printf("widestrip: the path of the text file is too long; no strip\n");
    return 1;
  }
  strips::font_startup(language);

  unsigned xres = 0, yres = 0;
  if (!screen_size(&xres, &yres)) return 1;
  int w = int(width), h = int(hight);
  if (!rotate) strips::set_scale(h, 4 * h / 5);
  else if (h == 60 || h == 80) strips::set_scale(8 * h / 10, 7 * h / 10);

  FILE* in = std::fopen(strips::host_path(argv[1]).c_str(), "rb");
  if (in == nullptr) {
    std::printf("widestrip: cannot read %s; no strip\n", argv[1]);
    return 1;
  }
  std::string out_path = strips::host_path(out_name);
  strips::WideStrip layout;
  layout.lead = w;
  layout.rows = h;
  layout.ascent = strips::wide_ascent(h, rotate, xres, yres);
  layout.fg = fg;
  layout.bg = bg;
  strips::LineReader lines(in);
  std::string line;
  bool long_line = false;
  std::vector<uint16_t> codes;
  strips::Raster raster;
  int written = 0;
  while (lines.next(&line, &long_line)) {
    if (long_line) std::printf("widestrip: a line longer than %zu bytes is cut\n", strips::kLineBytes);
    // One word of the list is kept for the blank after the line.
    if (!strips::decode_utf8(line, strips::kLineChars - 1, &codes))
      std::printf("widestrip: a line of more than %zu characters is cut\n", strips::kLineChars - 1);
    codes.push_back(32);
    std::printf("readbyte %zu\n", line.size());
    std::printf("str_len %zu\n", codes.size() * 2);
    bool cut = false;
    if (!strips::draw_wide(codes, layout, &raster, &cut)) {
      std::printf("widestrip: no memory for a strip of this line\n");
      continue;
    }
    if (cut) std::printf("widestrip: the strip is cut at %d pixels\n", raster.width);
    if (strips::write_jpeg(out_path, raster.pixels.data(), raster.width, h - 1, size_t(raster.width)) == 0)
      ++written;
  }
  std::fclose(in);
  return written > 0 ? 0 : 1;
}
