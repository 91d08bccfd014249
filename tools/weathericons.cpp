/*
 * Draws the weather icons in code and writes them as PNG files. icon() sorts a weather code into a
 * kind, paints that kind's shapes on a fresh transparent Canvas and returns the picture;
 * write_all() does this for the whole set. Shapes painted later cover earlier ones, so the order
 * of the drawing calls is part of each picture.
 */
#include "weathericons.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace weathericons {
namespace {

// The shapes below use fixed coordinates meant for 96 pixels; changing this alone would crop or
// pad the icons, not scale them.
constexpr int kSize = 96;

// A pixel is either fully clear or fully opaque; edges are not smoothed.
struct Canvas {
  fbpng::Image img;
  Canvas() {
    img.width = kSize;
    img.height = kSize;
    img.rgba.assign(size_t(kSize) * kSize * 4, 0);
  }
  void put(int x, int y, uint32_t rgb) {
    // Points outside are dropped, so the shapes need no clipping of their own.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    uint8_t* p = &img.rgba[(size_t(y) * kSize + x) * 4];
    p[0] = uint8_t(rgb >> 16);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb);
    p[3] = 255;
  }
  void disc(double cx, double cy, double r, uint32_t rgb) {
    // The extra 1 makes up for the rounding down of fractional centres; the distance test then
    // decides which pixels belong.
    for (int y = int(cy - r); y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r); x <= int(cx + r) + 1; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, rgb);
  }
  void box(int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(x, y, rgb);
  }
  // A line `w` pixels wide.
  void line(double x0, double y0, double x1, double y1, double w, uint32_t rgb) {
    // Sets discs at most one pixel apart, so the line has no gaps. From (54, 60) to (44, 76) the
    // length is 18.9, which gives 19 steps. The added 1 also keeps a line of no length from
    // dividing by zero.
    int steps = int(std::hypot(x1 - x0, y1 - y0)) + 1;
    for (int i = 0; i <= steps; ++i) {
      double t = double(i) / steps;
      disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, w / 2, rgb);
    }
  }
  // Three discs, with a box to level the base. At dy 0 it covers x 18 to 82 and y 22 to 66; a
  // negative dy lifts it.
  void cloud(uint32_t rgb, double dy = 0) {
    disc(34, 50 + dy, 16, rgb);
    disc(52, 42 + dy, 20, rgb);
    disc(68, 52 + dy, 14, rgb);
    box(34, 52 + int(dy), 68, 66 + int(dy), rgb);
  }
  void sun(double cx, double cy, double r) {
    // Eight rays, 45 degrees apart. With their rounded ends they reach r + 14 from the centre.
    for (int k = 0; k < 8; ++k) {
      double a = k * M_PI / 4;
      line(cx + std::cos(a) * (r + 4), cy + std::sin(a) * (r + 4), cx + std::cos(a) * (r + 12),
           cy + std::sin(a) * (r + 12), 4, 0xF5B400);
    }
    disc(cx, cy, r, 0xFFCC00);
  }
  void moon(double cx, double cy, double r) {
    // A second circle, up and to the right, is cut out to leave a crescent. For (48, 48, 24) its
    // centre is (60, 40) and its radius about 20. The cut clears whatever lies there, so a moon
    // has to be drawn before anything it shares space with.
    disc(cx, cy, r, 0xE8E8C8);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if ((x - cx - r / 2) * (x - cx - r / 2) + (y - cy + r / 3) * (y - cy + r / 3) <= r * r * 0.7) {
          uint8_t* p = &img.rgba[(size_t(y) * kSize + x) * 4];
          p[3] = 0;
        }
  }
};

enum class Kind { Thunder, Rain, Snow, Hail, Fog, Wind, Cold, Cloudy, PartSun, PartMoon, Sun, Moon, Hot, NoData };

