// The H.264 bitstream layer on hand-made units: finding units, emulation
// prevention both ways, the syntax that no fixture encoder here makes, and
// hostile SPS bits. (Real streams are checked against ffmpeg in
// test_h264_trace.py.)
#include "h264bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Found {
  int ret, start, end;
};

Found find(const Bytes& b) {
  Found f{};
  f.ret = find_nal_unit(b.data(), int(b.size()), &f.start, &f.end);
  return f;
}

TEST(FindNalUnit, StartAndEndOfTheFirstUnit) {
  struct Case {
    const char* what;
    Bytes bytes;
    int start, end;  // end - start is the result when positive
  };
  const Case cases[] = {
      {"three-byte start code, unit to the end", {0, 0, 1, 0x67, 0x42, 0x80}, 3, 6},
      {"four-byte start code", {0, 0, 0, 1, 0x67, 0x42}, 4, 6},
      {"next unit after a four-byte start code", {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}, 3, 5},
      {"next unit after a three-byte start code", {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68}, 3, 5},
      {"trailing zero bytes are not the unit's", {0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 0, 1, 0x41}, 3, 5},
      {"trailing zeros at the end of the bytes", {0, 0, 1, 0x65, 0x88, 0, 0}, 3, 5},
      {"leading bytes before the first start code", {0x12, 0, 0, 0, 0, 1, 0x09, 0x10}, 6, 8},
      {"00 00 03 inside the unit is no start code", {0, 0, 1, 0x67, 0, 0, 3, 1, 0x80}, 3, 9},
      {"zero runs that are no start code", {0, 0, 1, 0x65, 0, 0, 2, 0, 5, 0, 0, 0, 7, 9}, 3, 14},
  };
  for (const Case& c : cases) {
    Found f = find(c.bytes);
    EXPECT_EQ(f.start, c.start) << c.what;
    EXPECT_EQ(f.end, c.end) << c.what;
    EXPECT_EQ(f.ret, c.end - c.start) << c.what;
  }
}

TEST(FindNalUnit, NothingToFind) {
  for (const Bytes& b : {Bytes{}, Bytes{0, 0}, Bytes{0, 0, 2, 0x67}, Bytes{1, 2, 3, 4, 5}, Bytes{0, 0, 0, 0},
                         Bytes{0x67, 0, 0, 1}}) {
    Found f = find(b);
    EXPECT_LE(f.ret, 0);
  }
  // An empty unit (two start codes in a row) is not a unit.
  Found f = find({0, 0, 1, 0, 0, 1, 0x67});
  EXPECT_LE(f.ret, 0);
  EXPECT_EQ(f.start, 3);
}

// A main-profile SPS record, as a camera would send it: 640x480, one
// reference frame, VUI with timing.
void main_sps(h264_stream_t* h) {
  std::memset(h->nal, 0, sizeof *h->nal);
  std::memset(h->sps, 0, sizeof *h->sps);
  h->nal->nal_ref_idc = 3;
  h->nal->nal_unit_type = NAL_UNIT_TYPE_SPS;
  sps_t& s = *h->sps;
  s.profile_idc = 77;
  s.constraint_set1_flag = 1;
  s.level_idc = 30;
  s.chroma_format_idc = 1;
  s.log2_max_frame_num_minus4 = 5;
  s.pic_order_cnt_type = 0;
  s.log2_max_pic_order_cnt_lsb_minus4 = 6;
  s.num_ref_frames = 1;
  s.pic_width_in_mbs_minus1 = 39;
  s.pic_height_in_map_units_minus1 = 29;
  s.frame_mbs_only_flag = 1;
  s.direct_8x8_inference_flag = 1;
  s.vui_parameters_present_flag = 1;
  s.vui.timing_info_present_flag = 1;
  s.vui.num_units_in_tick = 1;
  s.vui.time_scale = 50;
}

Bytes encode(h264_stream_t* h, int room = 256) {
  Bytes out(size_t(room), 0xEE);
  int n = write_nal_unit(h, out.data(), room);
  if (n < 0) return {};
  out.resize(size_t(n));
  return out;
}

