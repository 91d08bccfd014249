// Stream cleaning (trailer trimming) and the SPS patch on hand-made frames.
// The patch on real streams, checked by ffmpeg, is in test_patch_streams.py.
#include "streamclean.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Sig = std::vector<uint32_t>;

const Sig A = {20000, 20001, 20002, 20003}, B = {142, 153, 164, 175}, C = {243, 254, 265, 276},
          D = {520, 511, 511, 520}, E = {9, 18, 27, 36}, F = {111, 222, 333, 444}, G = {269, 270, 271, 272},
          H = {21, 32, 43, 54}, K = {101, 202, 303, 404};

// A frame built from parts, back to front as a camera appends them.
struct Frame {
  Bytes b;
  Frame& picture(size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(0x40 + i % 7));
    return *this;
  }
  Frame& fill(size_t n) {
    b.insert(b.end(), n, 0x5A);
    return *this;
  }
  Frame& word(int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    return *this;
  }
  Frame& block(const Sig& s) {
    for (uint32_t w : s) word(int32_t(w));
    return *this;
  }
  // An E, F or G trailer of an n-byte payload: the block at the end, its
  // length word before it, and `extra` - 20 further bytes (90 for E and F,
  // 80 for G, counting the block and the word).
  Frame& sized(const Sig& s, int32_t n, int extra) { return fill(size_t(n + extra - 20)).word(n).block(s); }
  // A K block, n - 16 bytes, the length word n: what step 4 takes off.
  Frame& keyed(int32_t n) { return block(K).fill(size_t(n - 16)).word(n); }
};

int trimmed(const Bytes& b) {
  int len = int(b.size());
  Bytes copy = b;
  RemoveIpEmbedData(b.data(), &len);
  EXPECT_EQ(copy, b) << "the bytes changed";
  return len;
}

