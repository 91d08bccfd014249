// The data connection of the device protocol: the records of the framed
// audio and video stream and the tables that turn a packet into a callback
// record. Every integer is little-endian; records are laid out exactly as on
// the box, checked by size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPCamX.h"

namespace korx {

// The first block after the data login; read and not interpreted.
struct video_server_saved_file_header_stru2 {
  uint8_t h[16];
  uint32_t version;
  uint32_t codec_type;
  kor_timeb start_time;
  kor_timeb end_time;
  uint32_t io_triggered;
  uint32_t motion_triggered;
  uint8_t weigand_card_no[6];
  uint16_t num_camera;
  char camera_name[32];
  char device_name[32];
  char input_name[16][32];
  char output_name[16][32];
  uint8_t video_format;
  uint8_t audio_format;
  uint8_t hw_video_codec_type;
  uint8_t hw_audio_codec_type;
  uint32_t crypt_key;
  uint32_t water_mark;
  uint8_t encryption_key[16];
  uint8_t reserved[16];
  uint32_t extend_size;
};
static_assert(sizeof(video_server_saved_file_header_stru2) == 1200, "video_server_saved_file_header_stru2");
static_assert(offsetof(video_server_saved_file_header_stru2, crypt_key) == 1156, "crypt_key");

struct video_info_header_stru {
  uint32_t sync;              // "eSoR"
  uint32_t size;              // the whole packet: headers and payload
  uint32_t vin_id;            // 0xD003 marks a video-lost packet
  uint16_t codec_no;
  uint16_t stream_data_type;  // stream_data_type_enum
};
static_assert(sizeof(video_info_header_stru) == 16, "video_info_header_stru");

struct kor_ps_stream_header2 {
  video_info_header_stru h;
  uint32_t serial;            // frame counter
  kor_timeb t;
  uint8_t video_format;       // index into the picture size table; 255: an extension follows
  uint8_t audio_format;       // audio_format_enum
  uint8_t vop_type;           // 0: a key frame
  uint8_t codec_no;
};
static_assert(sizeof(kor_ps_stream_header2) == 36, "kor_ps_stream_header2");

struct kor_ps_stream_header2_ext {
  uint32_t width;
  uint32_t height;
  uint32_t dwToatlFragment;
  uint32_t dwTotalDataLength;
  uint32_t dwCurrentFragmentIndex;
  uint32_t dwCurrentOffset;
  uint32_t dwStreamNo;
  uint32_t dwCheckSum;
};
static_assert(sizeof(kor_ps_stream_header2_ext) == 32, "kor_ps_stream_header2_ext");

constexpr uint32_t kVinVideoLost = 0xD003;
constexpr uint8_t kVideoFormatExtended = 255;
// A stream packet larger than this is taken as a broken connection, far
// above any frame.
constexpr uint32_t kMaxStreamPacketSize = 16u << 20;

enum stream_data_type_enum : uint16_t {
  SDT_VIDEO_LOST = 0,
  SDT_VWEB_PS_MPEG4SP_VIDEO_AUDIO = 1,
  SDT_SOLO_ES_MPEG4ASP_VIDEO = 2,
  SDT_SOLO_G723_AUDIO = 3,
  SDT_JPEG_VIDEO = 4,
  SDT_MJPEG_VIDEO = 5,
  SDT_H264_VIDEO = 6,
  SDT_G711_AUDIO = 7,
  SDT_G726_AUDIO = 8,
  SDT_AMR_AUDIO = 9,
  SDT_KAVC_VIDEO = 10,
  SDT_VIDEO_KEEP_ALIVE = 11,
  SDT_VIDEO_KMP4 = 12,
  SDT_VIDEO_NO_PERMISSION = 13,
  SDT_AUDIO_PCM = 14,
  SDT_AUDIO_AMR_WB = 15,
  SDT_AUDIO_MS_ADPCM = 16,
  SDT_AUDIO_INTEL_ADPCM = 17,
  SDT_AUDIO_MP3 = 18,
  SDT_AUDIO_G721 = 19,
  SDT_AUDIO_G723_1 = 20,
  SDT_AUDIO_MP4_AAC = 21,
  SDT_MOBOTIX_MXPG = 22,
  SDT_AUDIO_MP4_AAC_2CH = 23,
  SDT_VIDEO_XVID = 24,
  SDT_VIDEO_X264 = 25,
  SDT_G711_AUDIO_ALAW = 26,
  SDT_VIDEO_WMV3 = 27,
};

enum audio_compress_codec : uint32_t {
  EN_AC_PCM = 0,
  EN_AC_MS_ADPCM = 1,
  EN_AC_INTEL_ADPCM = 2,
  EN_AC_MP1 = 3,
  EN_AC_MP2 = 4,
  EN_AC_MP3 = 5,
  EN_AC_MP4_AAC = 6,
  EN_AC_G711 = 7,
  EN_AC_G723 = 8,
  EN_AC_G726 = 9,
  EN_AC_G721 = 10,
  EN_AC_G723_1 = 11,
  EN_RTSP_MEDIA_AMR_WB = 12,
  EN_RTSP_MEDIA_AMR = 13,
  EN_AC_G711_ALAW = 14,
  EN_AC_MP4_AAC_2CH = 15,
};

enum StreamKind { STREAM_NEITHER, STREAM_VIDEO, STREAM_AUDIO };

struct VIDEO_FORMAT_MAPPING {
  uint16_t width;
  uint16_t height;
};
constexpr int kVideoFormatCount = 44;
// Picture sizes by video_format (35 is 2569 x 1920 and 36 1284 x 960, as the
// devices report them).
extern const VIDEO_FORMAT_MAPPING g_video_format_mapping[kVideoFormatCount];

struct AudioFormat {
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
};

StreamKind _StreamTypeIs(uint16_t type);
// The FourCC of a video stream type as a little-endian word, or 0.
uint32_t GetVideoCodecFccID(uint16_t type);
// The audio codec of a stream type; false for a type without one.
bool _GetAudioCompressCodecByStreamDataType(uint16_t type, uint32_t& codec);
// Channels, sample rate and bits per sample of an audio_format value; all
// zero for a value outside the table.
AudioFormat _ParseAudioFormatType(uint8_t format);
// Width and height of a video_format value; zero outside the table.
VIDEO_FORMAT_MAPPING VideoFormatSize(uint8_t format);
// The packet checksum: an expected value of 0 always passes; above 256 bytes
// the sum covers the first and the last 128 bytes, else every byte.
bool _StreamDataChecksum(const uint8_t* data, uint32_t length, uint32_t expected);

}  // namespace korx
