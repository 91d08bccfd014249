/*
 * Translates the numeric codes in stream packet headers into stream kinds, codec identifiers,
 * audio parameters and picture sizes, and checks a payload against its sum. The lookups are
 * independent and depend on nothing but their arguments and constant tables. Codes outside a table
 * or switch give a neutral result rather than an error, so callers have to test for it.
 */
#include "korx_stream.h"

#include "korx_wire.h"

namespace korx {

// The position is the wire value, so entries must not be reordered or removed: video_format 11 is
// 640 x 480. Index 0 holds a zero size.
const VIDEO_FORMAT_MAPPING g_video_format_mapping[kVideoFormatCount] = {
    {0, 0},       {80, 60},     {160, 120},   {320, 120},   {320, 240},   {320, 288},   {320, 576},
    {360, 240},   {360, 288},   {360, 576},   {640, 240},   {640, 480},   {720, 240},   {720, 288},
    {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1280, 960},  {1280, 1024}, {1600, 1200},
    {176, 144},   {176, 112},   {352, 240},   {352, 288},   {704, 240},   {704, 480},   {704, 288},
    {704, 576},   {480, 360},   {240, 180},   {384, 288},   {256, 192},   {640, 512},   {2048, 1536},
    {2569, 1920}, {1284, 960},  {1920, 1200}, {960, 600},   {2560, 1600}, {1280, 800},  {2032, 1536},
    {2592, 1944}, {2560, 1920},
};

StreamKind _StreamTypeIs(uint16_t type) {
  switch (type) {
    case SDT_SOLO_ES_MPEG4ASP_VIDEO:
    case SDT_JPEG_VIDEO:
    case SDT_MJPEG_VIDEO:
    case SDT_H264_VIDEO:
    case SDT_KAVC_VIDEO:
    case SDT_VIDEO_KMP4:
    case SDT_VIDEO_X264:
      return STREAM_VIDEO;
    // These audio types are the same set that _GetAudioCompressCodecByStreamDataType maps; a new
    // audio type has to be added to both switches.
    case SDT_SOLO_G723_AUDIO:
    case SDT_G711_AUDIO:
    case SDT_G726_AUDIO:
    case SDT_AMR_AUDIO:
    case SDT_AUDIO_PCM:
    case SDT_AUDIO_AMR_WB:
    case SDT_AUDIO_MS_ADPCM:
    case SDT_AUDIO_INTEL_ADPCM:
    case SDT_AUDIO_MP3:
    case SDT_AUDIO_G721:
    case SDT_AUDIO_G723_1:
    case SDT_AUDIO_MP4_AAC:
    case SDT_AUDIO_MP4_AAC_2CH:
    case SDT_G711_AUDIO_ALAW:
      return STREAM_AUDIO;
    default:
      return STREAM_NEITHER;
  }
}

uint32_t GetVideoCodecFccID(uint16_t type) {
  switch (type) {
    case SDT_SOLO_ES_MPEG4ASP_VIDEO: return FourCC('K', 'M', '4', '0');
    case SDT_JPEG_VIDEO: return FourCC('K', 'J', 'P', 'G');
    // The first letter lands in the lowest byte, so 'MJPG' is 0x47504A4D.
    case SDT_MJPEG_VIDEO: return FourCC('M', 'J', 'P', 'G');
    case SDT_H264_VIDEO: return FourCC('K', '2', '6', '4');
    case SDT_KAVC_VIDEO: return FourCC('K', 'A', 'V', 'C');
    case SDT_VIDEO_XVID: return FourCC('X', 'V', 'I', 'D');
    case SDT_VIDEO_X264: return FourCC('X', '2', '6', '4');
    default: return 0;
  }
}

// On false, codec keeps its earlier value. The return value has to be tested, since 0 is itself a
// valid codec, EN_AC_PCM.
bool _GetAudioCompressCodecByStreamDataType(uint16_t type, uint32_t& codec) {
  switch (type) {
    case SDT_SOLO_G723_AUDIO: codec = EN_AC_G723; return true;
    case SDT_G711_AUDIO: codec = EN_AC_G711; return true;
    case SDT_G726_AUDIO: codec = EN_AC_G726; return true;
    case SDT_AMR_AUDIO: codec = EN_RTSP_MEDIA_AMR; return true;
    case SDT_AUDIO_PCM: codec = EN_AC_PCM; return true;
    case SDT_AUDIO_AMR_WB: codec = EN_RTSP_MEDIA_AMR_WB; return true;
    case SDT_AUDIO_MS_ADPCM: codec = EN_AC_MS_ADPCM; return true;
    case SDT_AUDIO_INTEL_ADPCM: codec = EN_AC_INTEL_ADPCM; return true;
    case SDT_AUDIO_MP3: codec = EN_AC_MP3; return true;
    case SDT_AUDIO_G721: codec = EN_AC_G721; return true;
    case SDT_AUDIO_G723_1: codec = EN_AC_G723_1; return true;
    case SDT_AUDIO_MP4_AAC: codec = EN_AC_MP4_AAC; return true;
    case SDT_AUDIO_MP4_AAC_2CH: codec = EN_AC_MP4_AAC_2CH; return true;
    case SDT_G711_AUDIO_ALAW: codec = EN_AC_G711_ALAW; return true;
    default: return false;
  }
}

AudioFormat _ParseAudioFormatType(uint8_t format) {
  // By audio_format_enum value, from AF_8K_8b (1) to AF_8K_3b_2H (23).
  static const AudioFormat kTable[24] = {
      {0, 0, 0},     {1, 8000, 8},  {1, 32000, 8},  {1, 44100, 8},  {1, 48000, 8},  {1, 8000, 3},
      {1, 32000, 16}, {1, 44100, 16}, {1, 48000, 16}, {1, 8000, 4},  {1, 8000, 5},   {1, 8000, 6},
      {1, 8000, 7},  {1, 8000, 2},   {1, 8000, 16},  {1, 16000, 8},  {1, 16000, 16}, {2, 44100, 8},
      {2, 44100, 16}, {2, 16000, 8}, {2, 16000, 16}, {2, 8000, 8},   {2, 8000, 16},  {2, 8000, 3},
  };
  // The unsigned argument needs just this upper check. Format 16, for example, yields one channel,
  // 16000 Hz and 16 bits.
  if (format >= 24) return {0, 0, 0};
  return kTable[format];
}

VIDEO_FORMAT_MAPPING VideoFormatSize(uint8_t format) {
  // kVideoFormatExtended (255) also ends here with a zero size; such a packet carries its width
  // and height in the extension header.
  if (format >= kVideoFormatCount) return {0, 0};
  return g_video_format_mapping[format];
}

bool _StreamDataChecksum(const uint8_t* data, uint32_t length, uint32_t expected) {
  if (expected == 0) return true;
  if (length == 0) return false;
  uint32_t sum = 0;
  // At 257 bytes the two ranges are 0 to 127 and 129 to 256, so just byte 128 is skipped. At most
  // 256 bytes are added, at most 65280 in total, so the sum cannot overflow.
  if (length > 256) {
    for (uint32_t i = 0; i < 128; ++i) sum += data[i];
    for (uint32_t i = length - 128; i < length; ++i) sum += data[i];
  } else {
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
  }
  return sum == expected;
}

}  // namespace korx
