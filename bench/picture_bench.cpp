// Pictures, each against its reference in the same run:
// - a 1920 x 1080 JPEG read by the picture reader, scaled into a 960 x 540
//   zone and unscaled, against libjpeg-turbo decoding the same file in
//   process to memory as djpeg does (accurate integer DCT, RGB);
// - each transition drawn over a 1920 x 1080 ARGB8888 frame with the pauses
//   off, per pixel drawn, against pixman's OVER of the same picture on the
//   same frame;
// - the RGB565 copy of a saved screen against memcpy of the same bytes, and
//   panelimage's whole-screen clear against memset.
#include "compose.h"
#include "panelkit.h"

#include "fbdev.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kW = 1920, kH = 1080;

// A photo-like picture: smooth gradients, edges and some grain.
void write_photo(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard handler prints a message and exits the process on a fatal libjpeg error, so no
  // error codes are checked below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality comes after
  // because the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(kW) * 3);
  // The fixed start value makes the grain, and so the picture, the same in every run.
  uint32_t s = 7;
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < kW; ++x) {
      s = s * 1103515245u + 12345u;
      // Four bits of the generator, shifted to the range -8 to 7.
      const int grain = int((s >> 16) & 15) - 8;
      // Red rises from left to right and green from top to bottom. The grain can push either below
      // 0 or above 255, hence the clamps.
      row[size_t(x) * 3] = uint8_t(std::min(255, std::max(0, x * 255 / kW + grain)));
      row[size_t(x) * 3 + 1] = uint8_t(std::min(255, std::max(0, y * 255 / kH + grain)));
      // Tiles of 97 x 61 pixels with base values 0, 90 and 180 give hard edges. With grain and
      // offset the result lies between 12 and 207, so it needs no clamp.
      row[size_t(x) * 3 + 2] = uint8_t(((x / 97 + y / 61) % 3) * 90 + grain + 20);
    }
    JSAMPROW r = row.data();
    // Each call advances next_scanline, which is what ends the loop.
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Writes out what the compressor still holds, so it must precede both the destroy and the
  // fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// Holds the same JPEG twice: as a path for the picture reader and as bytes in memory for libjpeg.
struct Files {
  std::string dir, photo;
  std::string bytes;
  Files() {
    char tmpl[] = "/tmp/picture-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    photo = dir + "/photo.jpg";
    write_photo(photo);
    FILE* f = std::fopen(photo.c_str(), "rb");
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  ~Files() {
    unlink(photo.c_str());
    rmdir(dir.c_str());
  }
};

// One picture shared by all benchmarks, created on the first call. Its destructor removes the
// temporary folder at normal exit.
Files& files() {
  static Files f;
  return f;
}

// ---- decoding ------------------------------------------------------------------

void ReaderScaledTo960x540(benchmark::State& state) {
  std::vector<uint8_t> out(960 * 540 * 4);
  for (auto _ : state) {
    RMBitmapFile f;
    // The last two values are the zone to scale into; ReaderUnscaled passes zeros to keep the
    // picture's own size. The output buffer must hold four bytes for each resulting pixel.
    RMBitmapOptions o{255, 960, 540};
    if (RMOpenBitmapFile(files().photo.c_str(), &f, &o) != RM_BITMAP_OK) state.SkipWithError("open");
    RMBitmapToRaw(out.data(), &f);
    RMCloseBitmapFile(&f);
    benchmark::DoNotOptimize(out.data());
  }
}

void ReaderUnscaled(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  for (auto _ : state) {
    RMBitmapFile f;
    RMBitmapOptions o{255, 0, 0};
    if (RMOpenBitmapFile(files().photo.c_str(), &f, &o) != RM_BITMAP_OK) state.SkipWithError("open");
    RMBitmapToRaw(out.data(), &f);
    RMCloseBitmapFile(&f);
    benchmark::DoNotOptimize(out.data());
  }
}

// djpeg's decode: the file in memory, RGB out, the library's defaults.
void LibjpegFullDecode(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  const std::string& bytes = files().bytes;
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    // The decompressor reads straight from this memory, so the bytes must stay in place until it
    // finishes.
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&d, TRUE);
    // Decoding settings belong between reading the header, which resets them to defaults, and
    // starting the decompression.
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW rows[16];
      const unsigned first = d.output_scanline;
      // Row pointers past the bottom are held at the last row. 1080 is 67 x 16 + 8, so from row
      // 1072 the last eight pointers all name row 1079.
      for (int i = 0; i < 16; ++i) rows[i] = out.data() + size_t(std::min<unsigned>(first + i, kH - 1)) * kW * 3;
      // May deliver fewer rows than asked, so the loop follows output_scanline and does not step
      // by 16 itself.
      jpeg_read_scanlines(&d, rows, 16);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
}

