// panelkit's full-screen box fill and blit on a 1920 x 1080 screen, against
// memset and memcpy of the same bytes in the same run. The screen lives in a
// box root of its own with the fonts the toolkit opens; the toolkit's trace
// lines go nowhere, the figures to the terminal.
#include "panelkit.h"

#include "boxroot.h"
#include "fbdev.h"
#include "quiet_main.h"
#include "rootbuilder.h"

#include <ftw.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

struct Screen {
  std::string dir, fb;
  std::vector<uint8_t> back;  // a drawing buffer apart from the framebuffer, for the blit
  size_t bytes = 0;

  explicit Screen(const fbdev::Geometry& g) {
    char tmpl[] = "/tmp/panelkit-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    rootbuilder::install_fonts(dir);
    box::set_root(dir);
    fb = dir + "/fb0";
    fbdev::create_stand_in(fb, g, nullptr);
    setenv("BOX_FB", fb.c_str(), 1);
    sp_system_init();
    bytes = g.display_size();
    back.assign(bytes, 0x11);
  }
  ~Screen() {
    sp_system_close();
    box::set_root("/");
    nftw(dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
};

void BoxFill(benchmark::State& state, const fbdev::Geometry& g) {
  Screen s(g);
  uint32_t colour = 0xFF204060;
  for (auto _ : state) {
    spDrawBox(0, 0, kW - 1, kH - 1, colour);
    benchmark::DoNotOptimize(main_screen.fb);
    benchmark::ClobberMemory();
    colour ^= 0x00010101;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

void Memset(benchmark::State& state, const fbdev::Geometry& g) {
  Screen s(g);
  int v = 0x20;
  for (auto _ : state) {
    std::memset(main_screen.fb, v, s.bytes);
    benchmark::DoNotOptimize(main_screen.fb);
    benchmark::ClobberMemory();
    v ^= 1;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

void Blit(benchmark::State& state, const fbdev::Geometry& g) {
  Screen s(g);
  main_screen.fb = s.back.data();
  for (auto _ : state) {
    sp_screen_blit_rect(0, 0, kW, kH);
    benchmark::DoNotOptimize(main_screen.fb_base);
    benchmark::ClobberMemory();
  }
  main_screen.fb = main_screen.fb_base;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

void Memcpy(benchmark::State& state, const fbdev::Geometry& g) {
  Screen s(g);
  for (auto _ : state) {
    std::memcpy(main_screen.fb_base, s.back.data(), s.bytes);
    benchmark::DoNotOptimize(main_screen.fb_base);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
}

const fbdev::Geometry kArgb = fbdev::Geometry::argb8888(kW, kH);
const fbdev::Geometry kRgb565 = fbdev::Geometry::rgb565(kW, kH);

BENCHMARK_CAPTURE(BoxFill, argb8888, kArgb);
BENCHMARK_CAPTURE(Memset, argb8888, kArgb);
BENCHMARK_CAPTURE(Blit, argb8888, kArgb);
BENCHMARK_CAPTURE(Memcpy, argb8888, kArgb);
BENCHMARK_CAPTURE(BoxFill, rgb565, kRgb565);
BENCHMARK_CAPTURE(Memset, rgb565, kRgb565);
BENCHMARK_CAPTURE(Blit, rgb565, kRgb565);
BENCHMARK_CAPTURE(Memcpy, rgb565, kRgb565);

}  // namespace

int main(int argc, char** argv) { return bench::run_quietly(argc, argv); }
