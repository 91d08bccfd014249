// cms_ipc: the loopback datagrams between mgmt_bridge and mgmt_agent.
//
// Three fixed-size blocks travel over UDP on 127.0.0.1, in the box's byte
// order: requests (952 bytes) from the bridge to the agent's request port,
// replies (304 bytes) back to the bridge's reply port, and status blocks
// (32908 bytes) from the agent to the bridge's status port. Every layout
// below is that of the 32-bit little-endian box, also on a 64-bit host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "IPCamXCms.h"
#include "IPCamXTypes.h"

// --------------------------------------------------------------- ports --
// The fixed ports of the link. The programs use these; in-process tests and
// benchmarks may put ports the system picked into g_cms_ports.
constexpr uint16_t CMS_IPC_AGENT_PORT = 45340;   // requests to the agent
constexpr uint16_t CMS_IPC_REPLY_PORT = 45341;   // replies to the bridge
constexpr uint16_t CMS_IPC_STATUS_PORT = 45352;  // status blocks to the bridge

struct CmsIpcPorts {
  uint16_t agent = CMS_IPC_AGENT_PORT;
  uint16_t reply = CMS_IPC_REPLY_PORT;
  uint16_t status = CMS_IPC_STATUS_PORT;
};
extern CmsIpcPorts g_cms_ports;

// ---------------------------------------------------------------- codes --
typedef enum {
  CMS_IPC_CMD_MIN = 1,
  CMS_IPC_CMD_CONNECT = 1,
  CMS_IPC_CMD_DISCONNECT = 2,
  CMS_IPC_CMD_GET_PKG_INFO = 3,
  CMS_IPC_CMD_REPORT_STATUS = 4,
  CMS_IPC_CMD_START_DOWNLOAD_PACKAGE = 5,
  CMS_IPC_CMD_STOP_DOWNLOAD_PACKAGE = 6,
  CMS_IPC_CMD_GET_FIRMWARE_INFO = 7,
  CMS_IPC_CMD_START_DOWNLOAD_FIRMWARE = 8,
  CMS_IPC_CMD_STOP_DOWNLOAD_FIRMWARE = 9,
  CMS_IPC_CMD_REPORT_GENDER_AGE = 10,
  CMD_IPC_CMD_GET_SERVER_TIME = 11,
  CMS_IPC_CMD_EXIT = 255,
} CMS_IPC_CMD;
static_assert(sizeof(CMS_IPC_CMD) == 4, "CMS_IPC_CMD is 32-bit");

typedef enum {
  CMS_IPC_RESULT_OK = 1,
  CMS_IPC_RESULT_UNSUPPORT_CMD = 2,
} CMS_IPC_RESULT_TYPE;
static_assert(sizeof(CMS_IPC_RESULT_TYPE) == 4, "CMS_IPC_RESULT_TYPE is 32-bit");

typedef enum {
  CMS_IPC_STA_MIN = 100,
  CMS_IPC_STA_SHOULD_REBOOT = 100,
  CMS_IPC_STA_SHOULD_UPDATE_PKG = 101,
  CMS_IPC_STA_SHOULD_UPDATE_FIRMWARE = 102,
  CMS_IPC_STA_SET_OVERLAY = 103,
  CMS_IPC_STA_DOWNLOAD_PKG_FINISH = 104,
  CMS_IPC_STA_DOWNLOAD_PKG_FAIL = 105,
  CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH = 106,
  CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL = 107,
  CMS_IPC_STA_CMS_DISCONNECTED = 108,
  CMS_IPC_STA_CMS_CONNECTED = 109,
  CMS_IPC_STA_SET_DEVICE_NAME = 110,
  CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY = 111,
  CMS_IPC_STA_CONNECT_CMS_FAIL = 112,
  CMS_IPC_STA_REMOVE_ALL_CONTENT = 113,
  CMS_IPC_STA_SHOULD_TIME_SYNC = 114,
  CMS_IPC_STA_EXIT = 999,
} CMS_IPC_STA;
static_assert(sizeof(CMS_IPC_STA) == 4, "CMS_IPC_STA is 32-bit");