TEST(SpsWriting, EmulationPreventionBothWays) {
  h264_stream_t* h = h264_new();
  main_sps(h);
  // Zero words in the RBSP: a tick of 0 and a time scale of 1 put 00 00 00
  // and 00 00 01 patterns into the payload.
  h->sps->vui.num_units_in_tick = 0;
  h->sps->vui.time_scale = 1;
  Bytes ebsp = encode(h);
  ASSERT_FALSE(ebsp.empty());
  int prevented = 0;
  for (size_t i = 2; i < ebsp.size(); ++i) {
    if (ebsp[i - 2] == 0 && ebsp[i - 1] == 0) {
      EXPECT_EQ(ebsp[i], 3) << "at " << i;  // never 00 00 00, 00 00 01 or 00 00 02
      ++prevented;
    }
  }
  EXPECT_GE(prevented, 2);
  // Read back, the values are the ones written; the 03 bytes are gone.
  sps_t before = *h->sps;
  ASSERT_EQ(read_nal_unit(h, ebsp.data(), int(ebsp.size())), int(ebsp.size()));
  EXPECT_EQ(h->sps_valid, 1);
  EXPECT_EQ(h->sps->vui.num_units_in_tick, 0u);
  EXPECT_EQ(h->sps->vui.time_scale, 1u);
  EXPECT_EQ(std::memcmp(&before, h->sps, sizeof before), 0);
  // Found in a byte stream, the unit keeps its 03 bytes to its last byte.
  Bytes stream = {0, 0, 0, 1};
  stream.insert(stream.end(), ebsp.begin(), ebsp.end());
  Found f = find(stream);
  EXPECT_EQ(f.end - f.start, int(ebsp.size()));
  h264_free(h);
}

TEST(SpsWriting, SyntaxNoEncoderHereMakes) {
  // Picture order type 1 with its offset cycle, cropping, both HRD sets,
  // explicit SAR, and signed values at their limits.
  h264_stream_t* h = h264_new();
  main_sps(h);
  sps_t& s = *h->sps;
  s.pic_order_cnt_type = 1;
  s.log2_max_pic_order_cnt_lsb_minus4 = 0;  // not coded for type 1
  s.offset_for_non_ref_pic = -2147483647;
  s.offset_for_top_to_bottom_field = 2147483647;
  s.num_ref_frames_in_pic_order_cnt_cycle = 255;
  for (int i = 0; i < 255; ++i) s.offset_for_ref_frame[i] = (i % 2 ? -1 : 1) * i * 1000;
  s.frame_cropping_flag = 1;
  s.frame_crop_bottom_offset = 4;
  s.frame_crop_right_offset = 0xFFFFFFFEu;
  s.vui.aspect_ratio_info_present_flag = 1;
  s.vui.aspect_ratio_idc = 255;
  s.vui.sar_width = 65535;
  s.vui.sar_height = 1;
  for (hrd_t* hrd : {&s.vui.nal_hrd, &s.vui.vcl_hrd}) {
    hrd->cpb_cnt_minus1 = 31;
    for (int i = 0; i < 32; ++i) {
      hrd->bit_rate_value_minus1[i] = uint32_t(i) * 7777;
      hrd->cpb_size_value_minus1[i] = uint32_t(i) * 3;
      hrd->cbr_flag[i] = i % 2;
    }
    hrd->time_offset_length = 31;
  }
  s.vui.nal_hrd_parameters_present_flag = 1;
  s.vui.vcl_hrd_parameters_present_flag = 1;
  s.vui.low_delay_hrd_flag = 1;
  sps_t before = s;
  Bytes ebsp = encode(h, 4096);
  ASSERT_FALSE(ebsp.empty());
  ASSERT_GT(read_nal_unit(h, ebsp.data(), int(ebsp.size())), 0);
  EXPECT_EQ(std::memcmp(&before, h->sps, sizeof before), 0);
  // Encoding again gives the same bytes.
  EXPECT_EQ(encode(h, 4096), ebsp);
  h264_free(h);
}

TEST(SpsWriting, RefusesWhatItCannotEncode) {
  h264_stream_t* h = h264_new();
  main_sps(h);
  Bytes whole = encode(h);
  ASSERT_FALSE(whole.empty());
  // Too little room, by one byte.
  Bytes small(whole.size() - 1);
  EXPECT_EQ(write_nal_unit(h, small.data(), int(small.size())), -1);
  Bytes exact(whole.size());
  EXPECT_EQ(write_nal_unit(h, exact.data(), int(exact.size())), int(whole.size()));
  // Values outside their elements.
  struct Bad {
    const char* what;
    void (*set)(sps_t&);
  };
  const Bad bad[] = {
      {"profile_idc of 9 bits", [](sps_t& s) { s.profile_idc = 256; }},
      {"33 CPB specifications", [](sps_t& s) {
         s.vui.nal_hrd_parameters_present_flag = 1;
         s.vui.nal_hrd.cpb_cnt_minus1 = 32;
       }},
      {"ue of 2^32 - 1", [](sps_t& s) { s.num_ref_frames = 0xFFFFFFFFu; }},
      {"picture order type 3", [](sps_t& s) { s.pic_order_cnt_type = 3; }},
  };
  for (const Bad& b : bad) {
    main_sps(h);
    b.set(*h->sps);
    Bytes out(256);
    EXPECT_EQ(write_nal_unit(h, out.data(), int(out.size())), -1) << b.what;
  }
  // Only an SPS is encoded.
  main_sps(h);
  h->nal->nal_unit_type = NAL_UNIT_TYPE_PPS;
  Bytes out(256);
  EXPECT_EQ(write_nal_unit(h, out.data(), int(out.size())), -1);
  h264_free(h);
}

