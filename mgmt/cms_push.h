// The messages the management server pushes on the status connection that
// mgmt_agent reads: little-endian, byte-packed, each beginning with the
// 16-byte reply header whose rep_id is the message type and whose size is
// the whole message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IPCamXCms.h"

// Overlay data types and overlay kinds.
enum { CMS_OVERLAY_STR = 0, CMS_OVERLAY_IMAGE = 1, CMS_OVERLAY_STREAM = 2, CMS_OVERLAY_SIMP_STR = 3 };
enum {
  CMS_OVERLAP_CleanAll = 0,
  CMS_OVERLAP_Recover = 1,
  CMS_OVERLAP_Normal = 2,
  CMS_OVERLAP_Marquee = 3,
  CMS_OVERLAP_Interrupt = 4,
  CMS_OVERLAP_Append = 256,
};

#pragma pack(push, 1)
struct _CMS_OVERLAY_INFO {
  U32 posX;
  U32 posY;
  U32 width;
  U32 height;
  U32 fontSize;
  U32 color;
  U32 DType;
  U32 OType;
  U32 Channel;
  U32 Cam;
  U32 AlphaBlending;
  U32 speed;
  U32 ticker_direction;
  U16 playTimes;
  U8 reserve[62];
  U32 datasize;
  U8 data[1];  // datasize bytes in the message
};

struct _STA_CMS_SET_OVERLAY_INFO_STRU {
  reply_header_stru h;
  U8 mac_address[8];
  _CMS_OVERLAY_INFO info;
};

struct _STA_CMS_SET_DEVICE_NAME_STRU {
  reply_header_stru h;
  U8 mac_address[8];
  U8 device_name[32];
};

struct _CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU {
  reply_header_stru h;
  U8 mac_address[8];  // six address bytes and two unused
  U32 reserved[16];
};

// File data: `size` of the header counts the whole message, so the data is
// size - 29 bytes.
struct _STA_CMS_FS_DATA_STRU {
  reply_header_stru h;
  U32 serial;       // block number within the file, from 0
  U32 trans_id;
  U32 isLastBlock;  // non-zero on the file's last block
  U8 bRepAck;       // non-zero: the server wants an acknowledgement
  U8 data[1];
};

// Both stop messages.
struct _STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU {
  reply_header_stru h;
  U32 trans_id;
};
#pragma pack(pop)

static_assert(sizeof(_CMS_OVERLAY_INFO) == 121, "_CMS_OVERLAY_INFO");
static_assert(offsetof(_CMS_OVERLAY_INFO, DType) == 24, "DType");
static_assert(offsetof(_CMS_OVERLAY_INFO, OType) == 28, "OType");
static_assert(offsetof(_CMS_OVERLAY_INFO, speed) == 44, "speed");
static_assert(offsetof(_CMS_OVERLAY_INFO, playTimes) == 52, "playTimes");
static_assert(offsetof(_CMS_OVERLAY_INFO, datasize) == 116, "datasize");
static_assert(offsetof(_CMS_OVERLAY_INFO, data) == 120, "data");
static_assert(sizeof(_STA_CMS_SET_OVERLAY_INFO_STRU) == 145, "_STA_CMS_SET_OVERLAY_INFO_STRU");
static_assert(offsetof(_STA_CMS_SET_OVERLAY_INFO_STRU, info) == 24, "info");
static_assert(sizeof(_STA_CMS_SET_DEVICE_NAME_STRU) == 56, "_STA_CMS_SET_DEVICE_NAME_STRU");
static_assert(sizeof(_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU) == 88, "_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU");
static_assert(offsetof(_STA_CMS_FS_DATA_STRU, serial) == 16, "serial");
static_assert(offsetof(_STA_CMS_FS_DATA_STRU, trans_id) == 20, "trans_id");
static_assert(offsetof(_STA_CMS_FS_DATA_STRU, isLastBlock) == 24, "isLastBlock");
static_assert(offsetof(_STA_CMS_FS_DATA_STRU, bRepAck) == 28, "bRepAck");
static_assert(offsetof(_STA_CMS_FS_DATA_STRU, data) == 29, "data");
static_assert(sizeof(_STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU) == 20, "_STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU");

// Bytes of an overlay message before its text, and of a file-data message
// before its data.
constexpr size_t kOverlayFixedSize = offsetof(_STA_CMS_SET_OVERLAY_INFO_STRU, info) + offsetof(_CMS_OVERLAY_INFO, data);
constexpr size_t kFsDataFixedSize = offsetof(_STA_CMS_FS_DATA_STRU, data);