Kind kind_of(int code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 37: case 38: case 39: case 45: case 47: return Kind::Thunder;
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 35: case 40: return Kind::Rain;
    case 13: case 14: case 15: case 16: case 41: case 42: case 43: case 46: return Kind::Snow;
    case 17: case 18: return Kind::Hail;
    case 19: case 20: case 21: case 22: return Kind::Fog;
    case 23: case 24: return Kind::Wind;
    case 25: return Kind::Cold;
    case 26: case 27: case 28: return Kind::Cloudy;
    case 30: case 44: return Kind::PartSun;
    case 29: return Kind::PartMoon;
    case 32: case 34: return Kind::Sun;
    case 31: case 33: return Kind::Moon;
    case 36: return Kind::Hot;
    // Codes 0 to 47 all have a case above, so this takes everything outside that range.
    default: return Kind::NoData;
  }
}

}  // namespace

fbpng::Image icon(int code) {
  Canvas c;
  const uint32_t grey = 0xB8BEC8, dark = 0x7A808C, blue = 0x3C8CE6;
  switch (kind_of(code)) {
    case Kind::Thunder:
      c.cloud(dark, -8);
      c.line(54, 60, 44, 76, 5, 0xFFD200);
      c.line(44, 76, 56, 76, 5, 0xFFD200);
      c.line(56, 76, 46, 92, 5, 0xFFD200);
      break;
    case Kind::Rain:
      c.cloud(grey, -10);
      for (int i = 0; i < 4; ++i) c.line(32 + 12 * i, 66, 28 + 12 * i, 80, 4, blue);
      break;
    case Kind::Snow:
      c.cloud(grey, -10);
      // Odd flakes sit 8 pixels lower, at y 74, 82, 74, 82.
      for (int i = 0; i < 4; ++i) c.disc(32 + 12 * i, 74 + (i % 2) * 8, 4, 0xFFFFFF);
      break;
    case Kind::Hail:
      c.cloud(grey, -10);
      for (int i = 0; i < 4; ++i) c.disc(32 + 12 * i, 74 + (i % 2) * 8, 4, 0x9AC8F0);
      break;
    case Kind::Fog:
      for (int i = 0; i < 4; ++i) c.box(16 + 4 * (i % 2), 28 + 14 * i, 78 - 4 * (i % 2), 34 + 14 * i, grey);
      break;
    case Kind::Wind:
      for (int i = 0; i < 3; ++i) c.line(14, 30 + 18 * i, 70 + 8 * (i % 2), 30 + 18 * i, 5, grey);
      for (int i = 0; i < 3; ++i) c.disc(74 + 8 * (i % 2), 26 + 18 * i, 6, grey);
      break;
    case Kind::Cold:
      c.box(42, 14, 54, 66, 0xD8ECFF);
      c.box(45, 40, 51, 66, blue);
      c.disc(48, 74, 12, blue);
      break;
    case Kind::Cloudy:
      c.cloud(code == 26 ? dark : grey);
      break;
    case Kind::PartSun:
      c.sun(34, 32, 14);
      c.cloud(grey, 8);
      break;
    case Kind::PartMoon:
      // The moon comes first: its cut reaches into the cloud's area and would make a hole there.
      c.moon(34, 32, 16);
      c.cloud(grey, 8);
      break;
    case Kind::Sun:
      c.sun(48, 48, 20);
      break;
    case Kind::Moon:
      c.moon(48, 48, 24);
      break;
    case Kind::Hot:
      c.sun(48, 48, 24);
      c.disc(48, 48, 12, 0xF04020);
      break;
    case Kind::NoData:
      c.disc(48, 48, 34, 0x8C8C8C);
      // Black only marks the inside of the ring. The loop below turns every black pixel clear,
      // which leaves the ring alone on a clear background.
      c.disc(48, 48, 26, 0x000000);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          uint8_t* p = &c.img.rgba[(size_t(y) * kSize + x) * 4];
          if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[3] = 0;
        }
      c.line(32, 32, 64, 64, 7, 0x8C8C8C);
      c.line(64, 32, 32, 64, 7, 0x8C8C8C);
      break;
  }
  return c.img;
}

bool write_all(const std::string& folder, std::string* err) {
  for (int code = 0; code <= kCodes; ++code) {
    // The last round writes the no-data icon under its own number instead of the loop's.
    int n = code == kCodes ? kNoData : code;
    // The first failure ends the run; files already written stay.
    if (!fbpng::write_png(folder + "/_" + std::to_string(n) + ".png", icon(n), err)) return false;
  }
  return true;
}

}  // namespace weathericons
