// The compositor's loader: a picture decoded at the size it is drawn at.
#include "compose.h"

#include "sp_bitmap.h"

#include <cstdio>
#include <cstdlib>

namespace pk {

uint8_t* load_picture(const char* path, int w, int h, uint8_t alpha) {
  const char* shown = path != nullptr ? path : "";
  RMBitmapFile file;
  RMBitmapOptions options{alpha, w, h};
  if (path == nullptr || w < 1 || h < 1 || RMOpenBitmapFile(path, &file, &options) != RM_BITMAP_OK) {
    std::printf("RMOpenBitmapFile %s FAIL on sp_load_image\n", shown);
    return nullptr;
  }
  // Always 4 bytes a pixel: the reader's pixels, whatever the screen holds.
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
  if (buffer == nullptr) {
    std::printf("RMOpenBitmapFile %s BUF NULL on sp_load_image\n", shown);
    RMCloseBitmapFile(&file);
    return nullptr;
  }
  const RMstatus st = RMBitmapToRaw(buffer, &file);
  RMCloseBitmapFile(&file);
  if (st != RM_BITMAP_OK) {
    std::printf("RMOpenBitmapFile %s FAIL on sp_load_image\n", shown);
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace pk
