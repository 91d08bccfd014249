// The management server's command numbers, pushed status types and records.
// Offsets are those of the 32-bit little-endian box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPCamXTypes.h"

// Command numbers sent by the box, and the server's own order codes (which
// camwire neither sends nor reads).
enum {
  // These numbers are shared with the server and must keep their values. The firmware group does
  // not follow the order of the package group: acknowledge and stop are 1796 and 1797 for a
  // package, but stop is 1800 and acknowledge 1801 for firmware.
  CMD_CMS_REGISTER = 1792,
  CMD_CMS_REPORT_STATUS = 1793,
  CMD_CMS_GET_CURRENT_PACKAGE_INFO = 1794,
  CMD_CMS_START_TRANS_PACKAGE_FILE = 1795,
  CMD_CMS_ACK_TRANS_PACKAGE_FILE = 1796,
  CMD_CMS_STOP_TRANS_PACKAGE_FILE = 1797,
  CMD_CMS_GET_FIRMWARE_INFO = 1798,
  CMD_CMS_START_TRANS_FIRMWARE_FILE = 1799,
  CMD_CMS_STOP_TRANS_FIRMWARE_FILE = 1800,
  CMD_CMS_ACK_TRANS_FIRMWARE_FILE = 1801,
  CMD_CMS_REPORT_TRANS_STATUS = 1802,
  CMD_CMS_REPORT_GENDAER_AGE_DATA = 1803,
  CMD_CMS_REPORT_VIEWR_STATUS = 1804,
  CMD_CMS_GET_SERVER_TIME = 1805,

  CMD_CMS_GET_DEVICE_STATUS = 2048,
  CMD_CMS_DEPLOY_PACKAGE = 2049,
  CMD_CMS_DEPLOY_FIRMWARE = 2050,
  CMD_CMS_SET_OVERLAY_INFO = 2051,
  CMD_CMS_REQUEST_UPLOAD_PACKAGE = 2052,
  CMD_CMS_START_UPLOAD_PACKAGE_FILE = 2053,
  CMD_CMS_FS_DATA = 2054,
  CMD_CMS_STOP_UPLOAD_PACKAGE_FILE = 2055,
  CMD_CMS_REQUEST_UPLOAD_FIRMWARE = 2056,
  CMD_CMS_START_UPLOAD_FIRMWARE = 2057,
  CMD_CMS_STOP_UPLOAD_FIRMWARE = 2058,
  CMD_CMS_SET_DEVICE_NAME = 2059,
  CMD_CMS_STOP_DEPLOY_PACKAGE = 2060,
  CMD_CMS_STOP_DEPLOY_FIRMWARE = 2061,
  CMD_CMS_REQUEST_REBOOT = 2062,
  CMD_CMS_REQUEST_REMOVE_ALL_CONTENT = 2063,
  CMD_CMS_JSON_FORMAT = 2303,
};

// Status types the server pushes on the status connection.
enum : uint32_t {
  // Such a value arrives in rep_id of a pushed message. All of them lie above 0xFFFF, so they
  // cannot collide with camwire's own status types such as 0x80B1, which reach the same
  // EventCallback.
  STA_CMS_SHOULD_REBOOT = 0x10000,
  STA_CMS_SHOULD_UPDATE_PACKAGE = 0x10001,
  STA_CMS_SHOULD_UPDATE_FIRMWARE = 0x10002,
  STA_CMS_SHOULD_STOP_UPDATE_PACKAGE = 0x10003,
  STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE = 0x10004,
  STA_CMS_FS_DATA = 0x10005,
  STA_CMS_SET_OVERLAY_INFO = 0x10006,
  STA_CMS_SET_DEVICE_NAME = 0x10007,
  STA_CMS_REQUEST_REMOVE_ALL_CONTENT = 0x10008,
  STA_CMS_SHOULD_TIME_SYNC = 0x10009,
  STA_CMS_TRANS_STATUS = 0x11000,
  STA_CMS_REPORT_STATUS = 0x11001,
  STA_CMS_ACK_UPLOAD_PACKAGE_FILE = 0x11002,
  STA_CMS_SHOULD_STOP_UPLOAD_PACKAGE = 0x11003,
  STA_CMS_ACK_UPLOAD_FIRMWARE = 0x11004,
  STA_CMS_SHOULD_STOP_UPLOAD_FIRMWARE = 0x11005,
  STA_CMS_REPORT_VIEWR_STATUS = 0x11006,
  STA_CMS_JSON_FORMAT = 0x11FFF,
  // This value and the next have three more zeros than STA_CMS_SHOULD_REBOOT: 0x10000000 against
  // 0x10000.
  STA_CMS_GET_FILE_RESULT = 0x10000000,
  STA_CMS_GET_PACKAGE_RESULT = 0x10000001,
};