TEST(RemoveIpEmbedData, OneRowPerSignaturePath) {
  struct Case {
    const char* what;
    Bytes frame;
    int expect;
  };
  const Case cases[] = {
      {"no trailer", Frame().picture(300).b, 300},
      {"A alone", Frame().picture(300).block(A).b, 300},
      {"A directly after B: both, then step 3", Frame().picture(300).block(B).block(A).b, 300},
      {"B with no known block before it", Frame().picture(300).block(B).b, 300},
      {"B after C", Frame().picture(300).block(C).block(B).b, 300},
      {"D 1168 bytes before C and B", Frame().picture(300).block(D).fill(1152).block(C).block(B).b, 300},
      {"D with only 1168 bytes left is not taken", Frame().block(D).fill(1152).block(C).block(B).b, 1168},
      {"E after B", Frame().picture(300).sized(E, 40, 90).block(B).b, 300},
      {"F after B", Frame().picture(300).sized(F, 0, 90).block(B).b, 300},
      {"E, then F, then G", Frame().picture(300).sized(G, 7, 80).sized(F, 12, 90).sized(E, 33, 90).block(B).b, 300},
      {"G of 2046 is taken", Frame().picture(300).sized(G, 2046, 80).block(B).b, 300},
      {"G of 2047 ends step 3", Frame().picture(300).sized(G, 2047, 80).block(B).b, 300 + 2047 + 80},
      {"G of 0 ends step 3", Frame().picture(300).sized(G, 0, 80).block(B).b, 300 + 80},
      {"E without B before it is not trimmed", Frame().picture(300).sized(E, 40, 90).b, 300 + 130},
      {"H with K", Frame().picture(300).keyed(64).block(H).b, 300},
      {"H with C before it and K", Frame().picture(300).keyed(64).block(C).block(H).b, 300},
      {"H without K", Frame().picture(300).fill(60).word(64).block(H).b, 300 + 64},
      {"H whose length word equals M", Frame().picture(300).fill(60).word(300 + 64).block(H).b, 300 + 64},
      {"B after E: step 3, then step 4 on the next B",
       Frame().picture(300).keyed(32).block(B).sized(E, 10, 90).block(B).b, 300},
      {"a block that is exactly the frame", Frame().block(A).b, 0},
      {"shorter than a block", Frame().picture(15).b, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(trimmed(c.frame), c.expect) << c.what;
}

TEST(RemoveIpEmbedData, HostileLengthWordsNeverLeaveTheFrame) {
  struct Case {
    const char* what;
    Bytes frame;
    int expect;
  };
  // E: the step is taken only when it leaves 0 to fewer bytes than before;
  // G: only for 1 to 2046; step 4: only when the K block lies in the frame.
  struct Hostile {
    int32_t n;
    int e, g;
  };
  const Hostile hostile[] = {{0x7FFFFFFF, 140, 130}, {int32_t(0x80000000), 140, 130}, {-1, 51, 130},
                             {-90, 140, 130}, {1 << 20, 140, 130}};
  std::vector<Case> cases;
  for (const Hostile& x : hostile) {
    cases.push_back({"E", Frame().picture(50).fill(70).word(x.n).block(E).block(B).b, x.e});
    cases.push_back({"G", Frame().picture(50).fill(60).word(x.n).block(G).block(B).b, x.g});
    cases.push_back({"H", Frame().picture(50).word(x.n).block(H).b, 54});
  }
  cases.push_back({"E one byte past the start", Frame().fill(70).word(1).block(E).block(B).b, 90});
  cases.push_back({"K one byte before the start", Frame().fill(60).word(61).block(H).b, 64});
  for (const Case& c : cases) EXPECT_EQ(trimmed(c.frame), c.expect) << c.what;

  // Lengths of 0 and below are left alone; no frame is read before it.
  int len = 0;
  RemoveIpEmbedData(reinterpret_cast<const uint8_t*>(""), &len);
  EXPECT_EQ(len, 0);
  len = -5;
  RemoveIpEmbedData(reinterpret_cast<const uint8_t*>(""), &len);
  EXPECT_EQ(len, -5);
}

// ------------------------------------------------------------ the patch --
// A main-profile SPS without VUI, 640x480, one reference frame.
void main_sps(h264_stream_t* h) {
  std::memset(h->nal, 0, sizeof *h->nal);
  std::memset(h->sps, 0, sizeof *h->sps);
  h->nal->nal_ref_idc = 3;
  h->nal->nal_unit_type = NAL_UNIT_TYPE_SPS;
  sps_t& s = *h->sps;
  s.profile_idc = 77;
  s.level_idc = 30;
  s.chroma_format_idc = 1;
  s.num_ref_frames = 1;
  s.pic_order_cnt_type = 2;
  s.pic_width_in_mbs_minus1 = 39;
  s.pic_height_in_map_units_minus1 = 29;
  s.frame_mbs_only_flag = 1;
  s.direct_8x8_inference_flag = 1;
}

Bytes sps_unit(void (*change)(sps_t&) = nullptr) {
  h264_stream_t* h = h264_new();
  main_sps(h);
  if (change != nullptr) change(*h->sps);
  Bytes out(4096);
  int n = write_nal_unit(h, out.data(), int(out.size()));
  h264_free(h);
  EXPECT_GT(n, 0);
  out.resize(size_t(n > 0 ? n : 0));
  return out;
}

const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};
const Bytes kSlice = {0x65, 0x88, 0x84, 0x21, 0x7F};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs the recorder's per-frame path into a file; what was written.
Bytes per_frame(h264_stream_t* h, Bytes frame) {
  char path[] = "/tmp/streamclean-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  write_clean_frame(h, frame.data(), int(frame.size()), fd);
  off_t size = lseek(fd, 0, SEEK_END);
  Bytes out(size_t(size > 0 ? size : 0));
  if (size > 0) {
    EXPECT_EQ(pread(fd, out.data(), out.size(), 0), ssize_t(size));
  }
  close(fd);
  unlink(path);
  return out;
}

const Bytes k4 = {0, 0, 0, 1}, k3 = {0, 0, 1};

TEST(SpsPatch, TheFrameAroundThePatchedSps) {
  h264_stream_t* h = h264_new();
  const Bytes sps = sps_unit();
  h264_stream_t* want = h264_new();
  ASSERT_GT(read_nal_unit(want, sps.data(), int(sps.size())), 0);
  want->sps->vui_parameters_present_flag = 1;
  want->sps->vui.bitstream_restriction_flag = 1;
  want->sps->vui.motion_vectors_over_pic_boundaries_flag = 1;
  want->sps->vui.max_bytes_per_pic_denom = 2;
  want->sps->vui.max_bits_per_mb_denom = 1;
  want->sps->vui.log2_max_mv_length_horizontal = 16;
  want->sps->vui.log2_max_mv_length_vertical = 16;
  want->sps->vui.num_reorder_frames = 1;
  want->sps->vui.max_dec_frame_buffering = 1;
  Bytes patched(256);
  patched.resize(size_t(write_nal_unit(want, patched.data(), int(patched.size()))));
  h264_free(want);

  struct Case {
    const char* what;
    Bytes frame, expect;
  };
  const Case cases[] = {
      {"four-byte start code", cat({k4, sps, k4, kPps, k4, kSlice}), cat({k4, patched, k4, kPps, k4, kSlice})},
      // The frame goes on from the unit's end, so no byte after a
      // three-byte start code is lost.
      {"three-byte start codes", cat({k3, sps, k3, kPps, k3, kSlice}), cat({k4, patched, k3, kPps, k3, kSlice})},
      {"the SPS alone", cat({k4, sps}), cat({k4, patched})},
      {"trailers cut before the patch", cat({k4, sps, k4, kSlice, Frame().keyed(40).block(H).b}),
       cat({k4, patched, k4, kSlice})},
      // Slice and PPS frames go through byte for byte.
      {"a slice", cat({k4, kSlice}), cat({k4, kSlice})},
      {"a PPS", cat({k4, kPps, k4, kSlice}), cat({k4, kPps, k4, kSlice})},
      {"no start code", Bytes{1, 2, 3, 4, 5}, Bytes{1, 2, 3, 4, 5}},
      // An SPS that does not parse goes out as it came.
      {"a cut SPS", cat({k4, Bytes(sps.begin(), sps.begin() + 4), k4, kSlice}),
       cat({k4, Bytes(sps.begin(), sps.begin() + 4), k4, kSlice})},
  };
  for (const Case& c : cases) EXPECT_EQ(per_frame(h, c.frame), c.expect) << c.what;
  h264_free(h);
}

// Parses the first unit of what the per-frame path wrote.
sps_t patched_sps(const Bytes& sps) {
  h264_stream_t* h = h264_new();
  Bytes out = per_frame(h, cat({k4, sps, k4, kSlice}));
  int start, end;
  EXPECT_GT(find_nal_unit(out.data(), int(out.size()), &start, &end), 0);
  EXPECT_GT(read_nal_unit(h, out.data() + start, end - start), 0);
  sps_t s = *h->sps;
  h264_free(h);
  return s;
}

TEST(SpsPatch, BranchesNoEncoderHereMakes) {
  // Field coding without direct 8x8 inference gets it.
  sps_t s = patched_sps(sps_unit([](sps_t& x) {
    x.frame_mbs_only_flag = 0;
    x.direct_8x8_inference_flag = 0;
  }));
  EXPECT_EQ(s.direct_8x8_inference_flag, 1);
  // A VUI with timing and restrictions keeps its restrictions; without a
  // colour description, the two colour fields are set but not coded.
  s = patched_sps(sps_unit([](sps_t& x) {
    x.vui_parameters_present_flag = 1;
    x.vui.timing_info_present_flag = 1;
    x.vui.num_units_in_tick = 1;
    x.vui.time_scale = 50;
    x.vui.bitstream_restriction_flag = 1;
    x.vui.num_reorder_frames = 3;
    x.vui.max_dec_frame_buffering = 4;
    x.vui.log2_max_mv_length_horizontal = 9;
  }));
  EXPECT_EQ(s.vui.num_reorder_frames, 3u);
  EXPECT_EQ(s.vui.max_dec_frame_buffering, 4u);
  EXPECT_EQ(s.vui.log2_max_mv_length_horizontal, 9u);
  EXPECT_EQ(s.vui.time_scale, 50u);
  // 4:2:2 and 4:4:4 keep their chroma format; monochrome high stays so.
  for (uint32_t chroma : {0u, 2u, 3u}) {
    s = patched_sps(sps_unit([](sps_t& x) { x.profile_idc = 100; }));
    EXPECT_EQ(s.chroma_format_idc, 1u);
    h264_stream_t* h = h264_new();
    main_sps(h);
    h->sps->profile_idc = 122;
    h->sps->chroma_format_idc = chroma;
    Bytes unit(256);
    unit.resize(size_t(write_nal_unit(h, unit.data(), 256)));
    h264_free(h);
    EXPECT_EQ(patched_sps(unit).chroma_format_idc, chroma);
  }
}

TEST(SpsPatch, APatchBiggerThanItsRoomGoesOutUnchanged) {
  // A record holding a long SPS (255 picture-order offsets), written for a
  // frame whose SPS unit gives it much less room.
  h264_stream_t* h = h264_new();
  Bytes big = sps_unit([](sps_t& x) {
    x.pic_order_cnt_type = 1;
    x.num_ref_frames_in_pic_order_cnt_cycle = 255;
    for (int i = 0; i < 255; ++i) x.offset_for_ref_frame[i] = 1 << 30;
  });
  Bytes frame = cat({k4, big});
  int start, end;
  ASSERT_EQ(check_patch_vui(h, frame.data(), int(frame.size()), &start, &end), 1);
  Bytes small = cat({k4, sps_unit(), k4, kSlice});
  char path[] = "/tmp/streamclean-XXXXXX";
  int fd = mkstemp(path);
  testing::internal::CaptureStdout();
  write_nal_with_patch_vui(h, small.data(), int(small.size()), 4, 8, fd);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("does not fit"), std::string::npos);
  Bytes out(small.size() + 8);
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), ssize_t(small.size()));
  out.resize(small.size());
  EXPECT_EQ(out, small);
  close(fd);
  unlink(path);
  h264_free(h);
}

