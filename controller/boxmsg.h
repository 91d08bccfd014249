// The records and codes that travel on the box's System V message queues.
//
// Each record is the type word (the platform's long) followed by a body of
// fixed-width little-endian fields. The bodies have the same bytes on the
// 32-bit box and on a 64-bit host; the type word is 4 bytes on the box and 8
// on a 64-bit host, which is why every size here is given for the body.
//
// Size rule: the length given with every msgsnd and msgrcv is the whole
// record size on the box including its 4-byte type word (560, 276, 292), so
// the message text is the body followed by 4 zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- queues --
enum BoxQueueId : int {
  QUEUE_PHOTO_EXIT = 20,
  QUEUE_KEY = 40,         // remote-control keys, controller -> panelkit relay
  QUEUE_CONTENT = 41,     // content commands -> showdeck
  QUEUE_STATE = 42,       // states, settings items, download notices -> controller
  QUEUE_RMFP_CMD = 50,    // controller -> media player
  QUEUE_RMFP_KEY = 51,    // controller -> media player keys
  QUEUE_RMFP_REPORT = 52, // media player -> controller
  QUEUE_DISCOVERY = 80,   // discovery results (nothing reads it)
  QUEUE_PLAY_REPORT = 100 // play reports -> mgmt_bridge
};

// ----------------------------------------------------------------- times --
// The box's struct timeb: 12 bytes with its tail padding.
struct timeb32 {
  int32_t time;
  uint16_t millitm;
  int16_t timezone;
  int16_t dstflag;
  int16_t reserved;
};
static_assert(sizeof(timeb32) == 12, "timeb is 12 bytes on the box");

// --------------------------------------------------------------- records --
struct MsgContentBuf {
  long msgtype;
  uint32_t cmdtype;
  char page_name[256];
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t time_interval;
  int32_t speed;
  int32_t direction;
  int32_t transition;
  char filename[256];
  uint32_t rss_txt_bgColor;
  uint32_t rss_txt_fgColor;
};

struct mymsgbuf {
  long msgtype;
  uint32_t KeyVal;
  uint32_t cmdtype;
  uint32_t vp1;
  uint32_t vp2;
  char vp3[256];
};

struct MsgPlayback {
  long msgtype;
  uint32_t KeyVal;
  uint32_t cmdtype;
  timeb32 t_start;
  timeb32 t_end;
  char filename[256];
};

struct MsgRmfpBuf {
  long msgtype;
  int32_t kind;
  char text[256];
  int32_t value;
  union {
    struct {
      uint8_t reserved1[8];
      uint16_t port;
      uint8_t reserved2[14];
    } cmd;     // commands from the controller
    struct {
      timeb32 t_start;
      timeb32 t_end;
    } report;  // reports from the player
  } u;
};

// Every record's body starts right after the type word and has the box's
// offsets (counted from the start of the body, i.e. box offset - 4).
#define BOX_BODY_OFFSET(rec, first, field) (offsetof(rec, field) - offsetof(rec, first))
// End of the body: the offset just past its last field (the host record may
// carry tail padding after it, which never goes on a queue).
#define BOX_BODY_END(rec, first, last) (offsetof(rec, last) + sizeof(((rec*)nullptr)->last) - offsetof(rec, first))

static_assert(offsetof(MsgContentBuf, cmdtype) == sizeof(long), "body follows the type word");
static_assert(BOX_BODY_END(MsgContentBuf, cmdtype, rss_txt_fgColor) == 556, "MsgContentBuf body");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, page_name) == 8 - 4, "page_name");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, x) == 264 - 4, "x");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, transition) == 292 - 4, "transition");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, filename) == 296 - 4, "filename");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, rss_txt_bgColor) == 552 - 4, "bg colour");
static_assert(BOX_BODY_OFFSET(MsgContentBuf, cmdtype, rss_txt_fgColor) == 556 - 4, "fg colour");

static_assert(offsetof(mymsgbuf, KeyVal) == sizeof(long), "body follows the type word");
static_assert(BOX_BODY_END(mymsgbuf, KeyVal, vp3) == 272, "mymsgbuf body");
static_assert(BOX_BODY_OFFSET(mymsgbuf, KeyVal, vp1) == 12 - 4, "vp1");
static_assert(BOX_BODY_OFFSET(mymsgbuf, KeyVal, vp3) == 20 - 4, "vp3");

static_assert(offsetof(MsgPlayback, KeyVal) == sizeof(long), "body follows the type word");
static_assert(BOX_BODY_END(MsgPlayback, KeyVal, filename) == 288, "MsgPlayback body");
static_assert(BOX_BODY_OFFSET(MsgPlayback, KeyVal, t_start) == 12 - 4, "t_start");
static_assert(BOX_BODY_OFFSET(MsgPlayback, KeyVal, t_end) == 24 - 4, "t_end");
static_assert(BOX_BODY_OFFSET(MsgPlayback, KeyVal, filename) == 36 - 4, "filename");