// The values run in groups that start at 1, 17 and 33, with gaps between them, so they cannot
// serve as array indexes. Records carry them as plain U32 words.
typedef enum {
  CMS_NO_OUTPUT = 0,
  CMS_HDMI_480p = 1,
  CMS_HDMI_720p = 2,
  CMS_HDMI_1080i = 3,
  CMS_HDMI_1080p = 4,
  CMS_VGA_640x480 = 17,
  CMS_VGA_1024x768 = 18,
  CMS_VGA_1280x768 = 19,
  CMS_VGA_1366x768 = 20,
  CMS_PANEL_800x480 = 33,
  CMS_PANEL_1280x800 = 34,
} CMS_OUTPUT_TYPE;

// The 16-byte command header and the 20-byte result head that begin the
// management records (the same framing as every device command).
struct command_header_stru {
  // The commands and replies differ in the letter case of this mark, which tells the two
  // directions apart.
  U32 sync;    // "kOrV"
  // Counts the 16 header bytes too: the server time command, with 64 bytes after its header, has
  // size 80.
  U32 size;    // the whole command, header included
  U32 cmd_id;
  U32 c_id;    // the client id of the link
};
static_assert(sizeof(command_header_stru) == 16, "command_header_stru");

struct reply_header_stru {
  U32 sync;    // "KoRv"
  U32 size;    // the whole reply, header included
  U32 rep_id;  // the command answered, or the status type
  U32 c_id;
};
static_assert(sizeof(reply_header_stru) == 16, "reply_header_stru");

// A status message need only have the 16-byte header, so the error word can be read only in a
// reply of at least 20 bytes.
struct rep_result_stru {
  reply_header_stru h;
  U32 error;   // a result word
};
static_assert(sizeof(rep_result_stru) == 20, "rep_result_stru");

// A fixed record of 520 bytes. A new field has to come out of reserved, which fills the 164 bytes
// from offset 356 to the end, so that the size and the earlier offsets stay as they are.
typedef struct _cmd_cms_report_status_stru {
  command_header_stru h;
  U8 mac_addr[8];
  U32 device_type;
  U8 device_name[32];
  U32 firmware_ver;
  U8 ip6_address[16];
  U32 ip4_address;
  SYSTEMTIME device_time;
  U32 cur_status;
  U32 left_space_low;
  U32 left_space_high;
  U8 playing_package_name[64];
  U32 playing_package_unique_id;
  U32 playing_package_ver;
  U8 playing_file_name[64];
  U32 video_output_type[4];  // CMS_OUTPUT_TYPE
  U32 unsupport_func_mask;
  U32 extra_func_mask;
  U32 extra_status_mask;
  SYSTEMTIME device_time2;
  U8 playing_relative_path[64];
  U32 reserved[41];
} CMD_CMS_REPORT_STATUS_STRU;
// These checks stop the build when a field, or a type from another header such as SYSTEMTIME,
// changes size and would shift the record on the wire.
static_assert(sizeof(CMD_CMS_REPORT_STATUS_STRU) == 520, "CMD_CMS_REPORT_STATUS_STRU");
static_assert(offsetof(CMD_CMS_REPORT_STATUS_STRU, device_time) == 84, "device_time");
static_assert(offsetof(CMD_CMS_REPORT_STATUS_STRU, playing_package_name) == 112, "playing_package_name");
static_assert(offsetof(CMD_CMS_REPORT_STATUS_STRU, video_output_type) == 248, "video_output_type");
static_assert(offsetof(CMD_CMS_REPORT_STATUS_STRU, device_time2) == 276, "device_time2");
static_assert(offsetof(CMD_CMS_REPORT_STATUS_STRU, reserved) == 356, "reserved");

