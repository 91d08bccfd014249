// Test pictures: JPEG and PNG files written with libjpeg and libpng from a
// pattern, and the reference decoders' output (djpeg, pngtopam) read back as
// 8-bit blue, green, red, alpha pixels for comparison with the reader's.
#pragma once

#include "launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pictures {

// A deterministic pattern with edges, gradients and noise (red, green,
// blue, alpha per pixel).
inline std::vector<uint8_t> pattern(int w, int h, uint32_t seed = 1) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  // The seed only reaches the low four bits of blue and the alpha; red, green and the checks are
  // the same for every seed. The unsigned arithmetic wraps, so the same seed gives the same
  // picture again.
  uint32_t s = seed * 2654435761u + 12345u;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Red runs from 0 at the left edge to 255 at the right. A picture one pixel wide divides by
      // 1 instead of 0.
      p[0] = uint8_t((x * 255) / (w > 1 ? w - 1 : 1));
      p[1] = uint8_t((y * 255) / (h > 1 ? h - 1 : 1));
      // Checks 7 pixels wide and 5 high. The noise flips just the low four bits, so bright checks
      // stay within 224..239 and dark ones within 16..31.
      p[2] = uint8_t(((x / 7 + y / 5) % 2) ? 230 : 20) ^ uint8_t((s >> 16) & 0x0F);
      p[3] = uint8_t((x * 3 + y * 5 + (s >> 24)) & 0xFF);
    }
  }
  return px;
}

struct JpegOptions {
  bool progressive = false;
  bool gray = false;
  int quality = 85;
  bool subsample = true;  // 4:2:0 (else 4:4:4)
};

// False means only that the file could not be opened: libjpeg's standard error manager ends the
// process on a fatal error.
inline bool write_jpeg(const std::string& path, int w, int h, const JpegOptions& o = {}, uint32_t seed = 1) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = o.gray ? 1 : 3;
  c.in_color_space = o.gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and overwrite earlier settings, so quality, sampling and
  // progression have to follow this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  // The defaults sample luma 2x2 against chroma 1x1, which is 4:2:0; 1x1 throughout gives 4:4:4. A
  // gray picture has no chroma to change.
  if (!o.gray && !o.subsample)
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const std::vector<uint8_t> px = pattern(w, h, seed);
  std::vector<uint8_t> row(size_t(w) * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = &px[size_t(c.next_scanline) * size_t(w) * 4];
    // Gray takes the pattern's red alone, a plain left-to-right ramp, and fills only the first w
    // bytes of the row.
    for (int x = 0; x < w; ++x) {
      if (o.gray) row[size_t(x)] = src[x * 4];
      else std::memcpy(&row[size_t(x) * 3], src + x * 4, 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return true;
}

// The pixels of a picture written with `trns` that have the transparent
// colour.
inline bool is_key_pixel(int x, int y) { return (x + y) % 5 == 0; }

struct PngOptions {
  int color_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  bool trns = false;  // a transparent colour (gray, RGB) or palette alphas
};

// Samples of the pattern at the PNG's depth.
inline bool write_png(const std::string& path, int w, int h, const PngOptions& o, uint32_t seed = 1) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error raised by libpng in the calls below jumps back here, and the caller gets false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), o.depth, o.color_type,
               o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int maxv = (1 << o.depth) - 1;
  // Zero entries also marks a picture without a palette in the tests below.
  const int entries = o.color_type == PNG_COLOR_TYPE_PALETTE ? (1 << o.depth) : 0;
  std::vector<png_color> plte(static_cast<size_t>(entries));
  std::vector<png_byte> palpha(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    // The casts wrap modulo 256: entry 7 is red 259 - 256 = 3, green 178, blue 502 - 256 = 246.
    plte[size_t(i)] = {png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 71 + 5)};
    palpha[size_t(i)] = png_byte(i * 53);
  }
  if (entries > 0) png_set_PLTE(png, info, plte.data(), entries);
  if (o.trns) {
    // libpng uses the fields that suit the colour type: a third of the maximum for gray (85 at
    // depth 8), full red and blue without green for RGB.
    png_color_16 key{};
    key.gray = png_uint_16(maxv / 3);
    key.red = png_uint_16(maxv);
    key.green = 0;
    key.blue = png_uint_16(maxv);
    // Alphas cover just the first entries, 9 of 16 at depth 4; by the PNG rules the rest of the
    // palette is opaque.
    if (entries > 0) png_set_tRNS(png, info, palpha.data(), entries / 2 + 1, nullptr);
    else png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  const std::vector<uint8_t> px = pattern(w, h, seed);
  // The rows start as zeros because samples under 8 bits are ORed into them.
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(rowbytes, 0));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Channels are taken in pattern order, so gray with alpha gets the pattern's green as its
      // alpha.
      for (int c = 0; c < channels; ++c) {
        int v;
        // The modulo keeps an index inside the palette. At 16 bits, 257 stretches 255 to 65535,
        // the added low bits make the two bytes differ, and min stops overflow. Otherwise the
        // value is scaled down: 128 at depth 4 becomes 1920 / 255 = 7.
        if (o.color_type == PNG_COLOR_TYPE_PALETTE) v = (p[0] + p[1] * 3 + x) % (entries);
        else if (o.depth == 16) v = std::min(65535, p[c] * 257 + ((x * 13 + y) & 0xFF));
        else v = (p[c] * maxv) / 255;
        // Some pixels take the transparent colour exactly (and only these:
        // the pattern never holds it otherwise).
        if (o.trns && entries == 0 && is_key_pixel(x, y)) {
          // These values must equal the key given to png_set_tRNS above.
          if (o.color_type == PNG_COLOR_TYPE_GRAY) v = maxv / 3;
          else v = c == 1 ? 0 : maxv;
        }
        const int bits = o.depth;
        if (bits == 16) {
          // PNG stores 16-bit samples high byte first.
          rows[size_t(y)][size_t(x * channels + c) * 2] = png_byte(v >> 8);
          rows[size_t(y)][size_t(x * channels + c) * 2 + 1] = png_byte(v);
        } else if (bits == 8) {
          rows[size_t(y)][size_t(x * channels + c)] = png_byte(v);
        } else {
          const int bit = (x * channels + c) * bits;
          // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit 10:
          // byte 1, shifted left by 8 - 2 - 2 = 4.
          rows[size_t(y)][size_t(bit / 8)] |= png_byte(v << (8 - bits - bit % 8));
        }
      }
    }
  }
  // png_write_image wants the whole picture at once, since an interlaced one goes over the rows in
  // several passes.
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// A reference decoder's picture as blue, green, red, alpha bytes.
struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> bgra;
  uint32_t at(int x, int y) const {
    // On a little-endian machine this reads as 0xAARRGGBB: bytes 1, 2, 3, 255 give 0xFF030201.
    uint32_t v;
    std::memcpy(&v, &bgra[(size_t(y) * size_t(w) + size_t(x)) * 4], 4);
    return v;
  }
};

