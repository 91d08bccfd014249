// Scalar names and the device records that camwire and its users share.
// Every record that travels on the wire has the bytes of the 32-bit
// little-endian box, also on a 64-bit host: fixed-width fields, explicit
// layouts, and a size check for each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os_comm/os_linux.h"

// The structs below are the wire bytes themselves, with no swapping between them and the socket. A
// big-endian host would read the bytes 50 00, port 80 on the box, as 20480, so the build stops
// there instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the device protocol records are laid out little-endian, as on the box");

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef int8_t I8;
typedef int16_t I16;
// Fixed at 32 bits, where unsigned long has 64 on a 64-bit Linux host. A function that returns a
// size through a ULONG* needs a ULONG variable behind it, not an unsigned long.
typedef uint32_t ULONG;
// 32 bits for the same reason: with an 8-byte long, BITMAPINFOHEADER would not come to 40 bytes.
typedef int32_t LONG;
typedef uint16_t WORD;
typedef char CHAR;
// DWORD comes from the OS layer (unsigned 32-bit).

// The box's struct timeb on the wire: 12 bytes with its tail padding. (Named
// apart from the C library's struct timeb, whose time field is 64 bits on a
// host.)
struct kor_timeb {
  U32 time;      // seconds since 1970
  // Milliseconds past the second held in time, 0 to 999.
  U16 millitm;
  I16 timezone;  // minutes west of Greenwich
  I16 dstflag;
  // The U32 aligns the struct to 4, so its 10 bytes of data would be rounded up to 12 anyway. As a
  // member, the tail is reached by initializers too.
  U16 pad;
};
static_assert(sizeof(kor_timeb) == 12, "timeb is 12 bytes on the box");

// ---------------------------------------------------------- capabilities --
typedef struct camera_information_stru {
  U32 camera_no;
  U32 avail_codec_mask;
  U32 avail_codec_disk_mask;
  U8 camera_name[32];
} CAMERA_INFO, *PCAMERA_INFO;
// Growth here also moves everything behind camera_info in device_capabilities2_stru, where 16
// entries of 44 bytes fill offsets 28 to 731.
static_assert(sizeof(camera_information_stru) == 44, "camera_information_stru");

struct codec_information_stru {
  U32 codec_no;
  U32 video_compress_algo;
  U32 avail_video_fmt;
  U32 audio_compress_algo;
  U32 avail_audio_fmt;
};
// Thirty-two of these fill offsets 732 to 1371 of the capabilities, so one more word here would
// push input_name back by 128 bytes.
static_assert(sizeof(codec_information_stru) == 20, "codec_information_stru");

struct audio_detail_stru {
  U8 Enable;
  U8 AudCodecType;
  U8 AudFormat;
  U8 MicCodecType;
  U8 MicFormat;
  U8 reserved[3];
};
static_assert(sizeof(audio_detail_stru) == 8, "audio_detail_stru");