static_assert(offsetof(MsgRmfpBuf, kind) == sizeof(long), "body follows the type word");
static_assert(BOX_BODY_END(MsgRmfpBuf, kind, u) == 288, "MsgRmfpBuf body");
static_assert(BOX_BODY_OFFSET(MsgRmfpBuf, kind, text) == 8 - 4, "text");
static_assert(BOX_BODY_OFFSET(MsgRmfpBuf, kind, value) == 264 - 4, "value");
static_assert(BOX_BODY_OFFSET(MsgRmfpBuf, kind, u.cmd.port) == 276 - 4, "port");
static_assert(BOX_BODY_OFFSET(MsgRmfpBuf, kind, u.report.t_start) == 268 - 4, "report t_start");
static_assert(BOX_BODY_OFFSET(MsgRmfpBuf, kind, u.report.t_end) == 280 - 4, "report t_end");

// The queue text length of each record: its size on the box with the 4-byte
// type word, i.e. body + 4 zero bytes.
constexpr size_t MSG_CONTENT_LEN = 560;
constexpr size_t MSG_STATE_LEN = 276;
constexpr size_t MSG_PLAYBACK_LEN = 292;
constexpr size_t MSG_RMFP_LEN = 292;
constexpr size_t MSG_CONTENT_BODY = MSG_CONTENT_LEN - 4;
constexpr size_t MSG_STATE_BODY = MSG_STATE_LEN - 4;
constexpr size_t MSG_PLAYBACK_BODY = MSG_PLAYBACK_LEN - 4;
constexpr size_t MSG_RMFP_BODY = MSG_RMFP_LEN - 4;
static_assert(BOX_BODY_END(MsgContentBuf, cmdtype, rss_txt_fgColor) == MSG_CONTENT_BODY, "560 on the box");
static_assert(BOX_BODY_END(mymsgbuf, KeyVal, vp3) == MSG_STATE_BODY, "276 on the box");
static_assert(BOX_BODY_END(MsgPlayback, KeyVal, filename) == MSG_PLAYBACK_BODY, "292 on the box");
static_assert(BOX_BODY_END(MsgRmfpBuf, kind, u) == MSG_RMFP_BODY, "292 on the box");

// ------------------------------------------------- content command codes --
enum ContentCmd : uint32_t {
  CMD_CONTENT_START = 0,
  CMD_CONTENT_END = 1,
  CMD_CONTENT_DELETE = 2,
  CMD_Media = 3,
  CMD_Msg_Media = 4,
  CMD_CONTENT_PLAY = 5,
  CMD_CONTENT_PAUSE = 6,
  CMD_BACKTO_MENU = 7,
  CMD_SCHEDULE_TRY = 8,
  CMD_VGA_640_480 = 9,
  CMD_VGA_1024_768 = 10,
  CMD_VGA_1280_768 = 11,
  CMD_VGA_1366_768 = 12,
  CMD_HDMI_480p = 13,
  CMD_HDMI_720p = 14,
  CMD_HDMI_1080i = 15,
  CMD_HDMI_1080p = 16,
  CMD_REPLY_MSG = 17,
  CMD_ADD_CAM_IP = 18,
  CMD_PGD_CAM_IP = 19,
  CMD_PGU_CAM_IP = 20,
  CMD_ADD_OVERTXT = 21,
  CMD_CLR_OVERTXT = 22,
  CMD_VOL_UP = 23,
  CMD_VOL_DW = 24,
  CMD_VOL_MUTE = 25,
  CMD_LOCK_RELEASE = 26,
  CMD_SET_POWER = 27,
  CMD_CMS_TXTINFO = 28,
  CMD_CMS_FW_UPGRADE = 29,
  CMD_LOAD_DEFAULT = 30,
  CMD_BOX_LOCATION_CHANGE = 31,
  CMD_CLR_MSG_MEDIA = 32,
  CMD_BG_Media = 33,
  CMD_Msg_Rss_Media = 34,
  CMD_Msg_Rss_WebReport_in_count = 35,
  CMD_Msg_Rss_WebReport_stay_count = 36,
  CMD_Live_Nvr_Media = 37,
  CMD_Weather_Media = 38,
  CMD_Msg_Media_New = 39,
  CMD_Msg_Rss_Media_New = 40,
  CMD_Media_Currency = 41,
  CMD_Media_CurrencyCSV = 42,
  CMD_CONTENT_LAST = 42  // codes above are errors for the reader
};

