// The H.264 bitstream layer: NAL units of an Annex B byte stream, and the
// sequence parameter set read and written through one description of its
// syntax, so that reading and writing cannot drift apart.
#include "h264bits.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// ------------------------------------------------------------ bit access --
// Reads the bits of an RBSP (emulation prevention already removed). A read
// past the end fails the reader and yields zeros.
class BitReader {
 public:
  // Lets the syntax templates choose their reading or writing branch at compile time.
  static constexpr bool reading = true;

  // Keeps the pointer and copies nothing, so the data has to outlive the reader.
  BitReader(const uint8_t* data, size_t bytes, h264_stream_t* h)
      : data_(data), nbits_(bytes * 8), h_(h) {}

  bool ok() const { return !failed_; }
  void fail() { failed_ = true; }
  size_t pos() const { return pos_; }
  size_t size() const { return nbits_; }

  uint32_t bits(int n) {
    if (n == 0) return 0;
    // The whole length is checked before the first bit is taken, so a read that does not fit
    // leaves the position where it was. The failure sticks, which lets the syntax code read on and
    // test ok() later.
    if (failed_ || pos_ + size_t(n) > nbits_) {
      failed_ = true;
      return 0;
    }
    uint32_t v = 0;
    // Most significant bit first: position 10 is in byte 1, shifted right by 5.
    for (int i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
    return v;
  }

  // ue(v): at most 31 leading zero bits, so every value fits 32 bits.
  uint32_t exp_golomb() {
    int zeros = 0;
    while (ok() && bits(1) == 0) {
      if (++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    if (!ok()) return 0;
    // The bits 00101 have two leading zeros and then, after the one, the value 01, which gives 4 -
    // 1 + 1 = 4. With 31 zeros the largest result is 2^32 - 2.
    uint64_t v = (uint64_t(1) << zeros) - 1 + bits(zeros);
    return uint32_t(v);
  }

  void u(int n, int& v, const char* name, int idx = -1) {
    v = int(bits(n));
    trace(name, idx, v);
  }
  void u(int n, uint32_t& v, const char* name, int idx = -1) {
    v = bits(n);
    trace(name, idx, v);
  }
  void ue(uint32_t& v, const char* name, int idx = -1) {
    v = exp_golomb();
    trace(name, idx, v);
  }
  void se(int32_t& v, const char* name, int idx = -1) {
    uint32_t k = exp_golomb();
    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2. The
    // sum is made in 64 bits, and the largest codes still land inside int32_t.
    v = (k & 1u) != 0 ? int32_t((uint64_t(k) + 1) / 2) : -int32_t(k / 2);
    trace(name, idx, v);
  }

 private:
  void trace(const char* name, int idx, long long v) {
    // Elements are reported after they are read, and the zeros of a failed reader are not
    // reported.
    if (h_ == nullptr || h_->trace == nullptr || failed_) return;
    if (idx < 0) {
      h_->trace(h_->trace_ctx, name, v);
      return;
    }
    // The indexed name lives on this stack frame, so a trace callback that wants to keep it has to
    // copy it.
    char full[80];
    std::snprintf(full, sizeof full, "%s[%d]", name, idx);
    h_->trace(h_->trace_ctx, full, v);
  }

  const uint8_t* data_;
  size_t nbits_;
  size_t pos_ = 0;
  bool failed_ = false;
  h264_stream_t* h_;
};

// Writes an RBSP. A value that does not fit its element fails the writer.
class BitWriter {
 public:
  static constexpr bool reading = false;

  bool ok() const { return !failed_; }
  void fail() { failed_ = true; }
  const std::vector<uint8_t>& bytes() const { return out_; }

  void bits(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) {
      // A new byte is added on reaching a byte boundary, so back() is the byte being filled.
      if ((nbit_ & 7) == 0) out_.push_back(0);
      if (((v >> i) & 1u) != 0) out_.back() |= uint8_t(0x80u >> (nbit_ & 7));
      ++nbit_;
    }
  }
  bool aligned() const { return (nbit_ & 7) == 0; }

  void u(int n, int v, const char* = nullptr, int = -1) {
    // A value out of range still writes its bits; the failure is remembered, and write_nal_unit
    // checks it once at the end. The test on n comes first because 1 << 31 does not fit an int.
    if (v < 0 || (n < 31 && v >= (1 << n))) failed_ = true;
    bits(n, uint64_t(v));
  }
  void u(int n, uint32_t v, const char* = nullptr, int = -1) {
    if (n < 32 && uint64_t(v) >= (uint64_t(1) << n)) failed_ = true;
    bits(n, v);
  }
  void ue(uint32_t v, const char* = nullptr, int = -1) {
    // This value would need 32 leading zeros, more than exp_golomb accepts.
    if (v == 0xFFFFFFFFu) {
      failed_ = true;
      return;
    }
    // For 4, x is 5 (binary 101) and len is 2, so two zeros and then 101 are written, the same
    // 00101 that the reader turns back into 4.
    uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    bits(len, 0);
    bits(len + 1, x);
  }
  void se(int32_t v, const char* = nullptr, int = -1) {
    // Its code would be 2^32, one more than 32 bits hold. Other values map as the reader expects:
    // 3 becomes 5 and -3 becomes 6.
    if (v == INT32_MIN) {
      failed_ = true;
      return;
    }
    int64_t k = v > 0 ? 2 * int64_t(v) - 1 : -2 * int64_t(v);
    ue(uint32_t(k));
  }

 private:
  std::vector<uint8_t> out_;
  size_t nbit_ = 0;
  bool failed_ = false;
};

// ------------------------------------------------------- the SPS syntax --
bool has_chroma_info(int profile_idc) {
  // These profiles carry the chroma format, bit depths and scaling lists in their SPS. The answer
  // decides whether those bits are there at all, so a wrong one would shift each element that
  // follows.
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Reading fills the finished list and also keeps the coded differences; writing replays those
// differences and does not look at the list. To change a matrix that is to be written, change
// delta_scale and delta_scale_count.
template <class RW>
void scaling_list(RW& rw, sps_t& s, int i) {
  const int size = i < 6 ? 16 : 64;
  if constexpr (RW::reading) {
    // Lists 0 to 5 are 4x4 and lists 6 to 11 are 8x8, stored from index 0 again.
    int* list = i < 6 ? s.ScalingList4x4[i] : s.ScalingList8x8[i - 6];
    int* use_default = i < 6 ? &s.UseDefaultScalingMatrix4x4Flag[i] : &s.UseDefaultScalingMatrix8x8Flag[i - 6];
    // A first difference of 2 gives next = 10, so entry 0 is 10. If -10 follows, next becomes 0,
    // no more differences are read, and the remaining entries repeat 10. When the very first
    // difference leads to 0 (-8), the entries stay at 8 and the use-default flag is set; the
    // default matrix itself is not filled in.
    int last = 8, next = 8;
    s.delta_scale_count[i] = 0;
    for (int j = 0; j < size && rw.ok(); ++j) {
      if (next != 0) {
        int32_t d;
        rw.se(d, "delta_scale", j);
        // The range keeps last + d + 256 above 0, so the remainder below is not negative.
        if (d < -128 || d > 127) {
          rw.fail();
          return;
        }
        s.delta_scale[i][s.delta_scale_count[i]++] = d;
        next = (last + d + 256) % 256;
        *use_default = (j == 0 && next == 0) ? 1 : 0;
      }
      list[j] = next == 0 ? last : next;
      last = list[j];
    }
  } else {
    int count = s.delta_scale_count[i];
    // A list marked present has at least one difference, and more than size would run past the
    // entries of the list.
    if (count < 1 || count > size) {
      rw.fail();
      return;
    }
    for (int k = 0; k < count; ++k) {
      int d = s.delta_scale[i][k];
      if (d < -128 || d > 127) {
        rw.fail();
        return;
      }
      rw.se(d);
    }
  }
}

template <class RW>
void hrd_syntax(RW& rw, hrd_t& hrd) {
  rw.ue(hrd.cpb_cnt_minus1, "cpb_cnt_minus1");
  // Checked before the loop because the count is the loop's bound: 31 stands for 32 entries.
  if (hrd.cpb_cnt_minus1 > 31) {
    rw.fail();
    return;
  }
  rw.u(4, hrd.bit_rate_scale, "bit_rate_scale");
  rw.u(4, hrd.cpb_size_scale, "cpb_size_scale");
  for (int i = 0; i <= int(hrd.cpb_cnt_minus1) && rw.ok(); ++i) {
    rw.ue(hrd.bit_rate_value_minus1[i], "bit_rate_value_minus1", i);
    rw.ue(hrd.cpb_size_value_minus1[i], "cpb_size_value_minus1", i);
    rw.u(1, hrd.cbr_flag[i], "cbr_flag", i);
  }
  rw.u(5, hrd.initial_cpb_removal_delay_length_minus1, "initial_cpb_removal_delay_length_minus1");
  rw.u(5, hrd.cpb_removal_delay_length_minus1, "cpb_removal_delay_length_minus1");
  rw.u(5, hrd.dpb_output_delay_length_minus1, "dpb_output_delay_length_minus1");
  rw.u(5, hrd.time_offset_length, "time_offset_length");
}

template <class RW>
void vui_syntax(RW& rw, vui_t& v) {
  // Each present flag is both coded and tested. When reading, the test sees the bit just read;
  // when writing, it sees the caller's value, and fields under a cleared flag are left out without
  // notice.
  rw.u(1, v.aspect_ratio_info_present_flag, "aspect_ratio_info_present_flag");
  if (v.aspect_ratio_info_present_flag) {
    rw.u(8, v.aspect_ratio_idc, "aspect_ratio_idc");
    if (v.aspect_ratio_idc == 255) {  // Extended_SAR
      rw.u(16, v.sar_width, "sar_width");
      rw.u(16, v.sar_height, "sar_height");
    }
  }
  rw.u(1, v.overscan_info_present_flag, "overscan_info_present_flag");
  if (v.overscan_info_present_flag) rw.u(1, v.overscan_appropriate_flag, "overscan_appropriate_flag");
  rw.u(1, v.video_signal_type_present_flag, "video_signal_type_present_flag");
  if (v.video_signal_type_present_flag) {
    rw.u(3, v.video_format, "video_format");
    rw.u(1, v.video_full_range_flag, "video_full_range_flag");
    rw.u(1, v.colour_description_present_flag, "colour_description_present_flag");
    if (v.colour_description_present_flag) {
      rw.u(8, v.colour_primaries, "colour_primaries");
      rw.u(8, v.transfer_characteristics, "transfer_characteristics");
      rw.u(8, v.matrix_coefficients, "matrix_coefficients");
    }
  }
  rw.u(1, v.chroma_loc_info_present_flag, "chroma_loc_info_present_flag");
  if (v.chroma_loc_info_present_flag) {
    rw.ue(v.chroma_sample_loc_type_top_field, "chroma_sample_loc_type_top_field");
    rw.ue(v.chroma_sample_loc_type_bottom_field, "chroma_sample_loc_type_bottom_field");
  }
  rw.u(1, v.timing_info_present_flag, "timing_info_present_flag");
  if (v.timing_info_present_flag) {
    rw.u(32, v.num_units_in_tick, "num_units_in_tick");
    rw.u(32, v.time_scale, "time_scale");
    rw.u(1, v.fixed_frame_rate_flag, "fixed_frame_rate_flag");
  }
  rw.u(1, v.nal_hrd_parameters_present_flag, "nal_hrd_parameters_present_flag");
  if (v.nal_hrd_parameters_present_flag) hrd_syntax(rw, v.nal_hrd);
  rw.u(1, v.vcl_hrd_parameters_present_flag, "vcl_hrd_parameters_present_flag");
  if (v.vcl_hrd_parameters_present_flag) hrd_syntax(rw, v.vcl_hrd);
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
    rw.u(1, v.low_delay_hrd_flag, "low_delay_hrd_flag");
  rw.u(1, v.pic_struct_present_flag, "pic_struct_present_flag");
  rw.u(1, v.bitstream_restriction_flag, "bitstream_restriction_flag");
  if (v.bitstream_restriction_flag) {
    rw.u(1, v.motion_vectors_over_pic_boundaries_flag, "motion_vectors_over_pic_boundaries_flag");
    rw.ue(v.max_bytes_per_pic_denom, "max_bytes_per_pic_denom");
    rw.ue(v.max_bits_per_mb_denom, "max_bits_per_mb_denom");
    rw.ue(v.log2_max_mv_length_horizontal, "log2_max_mv_length_horizontal");
    rw.ue(v.log2_max_mv_length_vertical, "log2_max_mv_length_vertical");
    rw.ue(v.num_reorder_frames, "num_reorder_frames");
    rw.ue(v.max_dec_frame_buffering, "max_dec_frame_buffering");
  }
}

template <class RW>
void sps_syntax(RW& rw, sps_t& s) {
  // The order of the calls is the order of the bits, for both directions. Moving, adding or
  // dropping one changes reading and writing alike and misplaces what comes after it.
  rw.u(8, s.profile_idc, "profile_idc");
  rw.u(1, s.constraint_set0_flag, "constraint_set0_flag");
  rw.u(1, s.constraint_set1_flag, "constraint_set1_flag");
  rw.u(1, s.constraint_set2_flag, "constraint_set2_flag");
  rw.u(1, s.constraint_set3_flag, "constraint_set3_flag");
  rw.u(1, s.constraint_set4_flag, "constraint_set4_flag");
  rw.u(1, s.constraint_set5_flag, "constraint_set5_flag");
  rw.u(2, s.reserved_zero_2bits, "reserved_zero_2bits");
  rw.u(8, s.level_idc, "level_idc");
  rw.ue(s.seq_parameter_set_id, "seq_parameter_set_id");
  if (has_chroma_info(s.profile_idc)) {
    rw.ue(s.chroma_format_idc, "chroma_format_idc");
    // Refused at once, since the choices below depend on this value.
    if (s.chroma_format_idc > 3) {
      rw.fail();
      return;
    }
    if (s.chroma_format_idc == 3) rw.u(1, s.separate_colour_plane_flag, "separate_colour_plane_flag");
    rw.ue(s.bit_depth_luma_minus8, "bit_depth_luma_minus8");
    rw.ue(s.bit_depth_chroma_minus8, "bit_depth_chroma_minus8");
    rw.u(1, s.qpprime_y_zero_transform_bypass_flag, "qpprime_y_zero_transform_bypass_flag");
    rw.u(1, s.seq_scaling_matrix_present_flag, "seq_scaling_matrix_present_flag");
    if (s.seq_scaling_matrix_present_flag) {
      // The six 4x4 lists and two 8x8 lists, plus four more 8x8 lists for the two chroma planes of
      // 4:4:4.
      const int lists = s.chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists && rw.ok(); ++i) {
        rw.u(1, s.seq_scaling_list_present_flag[i], "seq_scaling_list_present_flag", i);
        if (s.seq_scaling_list_present_flag[i]) scaling_list(rw, s, i);
      }
    }
  } else if constexpr (RW::reading) {
    s.chroma_format_idc = 1;  // not coded: 4:2:0
  }
  rw.ue(s.log2_max_frame_num_minus4, "log2_max_frame_num_minus4");
  rw.ue(s.pic_order_cnt_type, "pic_order_cnt_type");
  if (s.pic_order_cnt_type == 0) {
    rw.ue(s.log2_max_pic_order_cnt_lsb_minus4, "log2_max_pic_order_cnt_lsb_minus4");
  } else if (s.pic_order_cnt_type == 1) {
    rw.u(1, s.delta_pic_order_always_zero_flag, "delta_pic_order_always_zero_flag");
    rw.se(s.offset_for_non_ref_pic, "offset_for_non_ref_pic");
    rw.se(s.offset_for_top_to_bottom_field, "offset_for_top_to_bottom_field");
    rw.ue(s.num_ref_frames_in_pic_order_cnt_cycle, "num_ref_frames_in_pic_order_cnt_cycle");
    // Bounds the loop below before it indexes offset_for_ref_frame.
    if (s.num_ref_frames_in_pic_order_cnt_cycle > 255) {
      rw.fail();
      return;
    }
    for (int i = 0; i < int(s.num_ref_frames_in_pic_order_cnt_cycle) && rw.ok(); ++i)
      rw.se(s.offset_for_ref_frame[i], "offset_for_ref_frame", i);
  } else if (s.pic_order_cnt_type != 2) {
    rw.fail();
    return;
  }
  rw.ue(s.num_ref_frames, "num_ref_frames");
  rw.u(1, s.gaps_in_frame_num_value_allowed_flag, "gaps_in_frame_num_value_allowed_flag");
  // Sizes stay as coded, in 16-pixel macroblocks less one: a width of 1920 is held as 119.
  rw.ue(s.pic_width_in_mbs_minus1, "pic_width_in_mbs_minus1");
  rw.ue(s.pic_height_in_map_units_minus1, "pic_height_in_map_units_minus1");
  rw.u(1, s.frame_mbs_only_flag, "frame_mbs_only_flag");
  if (!s.frame_mbs_only_flag) rw.u(1, s.mb_adaptive_frame_field_flag, "mb_adaptive_frame_field_flag");
  rw.u(1, s.direct_8x8_inference_flag, "direct_8x8_inference_flag");
  rw.u(1, s.frame_cropping_flag, "frame_cropping_flag");
  // Crop offsets count in chroma units, not pixels. For a progressive 4:2:0 picture a bottom
  // offset of 4 removes 8 rows, turning 1088 into 1080.
  if (s.frame_cropping_flag) {
    rw.ue(s.frame_crop_left_offset, "frame_crop_left_offset");
    rw.ue(s.frame_crop_right_offset, "frame_crop_right_offset");
    rw.ue(s.frame_crop_top_offset, "frame_crop_top_offset");
    rw.ue(s.frame_crop_bottom_offset, "frame_crop_bottom_offset");
  }
  rw.u(1, s.vui_parameters_present_flag, "vui_parameters_present_flag");
  if (s.vui_parameters_present_flag) vui_syntax(rw, s.vui);
}

// rbsp_trailing_bits(): a one bit, zero bits to the byte boundary, and
// nothing after but zero bytes.
bool read_trailing_bits(BitReader& r) {
  // A reader at its end returns 0, so a missing stop bit fails here too.
  if (r.bits(1) != 1) return false;
  while (r.ok() && (r.pos() & 7) != 0)
    if (r.bits(1) != 0) return false;
  // The position is on a byte boundary now. Any byte other than zero means that the syntax ended
  // too early for this data, and the unit is refused.
  while (r.ok() && r.pos() < r.size())
    if (r.bits(8) != 0) return false;
  return r.ok();
}

// The RBSP of a unit's payload: every 03 that follows two zero bytes is an
// emulation prevention byte.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 0x03) {
      // The count starts again after a dropped byte, so 00 00 03 00 00 03 becomes four zero bytes.
      zeros = 0;
      continue;
    }
    out.push_back(p[i]);
    zeros = p[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The first "00 00 01" at or after `from`; its first byte, or -1.
long find_start_code(const uint8_t* buf, long from, long size) {
  if (size - from < 3) return -1;
  const uint8_t* p = buf + from;
  // Stopping here keeps z[1] and z[2] inside the buffer.
  const uint8_t* last = buf + size - 2;  // a start code begins before here
  while (p < last) {
    const void* hit = std::memchr(p, 0, size_t(last - p));
    if (hit == nullptr) return -1;
    const uint8_t* z = static_cast<const uint8_t*>(hit);
    if (z[1] != 0) {
      p = z + 2;  // neither z nor z + 1 starts "00 00"
    } else if (z[2] == 1) {
      return long(z - buf);
    } else {
      // After three zeros the search moves by one, since the second zero may begin the code, as in
      // 00 00 00 01. Any other third byte cannot be part of a start code's zeros, so all three are
      // passed.
      p = z[2] == 0 ? z + 1 : z + 3;
    }
  }
  return -1;
}

}  // namespace

h264_stream_t* h264_new() {
  h264_stream_t* h = new (std::nothrow) h264_stream_t();
  if (h == nullptr) return nullptr;
  h->nal = new (std::nothrow) nal_t();
  h->sps = new (std::nothrow) sps_t();
  if (h->nal == nullptr || h->sps == nullptr) {
    // h264_free copes with a half-built object, because deleting a null pointer does nothing.
    h264_free(h);
    return nullptr;
  }
  return h;
}

void h264_free(h264_stream_t* h) {
  if (h == nullptr) return;
  delete h->nal;
  delete h->sps;
  delete h;
}

int find_nal_unit(const uint8_t* buf, int size, int* nal_start, int* nal_end) {
  *nal_start = 0;
  *nal_end = 0;
  if (buf == nullptr || size < 3) return 0;
  long s = find_start_code(buf, 0, size);
  if (s < 0) return 0;
  long start = s + 3;
  long next = find_start_code(buf, start, size);
  // In 00 00 00 01 67 42 00 00 00 01 68 the unit starts at 4 and the next code at 7; trimming the
  // zero at 6 gives an end of 6 and a length of 2. Without a next code the unit runs to the end of
  // the buffer, so the caller must supply it complete.
  long end = next < 0 ? size : next;
  while (end > start && buf[end - 1] == 0) --end;
  *nal_start = int(start);
  *nal_end = int(end);
  return int(end - start);
}

int read_nal_unit(h264_stream_t* h, const uint8_t* buf, int size) {
  if (h == nullptr) return -1;
  // Clearing both structures makes elements that are not coded read as 0 and leaves nothing from
  // an earlier unit.
  std::memset(h->nal, 0, sizeof *h->nal);
  std::memset(h->sps, 0, sizeof *h->sps);
  h->sps_valid = 0;
  if (buf == nullptr || size < 1) return -1;

  // The buffer begins at the header byte, after the start code. That byte gets a reader of its own
  // because the payload is unescaped into a separate buffer.
  BitReader head(buf, 1, h);
  head.u(1, h->nal->forbidden_zero_bit, "forbidden_zero_bit");
  head.u(2, h->nal->nal_ref_idc, "nal_ref_idc");
  head.u(5, h->nal->nal_unit_type, "nal_unit_type");
  // Other unit types succeed with just the header filled in, so callers have to look at sps_valid
  // before using the SPS.
  if (h->nal->nal_unit_type != NAL_UNIT_TYPE_SPS) return size;

  std::vector<uint8_t> rbsp = unescape(buf + 1, size_t(size - 1));
  BitReader r(rbsp.data(), rbsp.size(), h);
  sps_syntax(r, *h->sps);
  // On failure the SPS may hold the elements read so far, while sps_valid stays 0.
  if (!r.ok() || !read_trailing_bits(r)) return -1;
  h->sps_valid = 1;
  return size;
}

int write_nal_unit(h264_stream_t* h, uint8_t* buf, int size) {
  if (h == nullptr || buf == nullptr || size < 1) return -1;
  const nal_t& nal = *h->nal;
  if (nal.nal_unit_type != NAL_UNIT_TYPE_SPS) return -1;
  // Wider values would spill into the neighbouring fields of the header byte.
  if ((nal.forbidden_zero_bit & ~1) != 0 || (nal.nal_ref_idc & ~3) != 0) return -1;

  BitWriter w;
  sps_syntax(w, *h->sps);
  // The stop bit also makes the last byte non-zero, so the unit does not end in a zero byte that
  // find_nal_unit would trim.
  w.bits(1, 1);  // rbsp_stop_one_bit
  while (!w.aligned()) w.bits(1, 0);
  if (!w.ok()) return -1;

  int n = 0;
  // No start code is written; the caller puts it in front. With a nal_ref_idc of 3 this byte is
  // 0x67.
  buf[n++] = uint8_t((nal.forbidden_zero_bit << 7) | (nal.nal_ref_idc << 5) | NAL_UNIT_TYPE_SPS);
  int zeros = 0;
  for (uint8_t b : w.bytes()) {
    // 00 00 01 goes out as 00 00 03 01, so the payload cannot look like a start code. A 03 after
    // two zeros is escaped as well, or unescape would drop it as an inserted byte.
    if (zeros >= 2 && b <= 0x03) {
      if (n >= size) return -1;
      buf[n++] = 0x03;
      zeros = 0;
    }
    // Room is checked before each byte, so a buffer that is too small gives -1 after part of it
    // has been filled.
    if (n >= size) return -1;
    buf[n++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return n;
}
