// Pictures: the JPEG and PNG reader (a local path, a box path or an http://
// address), the nearest-pixel scalers, the YUV to RGB converters and the
// SDK-style memory wrappers. panelkit and panelimage both export these under
// these names.
//
// Pixels the reader produces: 4 bytes each, blue, green, red, alpha in
// memory (a little-endian 0xAARRGGBB word), rows one after another.
#pragma once

#include "mrua.h"
#include "rmfile.h"

#include <cstddef>
#include <cstdint>

// Results of the reader.
enum : RMstatus {
  RM_BITMAP_OK = 6,
  RM_BITMAP_FAIL = 9,
  RM_BITMAP_NOT_OPEN = 2,  // RMCloseBitmapFile on a handle of neither kind
};

enum : int32_t { RM_BITMAP_JPEG = 1, RM_BITMAP_PNG = 2 };

// Limits: a target size over this many pixels a side is refused, and so is
// a picture whose header gives more than SP_BITMAP_MAX_SIDE a side.
constexpr int32_t SP_BITMAP_MAX_TARGET = 8192;
constexpr int32_t SP_BITMAP_MAX_SIDE = 16384;
// The most a decoder holds of a picture at once (a progressive JPEG, an
// interlaced PNG decoded to a size of its own).
constexpr size_t SP_BITMAP_MAX_HELD = size_t(256) << 20;

struct RMBitmapOptions {
  uint8_t alpha;          // the alpha byte of pixels of pictures without an alpha channel
  int32_t target_width;   // 0: no scaling
  int32_t target_height;
};

struct RMBitmapPng {
  void* read;             // libpng's reader
  void* info;             // and its info record
  int32_t width, height;  // from the header
  uint8_t alpha;
  int32_t target_width, target_height;
  uint8_t* palette_rgb;   // the palette's red, green, blue bytes (entries x 3), or null
  int32_t palette_entries;
  int32_t interlaced;
};

struct RMBitmapJpeg {
  void* decompressor;     // libjpeg's decompression record with its error handler
  uint8_t alpha;
  int32_t target_width, target_height;
  int32_t output_width, output_height;
  int32_t rows_read;
};

// The handle the open call fills and the decode and close calls use.
struct RMBitmapFile {
  int32_t kind;  // RM_BITMAP_JPEG or RM_BITMAP_PNG; 0 when nothing is open
  RMfile file;
  RMBitmapPng png;
  RMBitmapJpeg jpeg;
};

// Opens the picture (by the last four characters of its path: ".jpg",
// "jpeg" or ".png" in any case) and reads its header. 6 or 9; on 9 nothing
// stays open. Local paths are box paths.
RMstatus RMOpenBitmapFile(const char* path, RMBitmapFile* handle, const RMBitmapOptions* options);
// Decodes into `destination`: target width x target height x 4 bytes when
// scaling, else picture width x picture height x 4. 6 or 9.
RMstatus RMBitmapToRaw(uint8_t* destination, RMBitmapFile* handle);
// Ends the decoder and closes the file: RMCloseFile's result, or 2 for a
// handle of neither kind.
RMstatus RMCloseBitmapFile(RMBitmapFile* handle);
// A PNG's palette as 0xAARRGGBB words (alpha from the handle): 6; 9 for a
// JPEG or a PNG without a palette. `palette` holds 256 words.
RMstatus RMBitmapGetPalette(uint32_t* palette, RMBitmapFile* handle);

// Nearest-pixel scaling of a row of 32-bit pixels: destination pixel k is
// source pixel floor(k x source width / destination width).
void sp_scale_line(const uint32_t* source, uint32_t* destination, int source_width, int destination_width);
// Scales a picture of 16-bit pixels, two pixels handled as one 32-bit unit
// (widths are halved); strides in bytes.
void sp_scale_image(const uint8_t* source, int source_width, int source_height, int source_stride,
                    uint8_t* destination, int destination_width, int destination_height, int destination_stride);

// YUV to RGB (integer BT.601).
void yuv444_rgb888(uint8_t y, uint8_t u, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b);
uint16_t yuv444_rgb565(uint8_t y, uint8_t u, uint8_t v);
// Packed 4:2:2 (U, Y0, V, Y1 per pixel pair) to Y0, U, V, Y1, U, V.
void yuv422_yuv444(const uint8_t* source, uint8_t* destination, int width);
void yuv422_rgb888(const uint8_t* source, uint8_t* destination, int width, int height, int source_stride,
                   int destination_stride);
void yuv422_rgb565(const uint8_t* source, uint8_t* destination, int width, int height, int source_stride,
                   int destination_stride);

// The SDK's memory helpers.
void* RMMalloc(RMuint32 size);
void* RMCalloc(RMuint32 count, RMuint32 size);
void RMFree(void* pointer);
void* RMMemset(void* destination, RMuint8 value, RMuint32 size);
void* RMMemcpy(void* destination, const void* source, RMuint32 size);