// ------------------------------------------------------------ state codes --
enum StateCode : uint32_t {
  play_state = 0,
  try_to_play = 1,
  menu_state = 2,
  config_state = 3,
  Schedule_try = 4,
  Scan_state = 5,
  try_scan_play = 6,
  test_state = 7,
  lock_state = 8,
  power_off_state = 9,
  download_change_state = 10,
  remove_content_state = 11,
  devicename_change_state = 12
};

// --------------------------------------------------------- settings items --
enum ConfigItem : uint32_t {
  CFG_STORAGE_USB = 0,
  CFG_STORAGE_SD = 1,
  CFG_STORAGE_HDD = 2,
  CFG_POWER_ON_OFF = 3,
  CFG_SPLASH_INTERVAL = 4,
  CFG_DHCPC_LAN = 5,
  CFG_STATIC_LAN = 6,
  CFG_STATIC_GATEWAY = 7,
  CFG_STATIC_NETMASK = 8,
  CFG_STATIC_DNS = 9,
  CFG_CMS_IP = 10,
  CFG_CAM_USERNAME = 11,
  CFG_CAM_PASSWD = 12,
  CFG_OUTPUT_MODE = 13,
  CFG_TRANS_MODE = 14,
  CFG_LOOP_MODE = 15,
  CFG_FIRMWARE_VER = 16,
  CFG_CMS_PORT = 17,
  CFG_BOX_LOCATION = 18,
  CFG_LOOP_RATIO = 19,
  CFG_START = 20,
  CFG_END = 21,
  CFG_DHCPC_WLAN = 22,
  CFG_LANGUAGE = 23,
  CFG_TIMEZONE = 24
};

// No power times: both CFG_POWER_ON_OFF values.
constexpr uint32_t POWER_TIME_NONE = 10000;

// ---------------------------------------------------------- download kinds --
enum DownloadKind : uint32_t {
  LOOP_VIDEOs = 1,
  SCENARIO_VIDEOs = 2,
  SCHEDULE_FILES = 3,
  FIRMWARE_FILEs = 4
};

// --------------------------------------------------------- playback kinds --
enum PlaybackKind : uint32_t {
  PLAY_MODE = 1,
  MENU_MODE = 2,
  POWER_OFF = 3,
  PLAY_FILE = 4,
  CONTENT_SWITCH = 5,
  PLAY_FILE_END = 6
};

// ------------------------------------------------------------- key events --
enum KeyEventKind : uint32_t { KEY_EVENT_KIND = 1, TOUCH_EVENT_KIND = 2 };

// The media player's quit key on the player key queue.
constexpr uint32_t RMFP_KEY_QUIT = 81;  // 'Q'

// ---------------------------------------------------- media player kinds --
enum RmfpCmdKind : int32_t {
  RMFP_CMD_START = 1,
  RMFP_CMD_ARG = 2,
  RMFP_CMD_FILE = 3,
  RMFP_CMD_FAIL = 4
};

enum RmfpReportKind : int32_t {
  RMFP_CT_FINISH = 0,
  RMFP_PLAY_END = 1,
  RMFP_EXIT = 2,
  RMFP_ERROR = 3,
  RMFP_STORAGE_NOT_AVAILABLE = 4,
  RMFP_NEXT = 5,
  RMFP_REPORT_LAST = 5  // kinds above are ignored
};

// ------------------------------------------------------ message-box texts --
enum LanMsgKey : int {
  LAN_MSG_ERROR_TO_PLAY = 0,
  LAN_MSG_WAITING_TO_EXIT = 1,
  LAN_MSG_NO_STORAGE = 2,
  LAN_MSG_FAIL_TO_MOUNT = 3,
  LAN_MSG_WAITING_TO_PLAY = 4,
  LAN_MSG_NO_FOLDER = 5,
  LAN_MSG_PLAY_LOOP_VIDEO = 6,
  LAN_MSG_PLAY_SCHEDULE = 7,
  LAN_MSG_PLAY_SCENARIO = 8,
  LAN_MSG_CLEAN_ALL = 9,
  LAN_MSG_CLEAN_OLD = 10,
  LAN_MSG_CANNOT_ACCESS = 11,
  LAN_MSG_OVERWRITE_OLD = 12
};

constexpr int LAN_MSG_LANGUAGES = 9;
constexpr int LAN_MSG_KEYS = 13;

struct LanObjOptMsg {
  int32_t language;
  char text[256];        // ASCII form (not sent)
  uint16_t text16[128];  // 16-bit little-endian form, sent in filename
};

// Entry L * 13 + K holds key K in language L.
extern const LanObjOptMsg* const lan_obj_opt_Msgs;

// The entry for a language and key; out-of-range languages give language 0.
const LanObjOptMsg& lan_msg(int language, int key);