// Login results of the (unused) connect reply.
enum {
  CMS_LOGIN_OK = 100,
  CMS_CONNECT_FAIL = 101,
  CMS_INVALID_USER = 102,
  CMS_INVALID_PASSWD = 103,
  CMS_NOT_SUPPORT = 104,
  CMS_INVALID_FIRMWARE = 105,
  CMS_ACCESS_PERMISSION_FAIL = 106,
  CMS_DEVICE_CAPABILITIES_FAIL = 107,
  CMS_TOO_MANY_USERS = 108,
  CMS_H264_NOT_SUPPORT = 109,
  CMS_INVALID_MAC_ADDRESS = 110,
};

// Package types, shared with the server protocol.
enum {
  CMS_PACKAGE_TYPE_LOOP = 0,
  CMS_PACKAGE_TYPE_FIRMWARE = 1,
  CMS_PACKAGE_TYPE_SCENARIO = 2,
  CMS_PACKAGE_TYPE_SCHEDULE = 3,
  CMS_PACKAGE_TYPE_CUSTEMIZED_LOOP = 4,
};

typedef enum {
  CONN_FAIL_DNS_ERROR = 1,
} CONNECT_FAIL_TYPE;
static_assert(sizeof(CONNECT_FAIL_TYPE) == 4, "CONNECT_FAIL_TYPE is 32-bit");

// The names of the request codes 1 to 11 and of the status codes 100 to 114,
// in order, for log lines.
extern const char* const MSG_CMD_STRING[11];
extern const char* const MSG_STA_STRING[15];

// The name of a request code ("CMS_IPC_CMD_EXIT" for 255), or null.
const char* CmsIpcCmdName(uint32_t cmd);
// The name of a status code 100 to 114, or null.
const char* CmsIpcStaName(uint32_t sta);

// ----------------------------------------------------- parameter records --
struct CMS_IPC_CONNECT_PARAM {
  union {
    char ip4[16];
    char ip6[64];
  } addr;
  uint8_t isIPv6;
  uint8_t pad;
  uint16_t port;
  uint32_t deviceType;
  uint32_t firmware_ver;
  uint8_t mac_address[8];
};
static_assert(sizeof(CMS_IPC_CONNECT_PARAM) == 84, "CMS_IPC_CONNECT_PARAM");
static_assert(offsetof(CMS_IPC_CONNECT_PARAM, isIPv6) == 64, "isIPv6");
static_assert(offsetof(CMS_IPC_CONNECT_PARAM, port) == 66, "port");
static_assert(offsetof(CMS_IPC_CONNECT_PARAM, deviceType) == 68, "deviceType");
static_assert(offsetof(CMS_IPC_CONNECT_PARAM, firmware_ver) == 72, "firmware_ver");
static_assert(offsetof(CMS_IPC_CONNECT_PARAM, mac_address) == 76, "mac_address");

struct CMS_IPC_REPORT_STATUS_PARAM {
  CMD_CMS_REPORT_STATUS_STRU status;
};
static_assert(sizeof(CMS_IPC_REPORT_STATUS_PARAM) == 520, "CMS_IPC_REPORT_STATUS_PARAM");

struct CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM {
  char package_name[65];
  uint8_t pad[3];
  uint32_t package_id;
  char download_folder[260];
};
static_assert(sizeof(CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM) == 332, "START_DOWNLOAD_PACKAGE_PARAM");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM, package_id) == 68, "package_id");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM, download_folder) == 72, "download_folder");

struct CMS_IPC_STOP_DOWNLOAD_PACKAGE_PARAM {
  uint32_t download_task_id;
};
typedef CMS_IPC_STOP_DOWNLOAD_PACKAGE_PARAM CMS_IPC_STOP_DOWNLOAD_FIRMWARE_PARAM;
static_assert(sizeof(CMS_IPC_STOP_DOWNLOAD_PACKAGE_PARAM) == 4, "STOP_DOWNLOAD_PACKAGE_PARAM");