// ---- transitions ------------------------------------------------------------------

struct Frame {
  std::vector<uint8_t> screen, picture;
  Frame() : screen(size_t(kW) * kH * 4), picture(size_t(kW) * kH * 4) {
    RMBitmapFile f;
    RMBitmapOptions o{255, 0, 0};
    RMOpenBitmapFile(files().photo.c_str(), &f, &o);
    RMBitmapToRaw(picture.data(), &f);
    RMCloseBitmapFile(&f);
    // A varied background, so that blending does not work on a uniform frame.
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = uint8_t(i * 31);
  }
};

// Pixels a transition draws (a pixel drawn twice counts twice).
long long pixels_drawn(int t) {
  // Two halves of 541 full rows each, two rows more than the picture has: 2,077,440 pixels against
  // 2,073,600.
  if (t == 6) return (long long)kW * 2 * (kH / 2 + 1);
  if (t != 8) return (long long)kW * kH;
  // The spiral's strips, each as much of it as lies inside the picture.
  auto inside = [](long long c0, long long r0, long long c1, long long r1) {
    // Clips a half-open rectangle to the picture; one that lies wholly outside counts as 0.
    c0 = std::max(c0, 0LL);
    r0 = std::max(r0, 0LL);
    c1 = std::min<long long>(c1, kW);
    r1 = std::min<long long>(r1, kH);
    return std::max(0LL, c1 - c0) * std::max(0LL, r1 - r0);
  };
  const long long T = std::max(kW, kH) / 8;
  // counted adds up unclipped strip areas and decides when the spiral ends; drawn adds up the
  // clipped areas and is the result.
  long long counted = 0, drawn = 0;
  for (long long r = 0;; ++r) {
    bool any = false;
    for (int side = 0; side < 4; ++side) {
      // Tested before every strip, so the last one may overlap earlier ones. With strips 240 wide,
      // two full rounds count 1,958,400; the next top strip adds 230,400, and the total of
      // 2,188,800 ends the spiral with 115,200 pixels drawn twice.
      if (counted >= (long long)kW * kH) return drawn;
      const long long a = r * T, b = (r + 1) * T;
      // The sides go top, right, bottom, left. Each length leaves out the corners already covered
      // in the same round: in round 0 they are 1920, 840, 1680 and 600.
      const long long len = side == 0 ? kW - 2 * a : side == 1 ? kH - b - a : side == 2 ? kW - b - a : kH - 2 * b;
      if (len <= 0) continue;
      any = true;
      if (side == 0) drawn += inside(a, a, a + len, b);
      else if (side == 1) drawn += inside(kW - b, b, kW - a, b + len);
      else if (side == 2) drawn += inside(a, kH - b, a + len, kH - a);
      else drawn += inside(a, b, b, b + len);
      counted += len * T;
    }
    // A round without any strip ends the loop even if the area was never reached.
    if (!any) return drawn;
  }
}

void Transition(benchmark::State& state) {
  const int t = int(state.range(0));
  Frame fr;
  const pk::surface s = pk::surface::make(fr.screen.data(), kW, kH, size_t(kW) * 4, 4);
  for (auto _ : state) {
    pk::draw_transition(s, fr.picture.data(), 0, 0, kW, kH, t, pk::compose_hooks{});
    benchmark::ClobberMemory();
  }
  // Items are pixels, which makes the rate comparable with PixmanOver although some transitions
  // draw certain pixels twice.
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels_drawn(t));
}