// A fixed image: each array keeps its full extent whatever the counts say, so with num_camera at 4
// the codec table still starts at 732. The counts are 16-bit values that the layout does not
// bound, so a loop over camera_info must stop at 16 as well as at num_camera.
typedef struct device_capabilities2_stru {
  U32 capa_version;
  U32 device_type;
  U16 num_camera;
  U16 num_codec;
  U16 num_input;
  U16 num_output;
  U16 num_rs485;
  U16 num_weigand;
  U16 num_motion_zone;
  U16 max_live_users;
  U16 cur_users;
  U16 num_disk;
  camera_information_stru camera_info[16];
  codec_information_stru codec_info[32];
  // Each name has 32 bytes and no length beside it. A name that fills its field leaves no room for
  // a terminating zero, so read it with the field size as the limit.
  U8 input_name[16][32];
  U8 input_class[16];
  U8 output_name[16][32];
  U8 output_class[16];
  CHAR device_name[32];
  U8 net_mac_addr[4][6];
  U8 net_status[4];
  U8 DDNS_name[32];
  U16 service_port;
  U16 audio_callback;
  U16 audio_one_way;
  U16 ViewlogPort;
  U16 bGPSEnable;
  U16 bWeigandEnable;
  U16 input_enable;
  U16 output_enable;
  U32 http_port;
  U16 guest_enable;
  U16 multicast_enable;
  U8 input_overlaid_enable[8];
  U32 enable_option;
  audio_detail_stru auddetail;
  U32 audio_video_sync;
  U32 support_256_preset;
  U32 support_people_count;
  U32 support_zigbee;
  U32 support_fish_eye;
  U32 support_change_codec;
  U32 support_ptz_extra_info_cmd;
  // One 32-bit word of flags, from bit 0 upward.
  U32 support_sensor_alarm : 1;
  U32 support_send_messages_to_osd : 1;
  U32 support_codec_detail3 : 1;
  U32 support_wideangle_adjust : 1;
  // Bit 4 of the word at offset 2592, mask 0x10, as GCC and Clang allot bit-fields from the low
  // end on little-endian hosts. A flag inserted above this one would shift it and those after it.
  U32 support_encrypt_command : 1;
  U32 support_ir_led : 1;
  U32 support_alarm_speaker : 1;
  U32 support_new_shutter_value : 1;
  U32 support_face_detection : 1;
  U32 support_SD_CARD : 1;
  U32 support_query_cmd : 1;
  U32 support_motion_detect_level_10 : 1;
  U32 support_async_sensor_opt : 1;
  U32 support_video_portal : 1;
  U32 support_NAS_record : 1;
  U32 support_onvif : 1;
  U32 support_lens_focus : 1;
  U32 support_firmware_update : 1;
  U32 support_data_export : 1;
  U32 support_data_import : 1;
  U32 support_set_devicename : 1;
  U32 support_reboot : 1;
  U32 support_hostlist_update : 1;
  U32 support_decoder_list : 1;
  U32 support_set_ipadress : 1;
  U32 support_dome_ptz : 1;
  U32 support_camera_attribute : 1;
  U32 support_get_modelname : 1;
  // The 28 flags above and these 4 bits fill the word exactly. A new flag goes in front of this
  // field and takes a bit from it; otherwise a second word opens and dwFirmMagicNum leaves offset
  // 2596.
  U32 support_reserved : 4;
  U32 dwFirmMagicNum;
  U32 dwToatalAPMask;
  // Starts at 2604 and ends the record at 2648, so a field added before it must be paid for with
  // bytes from here.
  U8 reserved[44];
} DEVICE_CAPABILITIES2;
static_assert(sizeof(device_capabilities2_stru) == 2648, "device_capabilities2_stru");
// The total alone would miss errors that cancel out: a field grown by 4 with reserved cut by 4
// still gives 2648, yet moves all that lies between. These offsets pin the points in the middle.
static_assert(offsetof(device_capabilities2_stru, camera_info) == 28, "camera_info");
static_assert(offsetof(device_capabilities2_stru, codec_info) == 732, "codec_info");
static_assert(offsetof(device_capabilities2_stru, input_name) == 1372, "input_name");
static_assert(offsetof(device_capabilities2_stru, device_name) == 2428, "device_name");
static_assert(offsetof(device_capabilities2_stru, DDNS_name) == 2488, "DDNS_name");
static_assert(offsetof(device_capabilities2_stru, http_port) == 2536, "http_port");
static_assert(offsetof(device_capabilities2_stru, auddetail) == 2556, "auddetail");
static_assert(offsetof(device_capabilities2_stru, support_change_codec) == 2584, "support_change_codec");
static_assert(offsetof(device_capabilities2_stru, dwFirmMagicNum) == 2596, "dwFirmMagicNum");

// Eighteen words of rights and 30 reserved ones, 48 x 4 = 192 bytes. A right is known on the wire
// only by its position, so a new one takes the first reserved word and the order stays.
typedef struct access_permission2_stru {
  U32 camera_access;
  U32 input_get;
  U32 output_set;
  U32 rs485_settings;
  U32 rs485_io;
  U32 motion_settings;
  U32 weign_access;
  U32 camera_ptz_control;
  U32 camera_attr_adj;
  U32 audio_callback;
  U32 misc_access;
  U32 camera_ptz_settings;
  U32 privacy_mask_settings;
  U32 ia_automation;
  U32 audio_one_way;
  U32 people_counting;
  U32 disable_all_message;
  U32 disable_live_connect;
  U32 reserved[30];
} ACCESS_PERMISSION2;
static_assert(sizeof(access_permission2_stru) == 192, "access_permission2_stru");

