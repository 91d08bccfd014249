// libFuzzer target for what a camera's bytes reach first: the trailer
// trimming, the first unit's parse, the SPS patch and its encoding.
//
// Checked besides memory safety: the trimming only ever shortens a frame and
// never changes its bytes, and an SPS that parses is written and read back
// to the same record.
#include "streamclean.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

int sink() {
  static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

void must(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> frame(data, data + size);
  int len = int(size);
  RemoveIpEmbedData(frame.data(), &len);
  must(len >= 0 && size_t(len) <= size);
  must(size == 0 || std::memcmp(frame.data(), data, size) == 0);

  static h264_stream_t* h = h264_new();
  write_clean_frame(h, frame.data(), int(size), sink());

  // The whole input as one unit, and its round trip.
  if (read_nal_unit(h, data, int(size)) > 0 && h->sps_valid) {
    sps_t first = *h->sps;
    nal_t head = *h->nal;
    std::vector<uint8_t> out(size + 64);
    int n = write_nal_unit(h, out.data(), int(out.size()));
    must(n > 0);
    must(read_nal_unit(h, out.data(), n) == n && h->sps_valid);
    must(std::memcmp(&first, h->sps, sizeof first) == 0);
    must(head.nal_unit_type == h->nal->nal_unit_type && head.nal_ref_idc == h->nal->nal_ref_idc);
  }
  return 0;
}