// Reads a netpbm header word.
inline std::string pnm_word(const std::string& s, size_t* pos) {
  while (*pos < s.size()) {
    if (s[*pos] == '#') {
      while (*pos < s.size() && s[*pos] != '\n') ++*pos;
    } else if (std::isspace(static_cast<unsigned char>(s[*pos]))) {
      ++*pos;
    } else {
      break;
    }
  }
  // The position stops on the character after the word. At the end of the data the word is empty.
  size_t start = *pos;
  while (*pos < s.size() && !std::isspace(static_cast<unsigned char>(s[*pos]))) ++*pos;
  return s.substr(start, *pos - start);
}

// P5, P6 (djpeg) or P7 (pngtopam -alphapam); samples scaled to 8 bits the
// way the reader scales them: 16-bit samples keep their high byte, samples
// under 8 bits are stretched to 0..255.
inline bool parse_pnm(const std::string& data, Decoded* out) {
  size_t pos = 0;
  const std::string magic = pnm_word(data, &pos);
  int w = 0, h = 0, depth = 0, maxval = 0;
  if (magic == "P5" || magic == "P6") {
    w = std::stoi(pnm_word(data, &pos));
    h = std::stoi(pnm_word(data, &pos));
    maxval = std::stoi(pnm_word(data, &pos));
    depth = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    // P7 names its fields, so their order is free; other keys are read with their value and
    // dropped. The empty key ends the loop on a header cut short.
    for (;;) {
      const std::string key = pnm_word(data, &pos);
      if (key == "ENDHDR" || key.empty()) break;
      const std::string value = pnm_word(data, &pos);
      if (key == "WIDTH") w = std::stoi(value);
      else if (key == "HEIGHT") h = std::stoi(value);
      else if (key == "DEPTH") depth = std::stoi(value);
      else if (key == "MAXVAL") maxval = std::stoi(value);
    }
  } else {
    return false;
  }
  // Only one is skipped, because the first sample may itself have the value of a white-space
  // character.
  ++pos;  // the one white-space character before the samples
  const int bytes = maxval > 255 ? 2 : 1;
  // Short data is refused before out is touched; bytes beyond the samples are ignored.
  if (data.size() < pos + size_t(w) * size_t(h) * size_t(depth) * size_t(bytes)) return false;
  out->w = w;
  out->h = h;
  out->bgra.assign(size_t(w) * size_t(h) * 4, 0);
  // The index counts samples, not bytes. With maxval 15, a sample of 7 becomes 1785 / 15 = 119.
  auto sample = [&](size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + pos + i * size_t(bytes));
    if (bytes == 2) return int(p[0]);
    return maxval == 255 ? int(p[0]) : (int(p[0]) * 255) / maxval;
  };
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    uint8_t* o = &out->bgra[i * 4];
    const size_t s0 = i * size_t(depth);
    // One or two samples are gray, the second being alpha; three or four are red, green, blue and
    // perhaps alpha, stored here in reverse colour order. Without alpha the pixel is opaque.
    if (depth <= 2) {
      o[0] = o[1] = o[2] = uint8_t(sample(s0));
      o[3] = depth == 2 ? uint8_t(sample(s0 + 1)) : 255;
    } else {
      o[2] = uint8_t(sample(s0));
      o[1] = uint8_t(sample(s0 + 1));
      o[0] = uint8_t(sample(s0 + 2));
      o[3] = depth == 4 ? uint8_t(sample(s0 + 3)) : 255;
    }
  }
  return true;
}

inline bool djpeg(const std::string& path, Decoded* out) {
  std::string data;
  // With -rgb a gray JPEG also comes out as three channels.
  if (launcher::run_capture({"/usr/bin/djpeg", "-rgb", path}, &data) != 0) return false;
  return parse_pnm(data, out);
}

inline bool pngtopam(const std::string& path, Decoded* out) {
  std::string data;
  if (launcher::run_capture({"/usr/bin/pngtopam", "-alphapam", path}, &data) != 0) return false;
  return parse_pnm(data, out);
}

}  // namespace pictures
