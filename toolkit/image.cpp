// The image compositor: pictures loaded by the reader and drawn into the
// drawing buffer by the blend rule, at once or with a transition. Each step
// of a transition is drawn under the screen lock; the pauses between steps
// are taken outside it, so the screen loop and the other zones draw in
// between. A transition gives way when the front end goes to its menu or
// shows a message box (STATUS "gotoMenu", ShowMSG "YES").
#include "sp_image.h"

#include "sp_obj.h"
#include "sp_screen.h"
#include "compose.h"
#include "pk_private.h"
#include "sp_names.h"

#include "boxclock.h"
#include "namedvalues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void lock(void*) { sp_screen_lock(); }
void unlock(void*) { sp_screen_unlock(); }
void pause(void*) { boxclock::sleep_ms(3); }
bool stop_asked(void*) { return STATUS.is(FrontStatus::GotoMenu) || ShowMSG.is(nv::YesNo::YES); }

pk::compose_hooks screen_hooks() {
  pk::compose_hooks h;
  h.lock = lock;
  h.unlock = unlock;
  h.pause = pause;
  h.stop = stop_asked;
  return h;
}

uint8_t* load(const char* path, int w, int h, uint8_t alpha) { return pk::load_picture(path, w, h, alpha); }

bool outside_screen(int x, int y) {
  return x < 0 || x >= main_screen.width || y < 0 || y >= main_screen.height;
}

}  // namespace

int sp_draw_image_buff(const uint8_t* buffer, int x, int y, int w, int h, int transition) {
  // A saved copy of the screen holds the screen's own pixels; any other
  // buffer is a picture of the reader.
  const bool saved_copy = buffer != nullptr && sp_pixels_size(buffer) != 0;
  bool stopped = false;
  const int r = pk::draw_buffer(pk::screen_surface(), main_screen.color_mode, buffer, x, y, w, h, transition, saved_copy,
                                screen_hooks(), &stopped);
  if (stopped) PHOTO_PLAYING.set(nv::YesNo::NO);
  return r;
}

uint8_t* sp_load_image(const char* path, int w, int h) { return load(path, w, h, 255); }

uint8_t* sp_load_image_transparent(const char* path, int w, int h, int alpha) {
  return load(path, w, h, uint8_t(alpha));
}

int sp_draw_image(const char* path, int x, int y, int w, int h, int transition) {
  if (outside_screen(x, y)) return 0;
  std::printf("ADV Play PHOTO %s\n", path != nullptr ? path : "");
  const bool half = transition == 255;
  uint8_t* pic = load(path, w, h, half ? 128 : 255);
  if (pic == nullptr) return 0;
  const int t = half ? 0 : transition < 255 ? transition : transition - 255;
  sp_draw_image_buff(pic, x, y, w, h, t);
  std::free(pic);
  return 0;
}

int sp_draw_image_transparent(const char* path, int x, int y, int w, int h, int transition, int alpha) {
  if (outside_screen(x, y)) return 0;
  uint8_t* pic = load(path, w, h, alpha == 0 ? 128 : uint8_t(alpha));
  if (pic == nullptr) return 0;
  sp_draw_image_buff(pic, x, y, w, h, transition);
  std::free(pic);
  return 0;
}

int sp_update_BGcolor(int x, int y, int w, int h, uint32_t color) {
  if (main_screen.width <= 0 || main_screen.height <= 0) return -1;
  if (main_screen.color_mode != SP_COLOR_ARGB8888) return 0;
  sp_screen_guard guard;
  pk::blend_color(pk::screen_surface(), pk::rect::at(x, y, w, h), color);
  return 0;
}

int sp_update_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
  if (outside_screen(x, y)) return 0;
  uint8_t* pic = load(path, w, h, 255);
  if (pic == nullptr) return 0;
  if (main_screen.color_mode == SP_COLOR_ARGB8888) {
    sp_screen_guard guard;
    pk::blend_screen_picture(pk::screen_surface(), pic, size_t(w) * size_t(h), pk::rect::at(rx, ry, rw, rh), false);
  }
  std::free(pic);
  return 0;
}

int sp_draw_BGimage(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
  if (outside_screen(x, y)) return 0;
  uint8_t* pic = load(path, w, h, 255);
  if (pic == nullptr) return 0;
  {
    sp_screen_guard guard;
    const pk::surface s = pk::screen_surface();
    const size_t pixels = size_t(w) * size_t(h);
    if (main_screen.color_mode == SP_COLOR_ARGB8888) {
      // The zone's rectangle keeps what it shows.
      pk::blend_screen_picture(s, pic, pixels, pk::rect::at(rx, ry, rw, rh), true);
    } else if (main_screen.color_mode == SP_COLOR_RGB565) {
      // The whole screen, rectangle included, converted.
      pk::blend_screen_picture(s, pic, pixels, pk::rect{}, true);
    }
  }
  std::free(pic);
  return 0;
}

int sp_set_alpha(int x, int y, int w, int h, int value) {
  pk::fill_alpha_plane(main_screen.alpha_plane, main_screen.width, main_screen.height, x, y, w, h, value);
  return 0;
}
