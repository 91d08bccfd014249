// The two steps streamtap applies to every video frame before it goes into
// the media player's pipe: the camera's trailers are cut off, and an SPS at
// the frame's start is given VUI bitstream restrictions (how few frames the
// decoder must hold back) and written again in place of the one received.
#pragma once

#include "h264bits.h"

#include <cstdint>

// Profile class of an SPS: 0 baseline (66), 1 main (77), 2 any other.
int get_profile_type(int profile_idc);

// Lowers *len by the data blocks a camera appends behind the picture data,
// each recognised by a signature of four little-endian 32-bit words. The
// bytes are not changed, and *len never grows or goes below 0.
void RemoveIpEmbedData(const uint8_t* data, int* len);

// What to do with a frame of `len` bytes:
//   3  write it unchanged (no unit, first unit not an SPS, or an SPS that
//      does not parse);
//   1  its first unit is an SPS without VUI timing;
//   2  an SPS whose VUI has a non-zero num_units_in_tick and time_scale;
//   0  no stream record.
// For 1 and 2, *nal_start and *nal_end are the SPS unit's bounds as
// find_nal_unit gives them, and the record holds the SPS.
int check_patch_vui(h264_stream_t* h, const uint8_t* data, int len, int* nal_start, int* nal_end);

// Writes the frame with its SPS patched: 00 00 00 01, the SPS encoded again,
// then the frame from the SPS unit's end. A patched SPS that does not fit
// its room writes the frame unchanged, with a line.
void write_nal_with_patch_vui(h264_stream_t* h, const uint8_t* data, int len, int nal_start, int nal_end, int fd);

// Writes the frame as it is.
void write_nal_without_patch_vui(const uint8_t* data, int len, int fd);

// The whole per-frame path: trims the frame's trailers, checks its first
// unit and writes it, patched or not. Returns the check's result.
int write_clean_frame(h264_stream_t* h, const uint8_t* data, int len, int fd);

// The longest a frame waits for a pipe that is not read: what the pipe has
// not taken by then is cut, with a line, so a player that stops reading
// cannot hold up the stream's thread. (A blocking descriptor simply blocks.)
constexpr int kFrameWriteLimitMs = 2000;

// Whether the last frame written on this thread was cut because the pipe did
// not take it within that limit (not because the reader went away).
bool last_frame_timed_out();
