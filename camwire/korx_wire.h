// The framed device protocol on TCP: sync words, command numbers and the
// records that camwire builds and parses. Every integer is little-endian;
// records are laid out exactly as on the box, checked by size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPCamX.h"

namespace korx {

// The four bytes "kOrV" open a command, "KoRv" a reply or greeting, "eSoR" a
// stream packet; each read as a little-endian word.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t kSyncCommand = FourCC('k', 'O', 'r', 'V');
constexpr uint32_t kSyncReply = FourCC('K', 'o', 'R', 'v');
constexpr uint32_t kSyncStream = FourCC('e', 'S', 'o', 'R');

// Command numbers of the device protocol.
enum : uint32_t {
  CMD_LOGIN = 1,
  CMD_GET_VERSION = 3,
  CMD_QUERY_CAPABILITIES2 = 8,
  CMD_GET_ACCESS_PERMISSION2 = 13,
  CMD_CONNECT_VIDEO_STREAM = 18,
  CMD_START_VIDEO = 19,
  CMD_OUTPUT_RS485 = 50,
  CMD_GET_DOME_DATA = 56,
  CMD_CHOOSE_CAMERA_CODEC = 99,
  CMD_SET_TRANSMITTED_CAMERA = 100,
  CMD_SET_TRANSMITTED_CAMERA2 = 104,
  CMD_GET_CODEC_DETAILS_2 = 133,
  CMD_KEEP_ALIVE_ACK = 193,
  CMD_AUDIO_ENABLE = 210,
  CMD_SET_TRANSMIT_AUDIO = 211,
  CMD_SET_TRANSMIT_AUDIO2 = 213,
  CMD_SET_CAMERA_RESOLUTION = 288,
  CMD_GET_CAMERA_RESOLUTION = 289,
  CMD_GET_STREAM_CODEC_INFO = 439,
  CMD_GET_HOST_DETAIL_INFO = 1285,
  CMD_PORT_MAPPING = 1543,
  CMD_SEND_ENCRYPT = 2561,
  CMD_SET_ENCRYPT_KEY = 2562,
  CMD_SET_REGISTER_PORTAL_INFO = 2563,
  CMD_SET_USER_PWD = 2564,
};

// Login types.
enum : uint32_t {
  LOGIN_TYPE_COMMAND = 0,
  LOGIN_TYPE_DATA = 1,
  LOGIN_TYPE_STATUS = 3,
};

// Cipher mask of the encrypted wrapper.
enum : uint32_t {
  ENCP_USE_CLIENT_KEY = 1,
  ENCP_USE_SERVER_KEY = 2,
};

// Server-class device types (the video and audio switch commands differ).
enum : uint32_t {
  DEV_RECORDING_SERVER = 600,
  DEV_VIDEO_GATEWAY = 601,
  DEV_MOBILE_SERVER = 605,
  DEV_MEDIA_SERVER = 608,
};
inline bool IsServerClass(uint32_t dev_id) {
  return dev_id == DEV_RECORDING_SERVER || dev_id == DEV_VIDEO_GATEWAY || dev_id == DEV_MOBILE_SERVER ||
         dev_id == DEV_MEDIA_SERVER;
}

// Caps on lengths read from the network. A length above its cap is taken as
// a broken link rather than allowed to size a buffer.
constexpr uint32_t kMaxReplySize = 1u << 20;             // variable replies of the device protocol
constexpr uint32_t kMaxPkgInfoReplySize = 16u << 20;     // package information with its file list
constexpr uint32_t kMaxStatusMessageSize = 16u << 20;    // a message on the status connection

struct initially_identify_stru {
  uint32_t sync;      // "KoRv"
  uint32_t size;
  uint32_t dev_id;    // device type
  uint32_t version;   // protocol version
};
static_assert(sizeof(initially_identify_stru) == 16, "initially_identify_stru");

struct rep_version_stru {
  reply_header_stru h;     // rep_id 3
  uint8_t encry_key[16];   // the server key of this connection
  uint32_t version;
};
static_assert(sizeof(rep_version_stru) == 36, "rep_version_stru");

struct userpass_pair_stru {
  char username[32];   // each the enciphered, NUL-padded 32-byte text
  char password[32];
};

struct cmd_login_stru {
  command_header_stru h;   // size 88, cmd_id 1
  userpass_pair_stru u;
  uint32_t req_super_user;
  uint32_t login_type;
};
static_assert(sizeof(cmd_login_stru) == 88, "cmd_login_stru");
static_assert(offsetof(cmd_login_stru, req_super_user) == 80, "req_super_user");

struct cmd_send_encrypt_stru {
  command_header_stru h;   // cmd_id 2561, size 36 + payload
  uint32_t dwEncpType;
  char reserve[16];
};
static_assert(sizeof(cmd_send_encrypt_stru) == 36, "cmd_send_encrypt_stru");

struct rep_send_encrypt_stru_stru {
  rep_result_stru rep;     // rep_id 2561
  uint32_t dwEncpType;
  char reserve[16];
};
static_assert(sizeof(rep_send_encrypt_stru_stru) == 40, "rep_send_encrypt_stru_stru");

struct _update_encrypt_key_stru {
  uint32_t camIndex;
  uint32_t algorithm;
  uint32_t videoEncrypt;
  uint32_t keylength;      // 128
  char EncryptKey[256];    // the first 128 bytes of the client key, the rest zero
};

struct cmd_set_encrypt_key_stru {
  command_header_stru h;   // cmd_id 2562, size 288
  _update_encrypt_key_stru KeyInfo;
};
static_assert(sizeof(cmd_set_encrypt_key_stru) == 288, "cmd_set_encrypt_key_stru");

struct rep_query_capabilities2_stru {
  reply_header_stru h;
  DEVICE_CAPABILITIES2 cap;
};
static_assert(sizeof(rep_query_capabilities2_stru) == 2664, "rep_query_capabilities2_stru");

struct rep_get_access_permission2_stru {
  reply_header_stru h;     // rep_id 13
  ACCESS_PERMISSION2 permission;
};
static_assert(sizeof(rep_get_access_permission2_stru) == 208, "rep_get_access_permission2_stru");

struct cmd_get_dome_data_stru {
  command_header_stru h;   // cmd_id 56
  uint32_t dome_no;
};
static_assert(sizeof(cmd_get_dome_data_stru) == 20, "cmd_get_dome_data_stru");

struct rep_get_dome_data_stru {
  reply_header_stru h;
  uint32_t dome_no;
  DOME_INFO dome;
};
static_assert(sizeof(rep_get_dome_data_stru) == 84, "rep_get_dome_data_stru");

constexpr int kMaxRS485Data = 236;
struct cmd_output_rs485_stru {
  command_header_stru h;   // cmd_id 50, size 20 + n
  uint32_t rs485_no;
  uint8_t data[kMaxRS485Data];
};
static_assert(sizeof(cmd_output_rs485_stru) == 256, "RS-485 command buffer");

struct cmd_get_stream_codec_info_stru {
  command_header_stru h;   // cmd_id 439
  uint32_t camera_no;
  uint8_t reserved[32];
};
static_assert(sizeof(cmd_get_stream_codec_info_stru) == 52, "cmd_get_stream_codec_info_stru");

struct camera_of_stream_stru {
  uint32_t camera_no;
  uint16_t stream_total;
  uint16_t codec_total;
  uint16_t stream[8];
  uint16_t dwTotalStreamCount;
  uint16_t dwCurrentStreamCount;
  uint8_t reserved[12];
};
static_assert(sizeof(camera_of_stream_stru) == 40, "camera_of_stream_stru");

struct rep_get_stream_codec_info_stru {
  reply_header_stru h;
  camera_of_stream_stru stream;
  uint8_t reserved[32];
};
static_assert(sizeof(rep_get_stream_codec_info_stru) == 88, "rep_get_stream_codec_info_stru");

struct cmd_get_codec_details_2_stru {
  command_header_stru h;   // cmd_id 133
  uint32_t camera_no;
  uint32_t stream_no;
  uint8_t reserved[28];
};
static_assert(sizeof(cmd_get_codec_details_2_stru) == 52, "cmd_get_codec_details_2_stru");

struct rep_get_codec_details_2_stru {
  reply_header_stru h;
  uint32_t codec_total;
  uint32_t camera_no;
  uint32_t stream_no;
  uint8_t reserved[28];
  codec_type_resolution_stru codec_data[6];
};
static_assert(sizeof(rep_get_codec_details_2_stru) == 392, "rep_get_codec_details_2_stru");

// ----------------------------------------------------- streaming commands --
struct rep_connect_video_stru {   // reply to 18
  reply_header_stru h;
  uint32_t port;                  // not used: the data connection goes to the link's port
  uint32_t error;
};
static_assert(sizeof(rep_connect_video_stru) == 24, "rep_connect_video_stru");

struct cmd_choose_codec_for_camera_stru {
  command_header_stru h;   // cmd_id 99
  uint32_t camera_no;
  uint32_t codec_fmt;      // EN_VC_STREAM_0 37 or EN_VC_STREAM_1 38
  uint32_t codec_fmt_ext;
  uint32_t stop_streaming; // 0 for the chosen stream, 1 for the other
  uint8_t reserved[4];
};
static_assert(sizeof(cmd_choose_codec_for_camera_stru) == 36, "cmd_choose_codec_for_camera_stru");

struct cmd_enable_camera_transmit_stru {
  command_header_stru h;   // cmd_id 100
  uint32_t camera_mask;
  uint8_t stream_mask;
  uint8_t reserved[7];
};
static_assert(sizeof(cmd_enable_camera_transmit_stru) == 28, "cmd_enable_camera_transmit_stru");

struct cmd_enable_camera_transmit_stru2 {
  command_header_stru h;   // cmd_id 104
  uint32_t camera_num;
  uint32_t bEnable;
  uint8_t reserved[8];
};
static_assert(sizeof(cmd_enable_camera_transmit_stru2) == 32, "cmd_enable_camera_transmit_stru2");

struct cmd_enable_audio_stru {
  command_header_stru h;   // cmd_id 210
  uint32_t codec_no;
  uint32_t enable;
};
static_assert(sizeof(cmd_enable_audio_stru) == 24, "cmd_enable_audio_stru");

struct rep_enable_audio_stru {
  reply_header_stru h;
  uint32_t codec_no;
  uint32_t enable;
};
static_assert(sizeof(rep_enable_audio_stru) == 24, "rep_enable_audio_stru");

struct cmd_set_transmitted_audio_stru {
  command_header_stru h;   // cmd_id 211
  uint32_t codec_mask;
};
static_assert(sizeof(cmd_set_transmitted_audio_stru) == 20, "cmd_set_transmitted_audio_stru");

struct cmd_set_transmitted_audio_stru2 {
  command_header_stru h;   // cmd_id 213
  uint32_t audio_num;
  uint32_t bEnable;
  uint8_t reserved[8];
};
static_assert(sizeof(cmd_set_transmitted_audio_stru2) == 32, "cmd_set_transmitted_audio_stru2");

struct cmd_set_camera_resolution_stru {
  command_header_stru h;   // cmd_id 288
  CAMERA_RESOLUTION_STRU reso;
  uint16_t camera_no;
  uint8_t reserved[14];
};
static_assert(sizeof(cmd_set_camera_resolution_stru) == 64, "cmd_set_camera_resolution_stru");

struct cmd_get_camera_resolution_stru {
  command_header_stru h;   // cmd_id 289
  uint16_t camera_no;
  uint16_t stream_no;
  uint8_t reserved[12];
};
static_assert(sizeof(cmd_get_camera_resolution_stru) == 32, "cmd_get_camera_resolution_stru");

struct rep_get_camera_resolution_stru {
  reply_header_stru h;
  CAMERA_RESOLUTION_STRU reso;
  uint16_t camera_no;
  uint8_t reserved[14];
};
static_assert(sizeof(rep_get_camera_resolution_stru) == 64, "rep_get_camera_resolution_stru");

struct cmd_port_mapping_stru {
  command_header_stru h;   // cmd_id 1543
  open_port_info portInfo;
};
static_assert(sizeof(cmd_port_mapping_stru) == 152, "cmd_port_mapping_stru");

struct rep_port_mapping_stru {
  rep_result_stru rep;
  upnp_port_stru ret_Data;
};
static_assert(sizeof(rep_port_mapping_stru) == 1392, "rep_port_mapping_stru");

struct cmd_set_register_portal_info_stru {
  command_header_stru h;   // cmd_id 2563, sent in the encrypted wrapper
  PORTAL_INFO_STRU portalInfo;
};
static_assert(sizeof(cmd_set_register_portal_info_stru) == 980, "cmd_set_register_portal_info_stru");

struct cmd_set_user_pwd_stru {
  command_header_stru h;   // cmd_id 2564, sent in the encrypted wrapper
  UPDATE_USER_PWD_STRU accountInfo;
};
static_assert(sizeof(cmd_set_user_pwd_stru) == 736, "cmd_set_user_pwd_stru");

// A command header for this link.
inline command_header_stru MakeHeader(uint32_t cmd_id, uint32_t size, uint32_t c_id) {
  command_header_stru h;
  h.sync = kSyncCommand;
  h.size = size;
  h.cmd_id = cmd_id;
  h.c_id = c_id;
  return h;
}

}  // namespace korx