// ------------------------------------------------------------------ dome --
struct rs_485_settings_stru {
  U32 rs485_no_mask;
  U32 baud_rate;
  // Four single bytes make up the third word, so the record has no padding and closes
  // dome_info_stru at 20 + 32 + 12 = 64.
  U8 data_bit;
  U8 parity;
  U8 stop_bit;
  U8 flow_control;
};
static_assert(sizeof(rs_485_settings_stru) == 12, "rs_485_settings_stru");

typedef struct dome_info_stru {
  U32 enable;
  U32 rs485_no;
  U32 address;
  U32 speed;
  U32 camera_no;
  U8 name[32];  // the dome's protocol name
  rs_485_settings_stru rs485_settings;
} DOME_INFO;
static_assert(sizeof(dome_info_stru) == 64, "dome_info_stru");

// The actions of a PTZ controller (IIPCamXPTZ::SetPTZAction).
enum PTZ_CONTROL_TYPE {
  // Zero is a real action: a zeroed action variable means up, not nothing.
  PTZ_UP = 0,
  PTZ_DOWN = 1,
  PTZ_LEFT = 2,
  PTZ_RIGHT = 3,
  PTZ_ZOOMIN = 4,
  PTZ_ZOOMOUT = 5,
  PTZ_FOCUSIN = 6,
  PTZ_FOCUSOUT = 7,
  PTZ_PRESET_SET = 8,
  PTZ_PRESET_GO = 9,
  PTZ_HOME = 10,
  PTZ_DOWNLEFT = 11,
  PTZ_DOWNRIGHT = 12,
  PTZ_UPLEFT = 13,
  PTZ_UPRIGHT = 14,
  PTZ_IRIS_OPEN = 15,
  PTZ_IRIS_CLOSE = 16,
  PTZ_AUTO_FOCUS_ON = 17,
  PTZ_AUTO_FOCUS_OFF = 18,
  PTZ_AUTO_IRIS_ON = 19,
  PTZ_AUTO_IRIS_OFF = 20,
  PTZ_SPEED_SET = 21,
  // Pan, tilt, zoom, focus and slope each have a stop of their own. The iris actions have none in
  // this list.
  PTZ_PAN_STOP = 22,
  PTZ_TILT_STOP = 23,
  PTZ_ZOOM_STOP = 24,
  PTZ_FOCUS_STOP = 25,
  PTZ_SLOPE_STOP = 26,
};

// Movement speeds, slowest first.
enum PTZ_CONTROL_SPEED {
  // Speeds start at 1, so a zeroed value is none of them.
  PTZ_SPEED_1 = 1,
  PTZ_SPEED_2 = 2,
  PTZ_SPEED_3 = 3,
  PTZ_SPEED_4 = 4,
  PTZ_SPEED_5 = 5,
};

// --------------------------------------------------------------- streams --
struct resolution_x_y_stru {
  U16 x;
  U16 y;
};

// The table has room for 12 resolutions whatever resolution_total says, so codec_type is at offset
// 48 and the record takes 56 bytes.
struct codec_type_resolution_stru {
  resolution_x_y_stru resolution[12];
  U32 codec_type;
  U8 relative_camera_no;
  U8 resolution_total;
  U8 reserved[2];
};
static_assert(sizeof(codec_type_resolution_stru) == 56, "codec_type_resolution_stru");

#pragma pack(push, 1)
// The codec settings of every stream of the link's camera, kept per link.
typedef struct _IPCAMX_STREAM_CODEC_INFO {
  // Packing drops the three bytes that would follow codecCount: codecInfo starts at offset 9, and
  // the total is 1 + 8 + 48 x 56 = 2697 instead of 2700. The 32-bit codec_type of an entry can
  // therefore be misaligned, so copy an entry out with memcpy rather than keep a pointer to it.
  U8 streamCount;
  U8 codecCount[8];
  // Indexed by stream, then by codec within it: codecInfo[2][1] is entry 13, at offset 9 + 13 x 56
  // = 737.
  codec_type_resolution_stru codecInfo[8][6];
} IPCAMX_STREAM_CODEC_INFO;
#pragma pack(pop)
static_assert(sizeof(IPCAMX_STREAM_CODEC_INFO) == 2697, "IPCAMX_STREAM_CODEC_INFO");