struct CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM {
  char file_path_in_server[260];
  char download_folder[260];
  uint32_t offset;
  uint32_t len;
};
static_assert(sizeof(CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM) == 528, "START_DOWNLOAD_FIRMWARE_PARAM");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM, download_folder) == 260, "download_folder");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM, offset) == 520, "offset");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM, len) == 524, "len");

struct CMS_IPC_REPORT_GENDER_AGE_PARAM {
  CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU data;
};
static_assert(sizeof(CMS_IPC_REPORT_GENDER_AGE_PARAM) == 937, "REPORT_GENDER_AGE_PARAM");

// --------------------------------------------------------- reply records --
// Every reply record begins with success (the server call succeeded) and
// vs_error (the library's result word).
struct CMS_IPC_CONNECT_REP {
  uint32_t login_result;
};
static_assert(sizeof(CMS_IPC_CONNECT_REP) == 4, "CMS_IPC_CONNECT_REP");

struct CMS_IPC_GET_PKG_REP {
  bool success;
  uint8_t pad0[3];
  uint32_t vs_error;
  char package_name[65];
  uint8_t pad1[3];
  uint32_t package_id;
  uint32_t package_type;
  uint32_t package_ver;
  int64_t package_size;
  uint32_t package_file_count;
  uint8_t pad2[4];
};
static_assert(sizeof(bool) == 1, "bool is one byte");
static_assert(sizeof(CMS_IPC_GET_PKG_REP) == 104, "CMS_IPC_GET_PKG_REP");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, vs_error) == 4, "vs_error");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_name) == 8, "package_name");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_id) == 76, "package_id");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_type) == 80, "package_type");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_ver) == 84, "package_ver");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_size) == 88, "package_size");
static_assert(offsetof(CMS_IPC_GET_PKG_REP, package_file_count) == 96, "package_file_count");

struct CMS_IPC_REPORT_STATUS_REP {
  bool success;
  uint8_t pad0[3];
  uint32_t vs_error;
};
typedef CMS_IPC_REPORT_STATUS_REP CMS_IPC_REPORT_GENDER_AGE_REP;
static_assert(sizeof(CMS_IPC_REPORT_STATUS_REP) == 8, "CMS_IPC_REPORT_STATUS_REP");

struct CMS_IPC_START_DOWNLOAD_PACKAGE_REP {
  bool success;
  uint8_t pad0[3];
  uint32_t vs_error;
  uint32_t download_task_id;
};
typedef CMS_IPC_START_DOWNLOAD_PACKAGE_REP CMS_IPC_STOP_DOWNLOAD_PACKAGE_REP;
typedef CMS_IPC_START_DOWNLOAD_PACKAGE_REP CMS_IPC_START_DOWNLOAD_FIRMWARE_REP;
typedef CMS_IPC_START_DOWNLOAD_PACKAGE_REP CMS_IPC_STOP_DOWNLOAD_FIRMWARE_REP;
static_assert(sizeof(CMS_IPC_START_DOWNLOAD_PACKAGE_REP) == 12, "START_DOWNLOAD_PACKAGE_REP");
static_assert(offsetof(CMS_IPC_START_DOWNLOAD_PACKAGE_REP, download_task_id) == 8, "download_task_id");

struct CMS_IPC_GET_FIRMWARE_INFO_REP {
  bool success;
  uint8_t pad0[3];
  uint32_t vs_error;
  char file_path_in_server[261];
  uint8_t pad1[3];
  uint32_t len;
  uint32_t crc;
  uint32_t firm_ver;
};
static_assert(sizeof(CMS_IPC_GET_FIRMWARE_INFO_REP) == 284, "CMS_IPC_GET_FIRMWARE_INFO_REP");
static_assert(offsetof(CMS_IPC_GET_FIRMWARE_INFO_REP, file_path_in_server) == 8, "file_path_in_server");
static_assert(offsetof(CMS_IPC_GET_FIRMWARE_INFO_REP, len) == 272, "len");
static_assert(offsetof(CMS_IPC_GET_FIRMWARE_INFO_REP, crc) == 276, "crc");
static_assert(offsetof(CMS_IPC_GET_FIRMWARE_INFO_REP, firm_ver) == 280, "firm_ver");

