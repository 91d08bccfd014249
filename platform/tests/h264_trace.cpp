// Prints what the bitstream layer reads from every SPS of an Annex B file,
// element by element, and whether writing the SPS back gives its bytes:
//
//   SPS <n>
//   <element> = <value>          (one line per element, in syntax order)
//   END parsed|failed
//   ROUNDTRIP same|differs|not-written
#include "h264bits.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void print_element(void*, const char* name, long long value) { std::printf("%s = %lld\n", name, value); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: h264_trace FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  h264_stream_t* h = h264_new();
  int count = 0;
  size_t off = 0;
  while (off < data.size()) {
    int start, end;
    const uint8_t* p = data.data() + off;
    int left = int(data.size() - off);
    if (find_nal_unit(p, left, &start, &end) <= 0) {
      if (start == 0 && end == 0) break;  // no further start code
      off += size_t(start);
      continue;
    }
    if ((p[start] & 0x1F) == NAL_UNIT_TYPE_SPS) {
      std::printf("SPS %d\n", count++);
      h->trace = print_element;
      int r = read_nal_unit(h, p + start, end - start);
      h->trace = nullptr;
      std::printf("END %s\n", r < 0 ? "failed" : "parsed");
      if (r >= 0) {
        std::vector<uint8_t> out(size_t(end - start) + 64);
        int n = write_nal_unit(h, out.data(), int(out.size()));
        if (n < 0)
          std::printf("ROUNDTRIP not-written\n");
        else
          std::printf("ROUNDTRIP %s\n",
                      n == end - start && std::equal(out.begin(), out.begin() + n, p + start) ? "same" : "differs");
      }
    }
    off += size_t(end);
  }
  h264_free(h);
  return 0;
}