// What the link offers (the connection fills the first three).
typedef struct support_func {
  bool bVideoStream;
  bool bVideoRaw;
  bool bAudioStream;
  bool bIOCtrl;
  bool bPTZCtrl;
  bool bNetworkCtrl;
  bool bUserAcountMgr;
  bool bMotionCtrl;
  U32 Reserve[32];
} DEVICE_SUPPORT;

// ------------------------------------------------- audio and video records --
typedef struct audio_settings_stru {
  U32 codec_no;
  U32 codec;
  U32 channel;
  U32 sampling_rate;
  U32 bit_rate;
  U32 bytes_per_sample;
  U16 audio_volume;
  I16 audio_balance;
} AUDIO_SETTINGS, *PAUDIO_SETTINGS;
static_assert(sizeof(audio_settings_stru) == 28, "audio_settings_stru");

// video_stream_settings_stru has the same picture fields in another order, with sharpness ahead of
// hue, so values pass between the two field by field and not by a block copy.
typedef struct video_attribute_stru {
  U8 codec_no;
  U8 brightness;
  // Signed, unlike brightness: the byte 0xF6 is -10 here and 246 there.
  I8 contrast;
  I8 hue;
  I8 saturation;
  U8 sharpness;
  U8 reserved[2];
} VIDEO_ATTRIBUTE;
static_assert(sizeof(video_attribute_stru) == 8, "video_attribute_stru");

typedef struct video_stream_settings_stru {
  U8 video_format;
  U8 frame_rate_base;
  U8 vbr_enable;
  U8 frame_rate_divider;
  U8 mpeg_type;
  U8 brightness;
  I8 contrast;
  U8 sharpness;
  I8 hue;
  I8 saturation;
  U8 audio_volume;
  I8 audio_balance;
  // Twelve single bytes come before, which puts the two sizes at 12 and 14 and max_bit_rate at 16
  // with no gap.
  U16 resolution_x;
  U16 resolution_y;
  U32 max_bit_rate;
  U32 average_bit_rate;
  U32 I_max_min_Q;
  U32 BP_max_min_Q;
  U8 gop_M;
  U8 gop_N;
  U8 audio_layer;
  U8 audio_mode;
  U32 audio_sampling_rate;
  U32 audio_bit_rate;
  U32 rate_control;
} VIDEO_STREAM_SETTINGS;
static_assert(sizeof(video_stream_settings_stru) == 48, "video_stream_settings_stru");

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  // The first character lies in the low byte, so H264 is 0x34363248.
  DWORD biCompression;  // a FourCC
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");

// ------------------------------------------------------- Extend operations --
// The numbers of IIPCamXConnection::Extend and the records each one takes.
typedef enum {
  // The number alone tells which record the pointers lead to. The compiler cannot check the pair,
  // so a number and its record change together.
  IPCAMX_EXTEND_UPDATE_USERNAME_PWD = 256,   // pExtendData: UPDATE_USER_PWD_STRU
  IPCAMX_EXTEND_SET_PORT_MAPPING = 257,      // pExtendData: open_port_info, pData: upnp_port_stru (filled)
  IPCAMX_EXTEND_REGISTER_PORTAL_INFO = 258,  // pExtendData: PORTAL_INFO_STRU
  IPCAMX_EXTEND_GET_STREAM_CODEC_INFO = 259, // pExtendData: IPCAMX_STREAM_CODEC_INFO (filled)
  IPCAMX_EXTEND_GET_RESO2 = 260,             // pExtendData: IPCAMX_GET_RESO2_PARAM
  IPCAMX_EXTEND_SET_RESO2 = 261,             // pExtendData: IPCAMX_SET_RESO2_PARAM
} IPCAMX_EXTEND_COMMAND;

