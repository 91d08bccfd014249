// Stream cleaning and the SPS patch.
#include "streamclean.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// ------------------------------------------------------------- trailers --
using Signature = uint32_t[4];

constexpr Signature kA = {20000, 20001, 20002, 20003};
constexpr Signature kB = {142, 153, 164, 175};
constexpr Signature kC = {243, 254, 265, 276};
constexpr Signature kD = {520, 511, 511, 520};
constexpr Signature kE = {9, 18, 27, 36};
constexpr Signature kF = {111, 222, 333, 444};
constexpr Signature kG = {269, 270, 271, 272};
constexpr Signature kH = {21, 32, 43, 54};
constexpr Signature kK = {101, 202, 303, 404};

// Put together byte by byte, which works at any address and on any host byte order. The cast comes
// before the shift because p[3] << 24 in int could overflow.
uint32_t word_at(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The little-endian signed length word at `off`, or false when it does not
// lie wholly inside the first `len` bytes.
bool length_at(const uint8_t* data, long long len, long long off, long long* n) {
  // In long long the sum cannot overflow for these lengths, and an offset that went negative, as L
  // - 20 does for a 16-byte frame, is refused.
  if (off < 0 || off + 4 > len) return false;
  *n = int32_t(word_at(data + off));
  return true;
}

// Whether the 16-byte block at `off` lies wholly inside the first `len`
// bytes and carries signature `sig`.
bool block_is(const uint8_t* data, long long len, long long off, const Signature& sig) {
  if (off < 0 || off + 16 > len) return false;
  for (int i = 0; i < 4; ++i)
    if (word_at(data + off + 4 * i) != sig[i]) return false;
  return true;
}

bool last_is(const uint8_t* data, long long len, const Signature& sig) { return block_is(data, len, len - 16, sig); }

// ------------------------------------------------------------- writing --
thread_local bool t_last_frame_timed_out = false;

// Writes all of p[0, n) unless a non-blocking pipe stays full past the
// frame's deadline (*timed_out is then set); the bytes written.
size_t write_within(int fd, const uint8_t* p, size_t n, std::chrono::steady_clock::time_point deadline,
                    bool* timed_out) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w > 0) {
      done += size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Worked out afresh on each pass, so interrupted polls do not stretch the limit; less than 1
      // ms left rounds to 0 and counts as over.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        *timed_out = true;
        break;
      }
      struct pollfd pfd = {fd, POLLOUT, 0};
      if (poll(&pfd, 1, int(left.count())) < 0 && errno != EINTR) break;
      continue;
    }
    break;  // the reader is gone, or another failure: the rest is lost
  }
  return done;
}

// A frame's writes share one deadline; a frame that did not go out whole
// says so once.
class FrameWriter {
 public:
  FrameWriter(int fd, size_t total)
      : fd_(fd), total_(total),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWriteLimitMs)) {}
  // Runs on every way out of a writing function, so the thread's flag describes the latest frame
  // that had a writer. An empty frame makes none and leaves the earlier answer in place.
  ~FrameWriter() {
    t_last_frame_timed_out = timed_out_;
    if (written_ < total_)
      std::printf("streamtap: the player took %zu of the %zu bytes of a frame; the rest is cut\n", written_, total_);
  }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  void put(const uint8_t* p, size_t n) {
    // done_ counts the bytes offered, written_ those taken. If the pipe takes 10 of a 38-byte SPS,
    // they stand at 38 and 10, and the picture data is held back instead of following a broken
    // SPS.
    if (written_ < done_) return;  // an earlier part was cut
    size_t w = write_within(fd_, p, n, deadline_, &timed_out_);
    written_ += w;
    done_ += n;
  }

 private:
  int fd_;
  size_t total_;
  std::chrono::steady_clock::time_point deadline_;
  size_t written_ = 0;
  size_t done_ = 0;
  bool timed_out_ = false;
};

void no_stream_record() {
  // Saved first, as printing may change errno.
  int e = errno;
  std::fprintf(stderr, "You need to Init h264 Stream\n%s\n", std::strerror(e));
}

void set_bitstream_restrictions(vui_t& v) {
  v.bitstream_restriction_flag = 1;
  v.motion_vectors_over_pic_boundaries_flag = 1;
  v.max_bytes_per_pic_denom = 2;
  v.max_bits_per_mb_denom = 1;
  v.log2_max_mv_length_horizontal = 16;
  v.log2_max_mv_length_vertical = 16;
}

// The SPS fields the patch sets, in the record.
void patch_sps(sps_t& s) {
  const int profile = get_profile_type(s.profile_idc);
  // 4:2:0 for the profiles that cannot code another chroma format; the high
  // profiles keep theirs (their slices depend on it).
  if (profile < 2 && s.chroma_format_idc == 0) s.chroma_format_idc = 1;
  // H.264 requires direct_8x8_inference_flag to be 1 whenever frame_mbs_only_flag is 0.
  if (s.frame_mbs_only_flag == 0) s.direct_8x8_inference_flag = 1;
  vui_t& v = s.vui;
  if (s.vui_parameters_present_flag == 1) {
    if (v.colour_description_present_flag == 0) {
      // In H.264, 2 means unspecified, the value a decoder assumes when the colour description is
      // absent.
      v.transfer_characteristics = 2;
      v.matrix_coefficients = 2;
    }
    if (v.bitstream_restriction_flag == 0) {
      set_bitstream_restrictions(v);
      // An SPS with 4 reference frames gets 4 for both limits, but 0 when it is baseline or main
      // with constraint_set3_flag at 1. Restrictions the camera sent itself are left alone.
      uint32_t frames = profile < 2 && s.constraint_set3_flag == 1 ? 0 : s.num_ref_frames;
      v.num_reorder_frames = frames;
      v.max_dec_frame_buffering = frames;
    }
  } else {
    s.vui_parameters_present_flag = 1;
    set_bitstream_restrictions(v);
    v.num_reorder_frames = s.num_ref_frames;
    v.max_dec_frame_buffering = s.num_ref_frames;
  }
}

}  // namespace

