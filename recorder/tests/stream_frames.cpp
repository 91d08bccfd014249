// Runs streamtap's per-frame path (trailers cut, SPS patched) over a file of
// frames and writes what it would put into the pipe for each frame.
//
//   stream_frames IN OUT
//
// IN and OUT hold records of a 32-bit little-endian length and that many
// bytes; OUT has one record per frame of IN. Each frame's check result is
// printed as "CHECK <frame> <result>", and what the path says goes to its
// standard output as it would in streamtap.
#include "streamclean.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stream_frames IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::FILE* out = std::fopen(argv[2], "wb");
  int sink = memfd_create("frame", 0);
  if (!in || out == nullptr || sink < 0) {
    std::fprintf(stderr, "cannot open the files\n");
    return 2;
  }
  h264_stream_t* h = h264_new();
  size_t off = 0;
  int frame = 0;
  while (off + 4 <= data.size()) {
    uint32_t n = uint32_t(data[off]) | uint32_t(data[off + 1]) << 8 | uint32_t(data[off + 2]) << 16 |
                 uint32_t(data[off + 3]) << 24;
    off += 4;
    if (n > data.size() - off) break;
    if (ftruncate(sink, 0) != 0 || lseek(sink, 0, SEEK_SET) != 0) return 1;
    int r = write_clean_frame(h, data.data() + off, int(n), sink);
    std::printf("CHECK %d %d\n", frame++, r);
    std::fflush(stdout);
    off_t size = lseek(sink, 0, SEEK_END);
    std::vector<uint8_t> got(static_cast<size_t>(size));
    if (size > 0 && pread(sink, got.data(), got.size(), 0) != size) return 1;
    uint32_t m = uint32_t(size);
    uint8_t head[4] = {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)};
    std::fwrite(head, 1, 4, out);
    std::fwrite(got.data(), 1, got.size(), out);
    off += n;
  }
  h264_free(h);
  std::fclose(out);
  return 0;
}
