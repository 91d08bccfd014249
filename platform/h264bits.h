// h264bits: the H.264 bitstream layer of the platform (Annex B byte streams).
//
// It finds NAL units in a byte stream, reads a unit's header and, for a
// sequence parameter set, the whole SPS with its VUI and HRD parameters of
// every profile into a record whose fields carry the syntax element names of
// the H.264 standard (the 2005 edition's names: num_ref_frames,
// num_reorder_frames, gaps_in_frame_num_value_allowed_flag); and it encodes
// an SPS from that record again, with emulation prevention, so that an SPS
// read and written unchanged gives the bytes it came from.
//
// Only the SPS is parsed in full: every other unit is read as far as its
// header. Reading never leaves the given bytes, and an element whose value
// would index past a table of the record (more than 32 CPB specifications,
// more than 255 reference-frame offsets, a chroma format above 3) makes the
// unit not parse.
#pragma once

#include <cstdint>

enum {
  NAL_UNIT_TYPE_CODED_SLICE_NON_IDR = 1,
  NAL_UNIT_TYPE_CODED_SLICE_IDR = 5,
  NAL_UNIT_TYPE_SEI = 6,
  NAL_UNIT_TYPE_SPS = 7,
  NAL_UNIT_TYPE_PPS = 8,
  NAL_UNIT_TYPE_AUD = 9,
};

struct nal_t {
  int forbidden_zero_bit;
  int nal_ref_idc;
  int nal_unit_type;
};

// hrd_parameters(): the NAL and the VCL set share this record.
struct hrd_t {
  uint32_t cpb_cnt_minus1;  // 0 to 31
  int bit_rate_scale;
  int cpb_size_scale;
  uint32_t bit_rate_value_minus1[32];
  uint32_t cpb_size_value_minus1[32];
  int cbr_flag[32];
  int initial_cpb_removal_delay_length_minus1;
  int cpb_removal_delay_length_minus1;
  int dpb_output_delay_length_minus1;
  int time_offset_length;
};

// vui_parameters().
struct vui_t {
  int aspect_ratio_info_present_flag;
  int aspect_ratio_idc;
  int sar_width;
  int sar_height;
  int overscan_info_present_flag;
  int overscan_appropriate_flag;
  int video_signal_type_present_flag;
  int video_format;
  int video_full_range_flag;
  int colour_description_present_flag;
  int colour_primaries;
  int transfer_characteristics;
  int matrix_coefficients;
  int chroma_loc_info_present_flag;
  uint32_t chroma_sample_loc_type_top_field;
  uint32_t chroma_sample_loc_type_bottom_field;
  int timing_info_present_flag;
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  int fixed_frame_rate_flag;
  int nal_hrd_parameters_present_flag;
  hrd_t nal_hrd;
  int vcl_hrd_parameters_present_flag;
  hrd_t vcl_hrd;
  int low_delay_hrd_flag;
  int pic_struct_present_flag;
  int bitstream_restriction_flag;
  int motion_vectors_over_pic_boundaries_flag;
  uint32_t max_bytes_per_pic_denom;
  uint32_t max_bits_per_mb_denom;
  uint32_t log2_max_mv_length_horizontal;
  uint32_t log2_max_mv_length_vertical;
  uint32_t num_reorder_frames;
  uint32_t max_dec_frame_buffering;
};

// seq_parameter_set_data() with its VUI.
struct sps_t {
  int profile_idc;
  int constraint_set0_flag;
  int constraint_set1_flag;
  int constraint_set2_flag;
  int constraint_set3_flag;
  int constraint_set4_flag;
  int constraint_set5_flag;
  int reserved_zero_2bits;
  int level_idc;
  uint32_t seq_parameter_set_id;
  // Coded only for the high profiles; 1 (4:2:0) otherwise.
  uint32_t chroma_format_idc;
  int separate_colour_plane_flag;
  uint32_t bit_depth_luma_minus8;
  uint32_t bit_depth_chroma_minus8;
  int qpprime_y_zero_transform_bypass_flag;
  int seq_scaling_matrix_present_flag;
  // Lists 0-5 are the 4x4 ones, 6-11 the 8x8 ones (6-7 only unless 4:4:4).
  int seq_scaling_list_present_flag[12];
  int ScalingList4x4[6][16];
  int ScalingList8x8[6][64];
  int UseDefaultScalingMatrix4x4Flag[6];
  int UseDefaultScalingMatrix8x8Flag[6];
  // Each present list as it was coded (its delta_scale values in order), so
  // that it is written back with the same bits.
  int delta_scale_count[12];
  int delta_scale[12][64];
  uint32_t log2_max_frame_num_minus4;
  uint32_t pic_order_cnt_type;
  uint32_t log2_max_pic_order_cnt_lsb_minus4;
  int delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  uint32_t num_ref_frames_in_pic_order_cnt_cycle;  // 0 to 255
  int32_t offset_for_ref_frame[256];
  uint32_t num_ref_frames;
  int gaps_in_frame_num_value_allowed_flag;
  uint32_t pic_width_in_mbs_minus1;
  uint32_t pic_height_in_map_units_minus1;
  int frame_mbs_only_flag;
  int mb_adaptive_frame_field_flag;
  int direct_8x8_inference_flag;
  int frame_cropping_flag;
  uint32_t frame_crop_left_offset;
  uint32_t frame_crop_right_offset;
  uint32_t frame_crop_top_offset;
  uint32_t frame_crop_bottom_offset;
  int vui_parameters_present_flag;
  vui_t vui;
};

// Called for every syntax element as it is read: its name (with "[i]" for
// an element of a list), and its value.
typedef void (*h264_trace_fn)(void* ctx, const char* name, long long value);

// The stream record: the last unit read.
struct h264_stream_t {
  nal_t* nal;
  sps_t* sps;
  // 1 when the last SPS read parsed to its trailing bits.
  int sps_valid;
  h264_trace_fn trace;  // null: no trace
  void* trace_ctx;
};

h264_stream_t* h264_new();
void h264_free(h264_stream_t* h);

// Finds the first NAL unit in buf[0, size): *nal_start is the first byte
// after its start code (00 00 01), *nal_end the first byte after the unit:
// the start of the next start code, less the zero bytes before it (a
// four-byte start code's first zero, trailing zeros), or the end of the
// bytes. Returns *nal_end - *nal_start, which is positive when a unit was
// found; 0 or less when there is none (no start code, or an empty unit).
int find_nal_unit(const uint8_t* buf, int size, int* nal_start, int* nal_end);

// Reads the unit in buf[0, size) (no start code: the header byte first) into
// the record, which is cleared first. Returns the bytes read, or -1 when the
// unit does not parse (an SPS that does not reach its trailing bits; an
// empty unit).
int read_nal_unit(h264_stream_t* h, const uint8_t* buf, int size);

// Encodes the record's unit into buf[0, size): the header byte and, for an
// SPS, its payload with emulation prevention. Returns the bytes written, or
// -1 when they do not fit, the unit is not an SPS, or a field is out of its
// range.
int write_nal_unit(h264_stream_t* h, uint8_t* buf, int size);