// Bits of a unit built by hand, MSB first, for inputs no writer makes.
class Bits {
 public:
  Bits& u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back(int((v >> i) & 1));
    return *this;
  }
  Bits& ue(uint64_t v) {
    int len = 0;
    while (((v + 1) >> len) > 1) ++len;
    return u(len, 0).u(len + 1, v + 1);
  }
  Bytes unit(bool trailing = true) const {
    std::vector<int> b = bits_;
    if (trailing) {
      b.push_back(1);
      while (b.size() % 8) b.push_back(0);
    }
    Bytes out = {0x67};  // nal_ref_idc 3, SPS
    for (size_t i = 0; i < b.size(); i += 8) {
      uint8_t x = 0;
      for (size_t k = 0; k < 8; ++k) x = uint8_t(x << 1 | (i + k < b.size() ? b[i + k] : 0));
      out.push_back(x);
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

// The SPS up to the picture order type, for profile `profile`.
Bits sps_head(int profile, uint64_t chroma_format = 1) {
  Bits b;
  b.u(8, uint64_t(profile)).u(8, 0).u(8, 30).ue(0);
  if (profile == 100) b.ue(chroma_format).ue(0).ue(0).u(1, 0).u(1, 0);
  return b;
}

Bits sps_tail(Bits b) {
  // num_ref_frames, gaps, 40x30 macroblocks, frame_mbs_only, direct8x8,
  // no cropping, no VUI
  return b.ue(1).u(1, 0).ue(39).ue(29).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
}

TEST(SpsReading, HostileBitsDoNotParse) {
  struct Case {
    const char* what;
    Bytes unit;
  };
  const Case cases[] = {
      {"cut before its end", Bytes{0x67, 0x4D, 0x00, 0x1E}},
      {"no stop bit", sps_tail(sps_head(77).ue(0).ue(0)).unit(false)},
      {"32 leading zero bits", sps_head(77).u(32, 0).u(8, 0xFF).unit()},
      {"chroma format 4", sps_tail(sps_head(100, 4).ue(0).ue(0)).unit()},
      {"picture order type 3", sps_tail(sps_head(77).ue(0).ue(3)).unit()},
      {"256 reference-frame offsets", sps_head(77).ue(0).ue(1).u(1, 0).ue(0).ue(0).ue(256).u(64, ~0ull).unit()},
      {"bits after the trailing bits", [] {
         Bytes u = sps_tail(sps_head(77).ue(0).ue(2)).unit();
         u.push_back(0x80);
         return u;
       }()},
  };
  h264_stream_t* h = h264_new();
  for (const Case& c : cases) {
    EXPECT_EQ(read_nal_unit(h, c.unit.data(), int(c.unit.size())), -1) << c.what;
    EXPECT_EQ(h->sps_valid, 0) << c.what;
  }
  // The same SPS with picture order type 2 and zero bytes after its
  // trailing bits parses.
  Bytes ok = sps_tail(sps_head(77).ue(0).ue(2)).unit();
  ok.push_back(0);
  EXPECT_EQ(read_nal_unit(h, ok.data(), int(ok.size())), int(ok.size()));
  EXPECT_EQ(h->sps->pic_width_in_mbs_minus1, 39u);
  EXPECT_EQ(h->sps->chroma_format_idc, 1u);  // not coded for main: 4:2:0
  h264_free(h);
}

TEST(SpsReading, EachUnitStartsFromAClearedRecord) {
  h264_stream_t* h = h264_new();
  main_sps(h);
  h->sps->vui.bitstream_restriction_flag = 1;
  h->sps->vui.num_reorder_frames = 2;
  Bytes with_vui = encode(h);
  h->sps->vui_parameters_present_flag = 0;
  Bytes without_vui = encode(h);
  ASSERT_GT(read_nal_unit(h, with_vui.data(), int(with_vui.size())), 0);
  EXPECT_EQ(h->sps->vui.num_reorder_frames, 2u);
  ASSERT_GT(read_nal_unit(h, without_vui.data(), int(without_vui.size())), 0);
  EXPECT_EQ(h->sps->vui_parameters_present_flag, 0);
  EXPECT_EQ(h->sps->vui.num_reorder_frames, 0u);
  EXPECT_EQ(h->sps->vui.time_scale, 0u);
  // A slice is read as far as its header, and leaves no SPS behind.
  const uint8_t slice[] = {0x65, 0x88, 0x84, 0x00};
  EXPECT_EQ(read_nal_unit(h, slice, 4), 4);
  EXPECT_EQ(h->nal->nal_unit_type, NAL_UNIT_TYPE_CODED_SLICE_IDR);
  EXPECT_EQ(h->nal->nal_ref_idc, 3);
  EXPECT_EQ(h->sps->profile_idc, 0);
  EXPECT_EQ(h->sps_valid, 0);
  h264_free(h);
}

}  // namespace
