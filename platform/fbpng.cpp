/*
 * Copies the visible screen of a framebuffer into an RGBA picture, and moves such pictures to and
 * from PNG files through libpng's simplified interface. capture asks fbdev for the layout first,
 * because the length to map depends on it, then converts each pixel through channel and widen.
 * Pixels are held as four bytes in red, green, blue, alpha order with no row padding, and argb and
 * the PNG calls rely on that.
 */
#include "fbpng.h"

#include "fbdev.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace fbpng {
namespace {

uint8_t widen(uint32_t v, uint32_t bits) {
  if (bits == 0) return 0;
  // Wider channels keep their top 8 bits.
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  // Repeat the value's bits until 8 are filled: 5-bit 31 -> 255, 0 -> 0.
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | v;
    filled += int(bits);
  }
  // Drops the surplus low bits: 5-bit 16 is repeated to 528 in 10 bits, and shifting by 2 gives
  // 132.
  return uint8_t(out >> (filled - 8));
}

uint8_t channel(uint32_t px, const fb_bitfield& f) {
  if (f.length == 0 || f.offset >= 32) return 0;
  uint32_t len = f.length > 32 ? 32 : f.length;
  // Shifting a 32-bit value by 32 is undefined, so the full mask is a separate case.
  uint32_t mask = len >= 32 ? 0xFFFFFFFFu : ((1u << len) - 1u);
  return widen((px >> f.offset) & mask, len);
}

}  // namespace

// Packs the bytes as 0xAARRGGBB. x and y must lie inside the picture, as they are not checked.
uint32_t Image::argb(uint32_t x, uint32_t y) const {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool capture(const std::string& fb_path, Image* out, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  fbdev::Handle h;
  if (fbdev::open(fb_path, &h, true) != 0) {
    *err = "cannot open " + fb_path + ": " + std::strerror(errno);
    return false;
  }
  struct fb_fix_screeninfo fix;
  struct fb_var_screeninfo var;
  if (fbdev::get_fixed(h, &fix) != 0 || fbdev::get_variable(h, &var) != 0) {
    fbdev::close(&h);
    *err = "cannot read the screen information of " + fb_path;
    return false;
  }
  uint32_t bpp = var.bits_per_pixel / 8;
  if (var.xres == 0 || var.yres == 0 || bpp == 0 || bpp > 4) {
    fbdev::close(&h);
    *err = "unusable screen geometry";
    return false;
  }
  size_t stride = fix.line_length != 0 ? fix.line_length : size_t(var.xres) * bpp;
  // A row length of zero or one shorter than the visible pixels is replaced by the unpadded
  // length, so that rows do not overlap.
  if (stride < size_t(var.xres) * bpp) stride = size_t(var.xres) * bpp;
  size_t page = fbdev::page_size();
  // The mapping begins at a page boundary, the screen perhaps later: with 4096-byte pages, a start
  // of 0x10100 gives offset 256. The extra page in the length covers this.
  size_t offset = size_t(fix.smem_start % page);
  size_t len = page + stride * var.yres;
  auto* base = static_cast<const uint8_t*>(fbdev::map(h, len, true));
  if (base == nullptr) {
    fbdev::close(&h);
    *err = "cannot map " + fb_path;
    return false;
  }
  out->width = var.xres;
  out->height = var.yres;
  out->rgba.assign(size_t(var.xres) * var.yres * 4, 0);
  for (uint32_t y = 0; y < var.yres; ++y) {
    const uint8_t* row = base + offset + size_t(y) * stride;
    uint8_t* o = &out->rgba[size_t(y) * var.xres * 4];
    for (uint32_t x = 0; x < var.xres; ++x, o += 4) {
      uint32_t px = 0;
      // Builds the pixel with its lowest byte first: bytes 00 F8 become 0xF800, which is full red
      // in RGB565.
      for (uint32_t b = 0; b < bpp; ++b) px |= uint32_t(row[size_t(x) * bpp + b]) << (8 * b);
      o[0] = channel(px, var.red);
      o[1] = channel(px, var.green);
      o[2] = channel(px, var.blue);
      // A format without a transparency channel gives opaque pixels.
      o[3] = var.transp.length == 0 ? 255 : channel(px, var.transp);
    }
  }
  fbdev::unmap(const_cast<uint8_t*>(base), len);
  fbdev::close(&h);
  return true;
}

bool write_png(const std::string& path, const Image& img, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  // libpng reads width x height x 4 bytes from the buffer without knowing its size, so a mismatch
  // must be stopped here.
  if (img.rgba.size() != size_t(img.width) * img.height * 4) {
    *err = "picture size does not match its pixels";
    return false;
  }
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = img.width;
  pi.height = img.height;
  pi.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&pi, path.c_str(), 0, img.rgba.data(), 0, nullptr) == 0) {
    *err = std::string("cannot write ") + path + ": " + pi.message;
    return false;
  }
  return true;
}

bool read_png(const std::string& path, Image* out, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&pi, path.c_str()) == 0) {
    *err = std::string("cannot read ") + path + ": " + pi.message;
    return false;
  }
  // Set between the two read calls, this makes libpng convert the file's own format to RGBA, and
  // PNG_IMAGE_SIZE below depends on it.
  pi.format = PNG_FORMAT_RGBA;
  out->width = pi.width;
  out->height = pi.height;
  out->rgba.assign(PNG_IMAGE_SIZE(pi), 0);
  if (png_image_finish_read(&pi, nullptr, out->rgba.data(), 0, nullptr) == 0) {
    *err = std::string("cannot decode ") + path + ": " + pi.message;
    png_image_free(&pi);
    return false;
  }
  return true;
}

}  // namespace fbpng
