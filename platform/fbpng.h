// Pictures of a framebuffer: any framebuffer (the device or a stand-in file)
// read into 8-bit RGBA by its own channel layout, and RGBA pictures written
// to and read from PNG files with libpng. Used by the screenshot tool and by
// the tests that compare a drawn screen with a reference picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fbpng {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, rows top down

  // The pixel at (x, y) as 0xAARRGGBB.
  uint32_t argb(uint32_t x, uint32_t y) const;
};

// Reads the visible screen of a framebuffer (the same mapping and alignment
// fix as the toolkit makes). Channels narrower than 8 bits are widened by
// repeating their top bits; a framebuffer without an alpha channel reads as
// opaque. False with *err set on failure.
bool capture(const std::string& fb_path, Image* out, std::string* err);

bool write_png(const std::string& path, const Image& img, std::string* err);
bool read_png(const std::string& path, Image* out, std::string* err);

}  // namespace fbpng