// Despite its STA name it begins with a command header, because the box sends it through
// ReportTransStatus. The paths and names have lengths divisible by 4, so no padding arises: 16 + 8
// + 4 + 64 + 260 puts file_size at 352.
struct _STA_CMS_TRANS_STATUS_STRU {
  command_header_stru h;
  U8 mac_addr[8];
  U32 package_type;
  U8 package_name[64];
  U8 file_relative_path[260];
  U32 file_size;
  U32 trans_total_size;
  U32 transed_size;
  U32 completedPercent;
  U32 trans_speed;
  U32 errNo;
  U32 totalCompletedPercent;
  U32 trans_id;
  U32 reserved[62];
};
static_assert(sizeof(_STA_CMS_TRANS_STATUS_STRU) == 632, "_STA_CMS_TRANS_STATUS_STRU");
static_assert(offsetof(_STA_CMS_TRANS_STATUS_STRU, file_size) == 352, "file_size");
static_assert(offsetof(_STA_CMS_TRANS_STATUS_STRU, reserved) == 384, "reserved");

typedef struct _cms_package_file_info_stru {
  U8 file_relative_path[260];
  // One file's size has 32 bits, while package_size for the whole package has 64.
  U32 file_size;
  kor_timeb file_time;
} CMS_PACKAGE_FILE_INFO;
// 260 + 4 + 12 bytes, the last being kor_timeb. As this is a multiple of 4, entries follow each
// other without gaps.
static_assert(sizeof(CMS_PACKAGE_FILE_INFO) == 276, "CMS_PACKAGE_FILE_INFO");

// Reply to 1794, of variable length (the reply's size): the fixed part and
// package_file_count file entries.
typedef struct _rep_cms_get_current_package_info_stru {
  // Entry i begins at 108 + 276 * i, so a reply with two files takes 660 bytes. One with no files
  // takes only 108, less than sizeof this struct, so a length check must use the fixed size and
  // not sizeof.
  rep_result_stru result;
  U8 package_name[64];
  U32 package_unique_id;
  U32 package_type;
  U32 package_ver;
  // Offset 96 is a multiple of 8, so the field stays in place whether the platform aligns 64-bit
  // integers to 4 or to 8 bytes.
  int64_t package_size;
  U32 package_file_count;
  // Declared with one element but holding package_file_count of them. The entries lie inside the
  // reply's own buffer, so copying the struct by value would lose all after the first.
  CMS_PACKAGE_FILE_INFO package_file_info[1];
} REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU;
static_assert(offsetof(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU, package_size) == 96, "package_size");
static_assert(offsetof(REP_CMS_GET_CURRENT_PACKAGE_INFO_STRU, package_file_info) == 108, "package_file_info");
// Bytes of the fixed part, before the file entries.
constexpr uint32_t kCmsPkgInfoFixedSize = 108;

typedef struct _REP_CMS_GET_FIRMWARE_INFO_STRU {
  rep_result_stru result;
  // Has the same 260 bytes as file_path in the firmware start command, so a path from this reply
  // fits there unshortened.
  char file_path[260];
  U32 len;
  U32 crc;
  U32 firm_ver;
  U32 reserved1;
  U32 reserved2;
  U32 reserved3;
} REP_CMS_GET_FIRMWARE_INFO_STRU;
static_assert(sizeof(REP_CMS_GET_FIRMWARE_INFO_STRU) == 304, "REP_CMS_GET_FIRMWARE_INFO_STRU");

struct _CMD_CMS_REGISTER_STRU {
  command_header_stru h;
  U8 mac_addr[8];  // six MAC bytes and two zero bytes, as one enciphered block
  U32 login_type;
  U32 device_type;
  U32 firmware_ver;
};
static_assert(sizeof(_CMD_CMS_REGISTER_STRU) == 36, "_CMD_CMS_REGISTER_STRU");

// Names the file by package name, package id and relative path. The start offset has 32 bits, like
// file_size in the package's file entries.
struct _CMD_CMS_START_TRANS_PACKAGE_FILE_STRU {
  command_header_stru h;
  U8 package_name[64];
  U32 package_unique_id;
  U8 file_relative_path[260];
  U32 trans_start_offset;
  U32 trans_id;
};
static_assert(sizeof(_CMD_CMS_START_TRANS_PACKAGE_FILE_STRU) == 352, "START_TRANS_PACKAGE_FILE");