// The server's time record: seconds since 1970 (read as unsigned 32 bits,
// as the server protocol carries it), milliseconds, zone, daylight flag.
struct CMS_IPC_GET_SERVER_TIME_REP {
  bool success;
  uint8_t pad0[3];
  uint32_t vs_error;
  kor_timeb svr_time;
};
static_assert(sizeof(CMS_IPC_GET_SERVER_TIME_REP) == 20, "CMS_IPC_GET_SERVER_TIME_REP");
static_assert(offsetof(CMS_IPC_GET_SERVER_TIME_REP, svr_time) == 8, "svr_time");

// -------------------------------------------------------- status records --
struct CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA {
  char package_name[65];
  uint8_t pad[3];
  uint32_t package_id;
  char download_folder[260];
  uint32_t download_task_id;
};
typedef CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA CMS_IPC_STA_DOWNLOAD_PACKAGE_FAIL_DATA;
static_assert(sizeof(CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA) == 336, "DOWNLOAD_PACKAGE_FINISH_DATA");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA, package_id) == 68, "package_id");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA, download_folder) == 72, "download_folder");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA, download_task_id) == 332, "download_task_id");

struct CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA {
  char fw_fullpath[260];
  uint32_t download_task_id;
  uint32_t crc;
  uint32_t file_size;
};
typedef CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL_DATA;
static_assert(sizeof(CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA) == 272, "DOWNLOAD_FIRMWARE_FINISH_DATA");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA, download_task_id) == 260, "download_task_id");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA, crc) == 264, "crc");
static_assert(offsetof(CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA, file_size) == 268, "file_size");

struct CMS_IPC_STA_SET_DEVICE_NAME_DATA {
  char device_name[33];
};
static_assert(sizeof(CMS_IPC_STA_SET_DEVICE_NAME_DATA) == 33, "SET_DEVICE_NAME_DATA");

constexpr size_t CMS_IPC_OVERLAY_TEXT_MAX = 32768;

struct CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA {
  char text[CMS_IPC_OVERLAY_TEXT_MAX + 1];
  uint8_t pad[3];
  uint32_t type;
  uint16_t speed;
  uint16_t playTimes;
  uint32_t reserved[30];
};
static_assert(sizeof(CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA) == 32900, "SET_SIMP_TEXT_OVERLAY_DATA");
static_assert(offsetof(CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA, type) == 32772, "type");
static_assert(offsetof(CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA, speed) == 32776, "speed");
static_assert(offsetof(CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA, playTimes) == 32778, "playTimes");
static_assert(offsetof(CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA, reserved) == 32780, "reserved");

struct CMS_IPC_STA_CONNECT_CMS_FAIL_DATA {
  uint32_t type;  // CONNECT_FAIL_TYPE
  uint32_t reserved[32];
};
static_assert(sizeof(CMS_IPC_STA_CONNECT_CMS_FAIL_DATA) == 132, "CONNECT_CMS_FAIL_DATA");

struct CMS_IPC_STA_REMOVE_ALL_CONTENT_DATA {
  uint32_t reserved[32];
};
static_assert(sizeof(CMS_IPC_STA_REMOVE_ALL_CONTENT_DATA) == 128, "REMOVE_ALL_CONTENT_DATA");