void PixmanOver(benchmark::State& state) {
  Frame fr;
  // pixman works directly on the caller's pixels, with the stride in bytes. Releasing the image
  // later does not free them, so the frame must outlive both images.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                 reinterpret_cast<uint32_t*>(fr.picture.data()), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                 reinterpret_cast<uint32_t*>(fr.screen.data()), kW * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// ---- copies and clears -------------------------------------------------------------

struct Screen565 {
  std::string dir, fb;
  explicit Screen565(bool panelkit_screen) {
    char tmpl[] = "/tmp/picture-bench-fb-XXXXXX";
    dir = mkdtemp(tmpl);
    fb = dir + "/fb0";
    fbdev::create_stand_in(fb, fbdev::Geometry::rgb565(kW, kH), nullptr);
    setenv("BOX_FB", fb.c_str(), 1);
    if (panelkit_screen) sp_system_init();
  }
  ~Screen565() {
    sp_system_close();
    unlink(fb.c_str());
    unlink(fbdev::sidecar_path(fb).c_str());
    rmdir(dir.c_str());
  }
};

void SavedScreenCopyRGB565(benchmark::State& state) {
  Screen565 s(true);
  const size_t bytes = size_t(kW) * kH * 2;
  uint8_t* saved = sp_pixels_alloc(bytes);
  std::memset(saved, 0x5A, bytes);
  for (auto _ : state) {
    sp_draw_image_buff(saved, 0, 0, kW, kH, 0);
    benchmark::ClobberMemory();
  }
  sp_pixels_free(saved);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void MemcpyRGB565(benchmark::State& state) {
  Screen565 s(true);
  const size_t bytes = size_t(kW) * kH * 2;
  std::vector<uint8_t> saved(bytes, 0x5A);
  for (auto _ : state) {
    // This is panelkit's record, linked into the program, not the one Panelimage looks up in its
    // library.
    std::memcpy(::main_screen.fb, saved.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// panelimage keeps a screen record of its own under panelkit's name, so it
// is opened here with its own symbols first.
struct Panelimage {
  void* lib = nullptr;
  // These stay null when the library or a symbol is not found, so callers test clean before
  // calling init.
  int (*init)() = nullptr;
  int (*close)() = nullptr;
  int (*clean)() = nullptr;
  Panelimage() {
    // Deep binding makes the library prefer its own main_screen to the one already in the program;
    // local scope keeps its symbols from serving later look-ups by others.
    lib = dlopen(PANELIMAGE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (lib == nullptr) {
      std::fprintf(stderr, "panelimage: %s\n", dlerror());
      return;
    }
    // The library's C++ names.
    init = reinterpret_cast<int (*)()>(dlsym(lib, "_Z9s_init_fbv"));
    close = reinterpret_cast<int (*)()>(dlsym(lib, "_Z10s_close_fbv"));
    clean = reinterpret_cast<int (*)()>(dlsym(lib, "_Z25sp_draw_image_CleanScreenv"));
    // This is the address of the record itself, not of pixels; base reads the pixel pointer out of
    // it.
    screen = static_cast<uint8_t*>(dlsym(lib, "main_screen"));
  }
  uint8_t* base() const {
    // The pointer is read at byte 32: 28 bytes of words, then 4 of padding for its 8-byte
    // alignment. It is meaningful only after init has succeeded.
    uint8_t* p;
    // fb_base follows the seven 32-bit words of the record.
    std::memcpy(&p, screen + 7 * 4 + 4, sizeof p);
    return p;
  }
  uint8_t* screen = nullptr;
};

void CleanScreen(benchmark::State& state) {
  Screen565 s(false);
  Panelimage pi;
  if (pi.clean == nullptr || pi.init() != 0) {
    state.SkipWithError(pi.clean == nullptr ? "panelimage: no library" : "panelimage: no screen");
    return;
  }
  const size_t bytes = size_t(kW) * kH * 2;
  for (auto _ : state) {
    pi.clean();
    benchmark::ClobberMemory();
  }
  // Runs before the Screen565 destructor deletes the framebuffer file.
  pi.close();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void MemsetScreen(benchmark::State& state) {
  Screen565 s(false);
  Panelimage pi;
  if (pi.clean == nullptr || pi.init() != 0) {
    state.SkipWithError(pi.clean == nullptr ? "panelimage: no library" : "panelimage: no screen");
    return;
  }
  const size_t bytes = size_t(kW) * kH * 2;
  for (auto _ : state) {
    std::memset(pi.base(), 0, bytes);
    benchmark::ClobberMemory();
  }
  pi.close();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(ReaderScaledTo960x540)->Unit(benchmark::kMillisecond);
BENCHMARK(ReaderUnscaled)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegFullDecode)->Unit(benchmark::kMillisecond);
// The range includes both ends, giving nine transitions. pixels_drawn has to know the pixel count
// of any number added here.
BENCHMARK(Transition)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK(PixmanOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(SavedScreenCopyRGB565)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyRGB565)->Unit(benchmark::kMicrosecond);
BENCHMARK(CleanScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemsetScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
