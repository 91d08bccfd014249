// The image compositor's calls. Picture decoding and compositing come with
// the compositor itself; until then these draw nothing and say so once.
#include "sp_image.h"

#include <cstdio>
#include <cstring>

namespace {

void not_yet(const char* what) {
  static bool said = false;
  if (!said) {
    said = true;
    std::printf("%s: no image compositor yet, nothing drawn\n", what);
  }
}

}  // namespace

int sp_draw_image_buff(const uint8_t*, int, int, int, int, int) {
  not_yet("sp_draw_image_buff");
  return -1;
}

uint8_t* sp_load_image(const char* path, int, int) {
  std::printf("RMOpenBitmapFile %s FAIL on sp_load_image\n", path != nullptr ? path : "");
  return nullptr;
}

uint8_t* sp_load_image_transparent(const char* path, int, int, int) {
  std::printf("RMOpenBitmapFile %s FAIL on sp_load_image\n", path != nullptr ? path : "");
  return nullptr;
}

int sp_draw_image(const char*, int, int, int, int, int) {
  not_yet("sp_draw_image");
  return 0;
}

int sp_draw_image_transparent(const char*, int, int, int, int, int, int) {
  not_yet("sp_draw_image_transparent");
  return 0;
}

int sp_update_BGcolor(int, int, int, int, uint32_t) {
  not_yet("sp_update_BGcolor");
  return -1;
}

int sp_update_BGimage(const char*, int, int, int, int, int, int, int, int) {
  not_yet("sp_update_BGimage");
  return 0;
}

int sp_draw_BGimage(const char*, int, int, int, int, int, int, int, int) {
  not_yet("sp_draw_BGimage");
  return 0;
}

int sp_set_alpha(int x, int y, int w, int h, int value) {
  // The alpha plane: width / 2 bytes a row, one byte for two pixels.
  sp_screen& s = main_screen;
  if (s.alpha_plane == nullptr || s.width <= 0 || s.height <= 0) return 0;
  const int row = s.width / 2;
  int b0 = x / 2, bytes = w / 2;
  if (b0 < 0) {
    bytes += b0;
    b0 = 0;
  }
  if (bytes > row - b0) bytes = row - b0;
  if (bytes <= 0) return 0;
  for (int r = y; r < y + h && r < s.height; ++r) {
    if (r < 0) continue;
    std::memset(s.alpha_plane + size_t(r) * size_t(row) + size_t(b0), value, size_t(bytes));
  }
  return 0;
}