// ---------------------------------------------------------------- blocks --
// Each constructor zeroes every byte and sets msg_type.
struct CMS_MSG_BLOCK_CMD {
  CMS_MSG_BLOCK_CMD() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    msg_type = 1;
  }
  int32_t msg_type;
  uint32_t cmd_serial;
  CMS_IPC_CMD cmd;
  union {
    CMS_IPC_CONNECT_PARAM connect_param;
    CMS_IPC_REPORT_STATUS_PARAM report_status_param;
    CMS_IPC_START_DOWNLOAD_PACKAGE_PARAM start_download_package_param;
    CMS_IPC_STOP_DOWNLOAD_PACKAGE_PARAM stop_download_package_param;
    CMS_IPC_STOP_DOWNLOAD_FIRMWARE_PARAM stop_download_firmware_param;
    CMS_IPC_START_DOWNLOAD_FIRMWARE_PARAM start_download_firmware_param;
    CMS_IPC_REPORT_GENDER_AGE_PARAM report_gender_age_param;
    uint8_t raw[940];
  } u;
};
static_assert(sizeof(CMS_MSG_BLOCK_CMD) == 952, "CMS_MSG_BLOCK_CMD is 952 bytes");
static_assert(offsetof(CMS_MSG_BLOCK_CMD, cmd_serial) == 4, "cmd_serial");
static_assert(offsetof(CMS_MSG_BLOCK_CMD, cmd) == 8, "cmd");
static_assert(offsetof(CMS_MSG_BLOCK_CMD, u) == 12, "parameter union");

struct CMS_MSG_BLOCK_REP {
  CMS_MSG_BLOCK_REP() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    msg_type = 2;
  }
  int32_t msg_type;
  uint32_t cmd_serial;
  CMS_IPC_CMD cmd;
  CMS_IPC_RESULT_TYPE cmd_result;
  union {
    CMS_IPC_CONNECT_REP connect_rep;
    CMS_IPC_GET_PKG_REP get_pkg_rep;
    CMS_IPC_REPORT_STATUS_REP report_status_rep;
    CMS_IPC_START_DOWNLOAD_PACKAGE_REP start_download_package_rep;
    CMS_IPC_STOP_DOWNLOAD_PACKAGE_REP stop_download_package_rep;
    CMS_IPC_GET_FIRMWARE_INFO_REP get_firmware_info_rep;
    CMS_IPC_START_DOWNLOAD_FIRMWARE_REP start_download_firmware_rep;
    CMS_IPC_STOP_DOWNLOAD_FIRMWARE_REP stop_download_firmware_rep;
    CMS_IPC_REPORT_GENDER_AGE_REP report_age_gender_rep;
    CMS_IPC_GET_SERVER_TIME_REP get_server_time_rep;
    uint8_t raw[288];
  } u;
};
static_assert(sizeof(CMS_MSG_BLOCK_REP) == 304, "CMS_MSG_BLOCK_REP is 304 bytes");
static_assert(offsetof(CMS_MSG_BLOCK_REP, cmd_result) == 12, "cmd_result");
static_assert(offsetof(CMS_MSG_BLOCK_REP, u) == 16, "reply union");

struct CMS_MSG_BLOCK_STA {
  CMS_MSG_BLOCK_STA() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    msg_type = 3;
  }
  int32_t msg_type;
  CMS_IPC_STA sta_type;
  union {
    CMS_IPC_STA_DOWNLOAD_PACKAGE_FINISH_DATA download_pkg_finish_data;
    CMS_IPC_STA_DOWNLOAD_PACKAGE_FAIL_DATA download_pkg_fail_data;
    CMS_IPC_STA_DOWNLOAD_FIRMWARE_FINISH_DATA download_fw_finish_data;
    CMS_IPC_STA_DOWNLOAD_FIRMWARE_FAIL_DATA download_fw_fail_data;
    CMS_IPC_STA_SET_DEVICE_NAME_DATA set_device_name_data;
    CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA simp_text_overlay_data;
    CMS_IPC_STA_CONNECT_CMS_FAIL_DATA conn_cms_fail_data;
    CMS_IPC_STA_REMOVE_ALL_CONTENT_DATA remove_all_content_data;
    uint8_t raw[32900];
  } u;
};
static_assert(sizeof(CMS_MSG_BLOCK_STA) == 32908, "CMS_MSG_BLOCK_STA is 32908 bytes");
static_assert(offsetof(CMS_MSG_BLOCK_STA, sta_type) == 4, "sta_type");
static_assert(offsetof(CMS_MSG_BLOCK_STA, u) == 8, "status union");