// The package start command without the 68 bytes of package name and id, hence 284 bytes instead
// of 352. The path therefore sits at offset 16 here, not 84, and the two layouts cannot stand in
// for each other.
struct _CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU {
  command_header_stru h;
  char file_path[260];
  U32 trans_start_offset;
  U32 trans_id;
};
static_assert(sizeof(_CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU) == 284, "START_TRANS_FIRMWARE_FILE");

// Also the layout of the firmware acknowledgement (1801).
struct _CMD_CMS_ACK_TRANS_PACKAGE_FILE_STRU {
  command_header_stru h;
  U32 serial;
  U32 trans_id;
};
static_assert(sizeof(_CMD_CMS_ACK_TRANS_PACKAGE_FILE_STRU) == 24, "ACK_TRANS_PACKAGE_FILE");

// Also the layout of the firmware stop (1800).
struct _CMD_CMS_STOP_TRANS_PACKAGE_FILE_STRU {
  command_header_stru h;
  U32 trans_id;
};
static_assert(sizeof(_CMD_CMS_STOP_TRANS_PACKAGE_FILE_STRU) == 20, "STOP_TRANS_PACKAGE_FILE");

// The reserved words are part of the command, so it is sent as 80 bytes although it carries no
// arguments.
struct _CMD_CMS_GET_SERVER_TIME_STRU {
  command_header_stru ch;
  U32 reserved[16];
};
static_assert(sizeof(_CMD_CMS_GET_SERVER_TIME_STRU) == 80, "GET_SERVER_TIME");

struct _REP_CMS_GET_SERVER_TIME_STRU {
  rep_result_stru result;
  // Begins at offset 20, straight after the result word, and takes 12 bytes: 20 + 12 + 64 gives
  // the 96 checked below.
  kor_timeb svr_time;
  U32 reserved[16];
};
static_assert(sizeof(_REP_CMS_GET_SERVER_TIME_STRU) == 96, "REP_GET_SERVER_TIME");

#pragma pack(push, 1)
// Byte packing matters from SNAPSHOT_TYPE on: that single byte puts SNAPSHOT_SIZE at 705, where
// normal alignment would move it to 708 and shift all that follows. The 32-bit fields after it are
// unaligned, so use them through the struct and not through a plain U32 pointer.
struct CMD_GENDER_AGE_DATA {
  char DEVICE_ID[40];
  U32 CAMERA_ID;
  SYSTEMTIME TIME_START;
  SYSTEMTIME TIME_END;
  U32 ATTENTION_TIME;
  U32 AgeStep;
  U32 AgeLevel;
  U32 AgeProbability[20];
  U32 GENDER;
  char NOTE[500];
  SYSTEMTIME LOCAL_TIME;
  SYSTEMTIME REMOTE_TIME;
  U8 SNAPSHOT_TYPE;
  U32 SNAPSHOT_SIZE;
  U32 SNAPSHOT_WIDTH;
  U32 SNAPSHOT_HEIGHT;
  U32 FACE_LOCATION_X;
  U32 FACE_LOCATION_Y;
  U32 FACE_WIDTH;
  U32 FACE_HEIGHT;
  char FILE_NAME[50];
  U8 DST;
  // Marks where the image starts, 784 bytes into this record.
  U8 SNAPSHOT[1];  // SNAPSHOT_SIZE bytes in the caller's buffer
};

// Sent with size = 936 + SNAPSHOT_SIZE; the caller provides that many bytes.
typedef struct _CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU {
  command_header_stru h;
  U8 mac_addr[8];
  U32 reserved[32];
  CMD_GENDER_AGE_DATA data;
} CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU;
#pragma pack(pop)
static_assert(offsetof(CMD_GENDER_AGE_DATA, SNAPSHOT_TYPE) == 704, "SNAPSHOT_TYPE");
static_assert(offsetof(CMD_GENDER_AGE_DATA, SNAPSHOT_SIZE) == 705, "SNAPSHOT_SIZE");
static_assert(offsetof(CMD_GENDER_AGE_DATA, FILE_NAME) == 733, "FILE_NAME");
static_assert(offsetof(CMD_GENDER_AGE_DATA, SNAPSHOT) == 784, "SNAPSHOT");
static_assert(offsetof(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU, data) == 152, "data");
static_assert(sizeof(CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU) == 937, "937 bytes with a one-byte snapshot");
// Bytes of a gender/age report before its snapshot.
constexpr uint32_t kCmsGenderAgeFixedSize = 936;
