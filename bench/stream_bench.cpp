// streamtap's per-frame path (camera trailers cut, first unit found and
// read, the SPS patched on key frames, the frame written) over a recorded
// high-bit-rate 1080p stream, against a plain memchr scan of the same bytes
// for the zero byte, in the same run. Frames are written to /dev/null.
#include "streamclean.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

// The trailer a camera of the kind appends to every frame: a text block (E
// with 40 bytes) behind a B block.
void append_trailer(Frame& f) {
  auto word = [&f](uint32_t w) {
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(w >> (8 * i)));
  };
  f.insert(f.end(), 40 + 70, 0x20);
  word(40);
  for (uint32_t w : {9u, 18u, 27u, 36u}) word(w);
  for (uint32_t w : {142u, 153u, 164u, 175u}) word(w);
}

// The stream cut into one frame per picture, as the camera delivers it: a
// frame starts at an SPS, or at a slice that follows a slice.
const std::vector<Frame>& frames() {
  static const std::vector<Frame> all = [] {
    std::ifstream in(BOX_BENCH_STREAM, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> cuts;
    int prev = 0;
    size_t off = 0;
    while (off < data.size()) {
      int s, e;
      if (find_nal_unit(data.data() + off, int(data.size() - off), &s, &e) <= 0) break;
      int type = data[off + size_t(s)] & 0x1F;
      bool slice = type == 1 || type == 5;
      if (type == 7 || (slice && (prev == 1 || prev == 5))) {
        size_t at = off + size_t(s) - 3;
        if (at > 0 && data[at - 1] == 0) --at;
        cuts.push_back(at);
      }
      prev = type;
      off += size_t(e);
    }
    cuts.push_back(data.size());
    std::vector<Frame> out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      out.emplace_back(data.begin() + long(cuts[i]), data.begin() + long(cuts[i + 1]));
      append_trailer(out.back());
    }
    return out;
  }();
  return all;
}

int64_t total_bytes() {
  int64_t n = 0;
  for (const Frame& f : frames()) n += int64_t(f.size());
  return n;
}

void BM_StreamtapPerFramePath(benchmark::State& state) {
  if (frames().empty()) {
    state.SkipWithError("no recorded stream");
    return;
  }
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  h264_stream_t* h = h264_new();
  int patched = 0;
  for (auto _ : state) {
    for (const Frame& f : frames()) patched += write_clean_frame(h, f.data(), int(f.size()), sink) != 3;
  }
  benchmark::DoNotOptimize(patched);
  h264_free(h);
  close(sink);
  state.SetBytesProcessed(state.iterations() * total_bytes());
  state.counters["frames"] = double(frames().size());
}

void BM_MemchrZeroScan(benchmark::State& state) {
  size_t zeros = 0;
  for (auto _ : state) {
    for (const Frame& f : frames()) {
      const uint8_t* p = f.data();
      const uint8_t* end = p + f.size();
      while (p < end) {
        const void* z = std::memchr(p, 0, size_t(end - p));
        if (z == nullptr) break;
        ++zeros;
        p = static_cast<const uint8_t*>(z) + 1;
      }
    }
  }
  benchmark::DoNotOptimize(zeros);
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

}  // namespace

BENCHMARK(BM_StreamtapPerFramePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrZeroScan)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