bool last_frame_timed_out() { return t_last_frame_timed_out; }

int get_profile_type(int profile_idc) {
  if (profile_idc == 66) return 0;
  if (profile_idc == 77) return 1;
  return 2;
}

// Works from the end backwards, since cutting one block uncovers the signature of the one before
// it. Only the local L moves on the way; *len is written once, at the end.
void RemoveIpEmbedData(const uint8_t* data, int* len) {
  if (data == nullptr || len == nullptr || *len <= 0) return;
  long long L = *len;
  // A step is taken only when it leaves a length from 0 up to below the
  // current one.
  auto shorter = [&L](long long m) { return m >= 0 && m < L; };

  if (last_is(data, L, kA)) L -= 16;
  bool trailer_run = false;
  if (last_is(data, L, kB)) {
    L -= 16;
    if (last_is(data, L, kC)) L -= 16;
    if (L >= 1169 && block_is(data, L, L - 1168, kD)) L -= 1168;
    trailer_run = true;
  }
  while (trailer_run) {
    long long n;
    if (last_is(data, L, kE) || last_is(data, L, kF)) {
      // The length word sits just before the signature. With L at 1000 and n at 200 the frame
      // drops to 710; n at -100 would give 1010, which shorter refuses. As each step taken lowers
      // L, the loop ends.
      if (!length_at(data, L, L - 20, &n) || !shorter(L - n - 90)) break;
      L = L - n - 90;
    } else if (last_is(data, L, kG)) {
      if (!length_at(data, L, L - 20, &n) || n < 1 || n > 2046 || !shorter(L - n - 80)) break;
      L = L - n - 80;
    } else {
      break;
    }
  }
  if (last_is(data, L, kH) || last_is(data, L, kB)) {
    long long m = L - 16;
    // Without kC, L at 1000 gives m 984; a length word of 300 at 980 then points to 680, and if kK
    // stands there the frame ends at 680. If not, only the signatures are cut.
    if (block_is(data, L, L - 32, kC)) m = L - 32;
    long long n;
    if (length_at(data, L, m - 4, &n) && n > 0 && n < m && block_is(data, L, m - n - 4, kK)) m = m - n - 4;
    L = m;
  }
  *len = int(L);
}

int check_patch_vui(h264_stream_t* h, const uint8_t* data, int len, int* nal_start, int* nal_end) {
  if (h == nullptr) {
    no_stream_record();
    return 0;
  }
  if (find_nal_unit(data, len, nal_start, nal_end) <= 0) return 3;
  int r = read_nal_unit(h, data + *nal_start, *nal_end - *nal_start);
  // Checked before the parse result, so that only an SPS that fails to parse prints the line.
  if (h->nal->nal_unit_type != NAL_UNIT_TYPE_SPS) return 3;
  if (r < 0 || !h->sps_valid) {
    std::printf("streamtap: an SPS that does not parse goes out unchanged\n");
    return 3;
  }
  const vui_t& v = h->sps->vui;
  return v.num_units_in_tick != 0 && v.time_scale != 0 ? 2 : 1;
}

void write_nal_with_patch_vui(h264_stream_t* h, const uint8_t* data, int len, int nal_start, int nal_end, int fd) {
  if (h == nullptr) {
    no_stream_record();
    return;
  }
  if (h->nal->nal_unit_type != NAL_UNIT_TYPE_SPS || !h->sps_valid || nal_start < 0 || nal_start > nal_end ||
      nal_end > len) {
    write_nal_without_patch_vui(data, len, fd);
    return;
  }
  const int unit = nal_end - nal_start;
  // The patch can add a whole VUI, so the new SPS may be longer than the old one; 100 bytes are
  // allowed for that.
  const int room = unit + 100;
  std::vector<uint8_t> buf(size_t(room) + 4, 0);
  buf[3] = 1;  // 00 00 00 01
  patch_sps(*h->sps);
  int n = write_nal_unit(h, buf.data() + 4, room);
  if (n < 0) {
    std::printf("streamtap: the patched SPS does not fit; the frame goes out unchanged\n");
    write_nal_without_patch_vui(data, len, fd);
    return;
  }
  // With an SPS at 4 to 30 in a 1000-byte frame and n at 34, 4 + 34 + 970 = 1008 bytes go out.
  // What stood before nal_end, the old start code included, is replaced.
  const size_t rest = size_t(len - nal_end);
  FrameWriter out(fd, size_t(n) + 4 + rest);
  out.put(buf.data(), size_t(n) + 4);
  if (rest > 0) out.put(data + nal_end, rest);
}

void write_nal_without_patch_vui(const uint8_t* data, int len, int fd) {
  if (data == nullptr || len <= 0) return;
  FrameWriter out(fd, size_t(len));
  out.put(data, size_t(len));
}

int write_clean_frame(h264_stream_t* h, const uint8_t* data, int len, int fd) {
  RemoveIpEmbedData(data, &len);
  int start = 0, end = 0;
  // A result of 0 means there is no record, and the patching writer stops at that too: nothing is
  // written.
  int r = check_patch_vui(h, data, len, &start, &end);
  if (r == 3)
    write_nal_without_patch_vui(data, len, fd);
  else
    write_nal_with_patch_vui(h, data, len, start, end, fd);
  return r;
}