// Result words of the server calls carried in the replies.
constexpr uint32_t CMS_VS_OK = 0xF0000000u;
constexpr uint32_t CMS_VS_NOT_CONNECTED = 0xF0020000u;
constexpr uint32_t CMS_VS_NOT_SUPPORTED = 0xF0000017u;

// ------------------------------------------------------------- sockets --
// The bridge's status socket holds this many status blocks, so that a burst
// from the agent waits while its status thread is busy (the system's default
// holds 6).
constexpr int CMS_IPC_STATUS_BLOCKS_HELD = 64;

// The bridge's reply socket (bound to the reply port, connected to the
// agent's request port) and status socket (bound to the status port); the
// agent's request socket (bound to the request port).
extern int g_rep_socket;
extern int g_sta_socket;
extern int g_cmd_socket;

// A UDP socket bound to 127.0.0.1:bind_port (0: a port the system picks)
// and, when connect_port is not 0, connected to 127.0.0.1:connect_port, so
// that it takes datagrams from that port alone (a connected socket is the
// bridge's reply socket: its receives wait at most 100 ms each, for the
// reply wait's exit flag and time limit). With rcvbuf_bytes above 0
// its receive buffer is raised to hold that much (SO_RCVBUFFORCE, then
// SO_RCVBUF, which the system may cap); the size obtained is logged. -1
// when the socket cannot be made, -2 when it cannot be bound or connected
// (errno set).
int CmsIpcOpenSocket(uint16_t bind_port, uint16_t connect_port, int rcvbuf_bytes);

// The port a socket is bound to (tests that let the system pick).
uint16_t CmsIpcBoundPort(int s);

// While *flag holds true, a reply wait of the bridge gives up within 100 ms
// (set once at start-up; null: never).
void CmsIpcSetAbortFlag(const std::atomic<bool>* flag);

// How long the bridge waits for one reply, in milliseconds. A request may
// make the agent call the server twice, each call waiting up to 60 s.
constexpr int CMS_IPC_REPLY_WAIT_MS = 130 * 1000;
void CmsIpcSetReplyWait(int ms);

// ------------------------------------------------------------ the bridge --
// Sends a request from the reply socket to the agent.
void SendCmdMsg(CMS_MSG_BLOCK_CMD& msg);
// Waits for the reply to the request of serial `expected_serial`: a reply
// of another serial (a late answer to an earlier request) is skipped with a
// line. False when the receive fails, the wait runs out or the abort flag
// is set.
bool RecvRepMsg(CMS_MSG_BLOCK_REP& msg, uint32_t expected_serial);
// Waits for the next status block on the status socket: from the agent's
// request port, or the bridge's own exit block from the status port.
bool RecvStaMsg(CMS_MSG_BLOCK_STA& msg);

// ------------------------------------------------------------- the agent --
// Waits for the next request: from the bridge's reply port, or the agent's
// own exit request from the request port.
bool RecvCmdMsg(CMS_MSG_BLOCK_CMD& msg);
void SendRepMsg(CMS_MSG_BLOCK_REP& msg);
// The reply that says there is no server connection, for codes 3 to 11.
void SendNotConnectedRepMsg(CMS_IPC_CMD cmd, uint32_t serial);
void SendStaMsg(CMS_MSG_BLOCK_STA& msg);

// ------------------------------------------------------------ the box --
// The six bytes of an interface's hardware address (SIOCGIFHWADDR on a
// datagram socket) into mac[0..5]; mac[6] and mac[7] are zeroed when
// `mac_size` is 8. False, with zeros and a line, when it cannot be read.
bool CmsIpcReadMac(const char* ifname, uint8_t* mac, size_t mac_size);