TEST(SpsPatch, NoStreamRecordDropsTheFrame) {
  Bytes frame = cat({k4, sps_unit(), k4, kSlice});
  int start, end;
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_patch_vui(nullptr, frame.data(), int(frame.size()), &start, &end), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("You need to Init h264 Stream\n"), std::string::npos);
  char path[] = "/tmp/streamclean-XXXXXX";
  int fd = mkstemp(path);
  testing::internal::CaptureStderr();
  write_nal_with_patch_vui(nullptr, frame.data(), int(frame.size()), 4, 10, fd);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("You need to Init h264 Stream\n"), std::string::npos);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  close(fd);
  unlink(path);
}

TEST(FrameWrites, APipeThatIsNotReadCutsTheFrameAfterItsLimit) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  Bytes big(1 << 20, 0x11);
  testing::internal::CaptureStdout();
  auto t0 = std::chrono::steady_clock::now();
  write_nal_without_patch_vui(big.data(), int(big.size()), p[1]);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_GE(took, kFrameWriteLimitMs / 1000.0 - 0.05);
  EXPECT_LT(took, kFrameWriteLimitMs / 1000.0 + 2.0);
  EXPECT_NE(said.find("the rest is cut"), std::string::npos) << said;
  EXPECT_TRUE(last_frame_timed_out());
  close(p[0]);
  close(p[1]);

  // A reader that keeps reading gets the whole frame, and no line.
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  size_t got = 0;
  std::thread reader([&] {
    uint8_t buf[8192];
    while (got < big.size()) {
      struct pollfd pfd = {p[0], POLLIN, 0};
      poll(&pfd, 1, 5000);
      ssize_t n = read(p[0], buf, sizeof buf);
      if (n > 0) got += size_t(n);
      else if (n == 0) break;
    }
  });
  testing::internal::CaptureStdout();
  write_nal_without_patch_vui(big.data(), int(big.size()), p[1]);
  said = testing::internal::GetCapturedStdout();
  reader.join();
  EXPECT_EQ(got, big.size());
  EXPECT_EQ(said.find("cut"), std::string::npos) << said;
  EXPECT_FALSE(last_frame_timed_out());
  close(p[0]);
  close(p[1]);
}

}  // namespace