typedef struct camera_resolution_stru {
  U16 camera_no;
  U8 Video_type;
  U8 video_format;
  resolution_x_y_stru video_resolution;
  U16 frame_rate;
  U16 gop;
  U16 cbr_vbr;
  U16 bit_rate;
  U32 qp;
  U32 stream_no;
  U16 MultiCodecMode;
  U8 reserved[6];
} CAMERA_RESOLUTION_STRU;
static_assert(sizeof(camera_resolution_stru) == 32, "camera_resolution_stru");
// The fields before qp add up to 2 + 1 + 1 + 4 + 4 x 2 = 16, so it is aligned without padding.
static_assert(offsetof(camera_resolution_stru, qp) == 16, "camera_resolution_stru.qp");

// The caller fills in and reads out from the same block. Here in takes 36 bytes, so error is at
// offset 36; in IPCAMX_SET_RESO2_PARAM it is at 32, and the two are not interchangeable.
typedef struct {
  struct {
    U16 streamIndex;
    U16 reserved0;
    U32 reserved[8];
  } in;
  struct {
    U32 error;   // the operation's result word
    CAMERA_RESOLUTION_STRU reso;
  } out;
} IPCAMX_GET_RESO2_PARAM;
static_assert(sizeof(IPCAMX_GET_RESO2_PARAM) == 72, "IPCAMX_GET_RESO2_PARAM");

typedef struct {
  struct {
    CAMERA_RESOLUTION_STRU reso;
  } in;
  struct {
    U32 error;   // the operation's result word
  } out;
} IPCAMX_SET_RESO2_PARAM;
static_assert(sizeof(IPCAMX_SET_RESO2_PARAM) == 36, "IPCAMX_SET_RESO2_PARAM");

struct open_port_info {
  U32 dwCamIndex;
  U32 upnp_port_bitmask;
  char reserved[128];
};
static_assert(sizeof(open_port_info) == 136, "open_port_info");

struct upnp_port_rule {
  U32 ex_port;
  U32 in_port;
  char desc_name[64];
  char reserved[32];
};
static_assert(sizeof(upnp_port_rule) == 104, "upnp_port_rule");

// The rules start at 12 + 3 x 64 = 204 and take 10 x 104 bytes. The record has no count of the
// rules in use.
struct upnp_port_stru {
  U32 dwCamIndex;
  U32 result;
  U32 use_ipv6;
  char router_name[64];
  char ex_ip[64];
  char in_ip[64];
  upnp_port_rule rules[10];
  char reserved[128];
};
static_assert(sizeof(upnp_port_stru) == 1372, "upnp_port_stru");

// Zero asks for nothing, so a zeroed server record carries no extra command. The record holds the
// value as a U32, which keeps the size of the enum out of the layout.
enum _PORTAL_EXCOMMAND {
  PEX_DO_NOTHING = 0,
  PEX_UPDATE_IP_TO_PORTAL = 1,
  PEX_REMOVE_PORTAL_INFO = 2,
};

struct _portal_svr_info_stru {
  U32 valid;
  U32 algorithm;
  U32 server_version;
  U32 useIPv6;
  char server_address[128];
  char blowfishKey[32];   // a secret: travels only enciphered, never logged
  U32 dwHTTPPort;
  U32 dwVSSPort;
  U32 extraCommand;       // a _PORTAL_EXCOMMAND
  char reserve[12];
};
static_assert(sizeof(_portal_svr_info_stru) == 200, "_portal_svr_info_stru");

// All four server entries travel, each with a valid word of its own: 4 + 128 + 4 x 200 + 32 = 964
// bytes.
typedef struct _portal_info_stru {
  U32 camIndex;
  char portal_account[128];
  _portal_svr_info_stru portalSVR[4];
  char reserve[32];
} PORTAL_INFO_STRU;
static_assert(sizeof(_portal_info_stru) == 964, "_portal_info_stru");

// The passwords travel only enciphered and are never logged.
typedef struct _update_use_pwd_stru {
  U32 dwCamIndex;
  U32 dwCmdID;
  U32 type;
  U32 mask;
  char oldUser[128];
  char oldPwd[128];
  char newUser[128];
  char newPwd[128];
  char emailAddress[128];
  char phoneNumber[32];
  char reserve[32];
} UPDATE_USER_PWD_STRU;
// Four words, five texts of 128 bytes and two of 32: 16 + 640 + 64 = 720.
static_assert(sizeof(_update_use_pwd_stru) == 720, "_update_use_pwd_stru");
