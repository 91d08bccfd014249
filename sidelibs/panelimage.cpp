// panelimage: the framebuffer image library.
#include "panelimage.h"

#include "compose.h"
#include "surface.h"

#include "boxclock.h"
#include "fbdev.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Maps the framebuffer into the exported record main_screen, then draws pictures and clears areas
// through it. s_init_fb has to succeed first, because it fills in the size, pixel depth, colour
// mode and base address that the later calls read. A draw by path goes from the loader through
// s_draw_image_buff to the compositor, and the loaded pixels are freed afterwards. The clears
// write to the surface directly.
s_screen main_screen;
int fb_handle = -1;

namespace {

fbdev::Handle g_dev;

// Built afresh from main_screen on each call, so it follows the latest start-up. The stride is
// derived, not read from the device: 1280 pixels of 4 bytes give 5120; a record still at zero
// gives 0.
pk::surface framebuffer() {
  const s_screen& s = main_screen;
  const size_t stride = s.width > 0 && s.bytes_per_pixel > 0 ? size_t(s.width) * size_t(s.bytes_per_pixel) : 0;
  return pk::surface::make(s.fb_base, s.width, s.height, stride, s.bytes_per_pixel);
}

void pause(void*) { boxclock::sleep_ms(3); }

}  // namespace

int s_init_fb() {
  const std::string path = fbdev::default_path();
  fbdev::Handle h;
  if (fbdev::open(path, &h) != 0) {
    std::fprintf(stderr, "Can not open %s\n", path.c_str());
    return -1;
  }
  fb_fix_screeninfo fix;
  fb_var_screeninfo var;
  // Both reads come before g_dev or main_screen is touched, so a failure closes only the new
  // handle.
  if (fbdev::get_fixed(h, &fix) != 0) {
    std::fprintf(stderr, "Error reading fb fixed information.\n");
    fbdev::close(&h);
    return -2;
  }
  if (fbdev::get_variable(h, &var) != 0) {
    std::fprintf(stderr, "Error reading fb variable information.\n");
    fbdev::close(&h);
    return -3;
  }
  // A second start-up lets go of the first device.
  fbdev::close(&g_dev);
  // g_dev takes over the descriptor, which is why h is not closed on this path.
  g_dev = h;
  fb_handle = g_dev.fd;
  s_screen& s = main_screen;
  s.width = s.phys_width = int32_t(var.xres);
  s.height = s.phys_height = int32_t(var.yres);
  s.bytes_per_pixel = int32_t(var.bits_per_pixel / 8);
  if (var.red.offset == 11 && var.red.length == 5) {
    s.color_mode = pk::COLOR_MODE_RGB565;
  } else if (var.red.offset == 16 && var.red.length == 8) {
    s.color_mode = pk::COLOR_MODE_ARGB8888;
  } else {
    std::fprintf(stderr, "Warning: Color mode is using the default value: ARGB8888\n");
    s.color_mode = pk::COLOR_MODE_ARGB8888;
  }
  const size_t page = fbdev::page_size();
  const size_t display = size_t(var.xres) * size_t(var.yres) * size_t(s.bytes_per_pixel);
  // The extra page leaves room for a start address inside a page: with 4096-byte pages, 4096 bytes
  // of pixels and an offset of 512, the pixels end at 4608 of the 8192 mapped.
  auto* map = static_cast<uint8_t*>(fbdev::map(g_dev, page + display));
  if (map == nullptr) {
    std::puts("error mapping fb");
    std::fflush(stdout);
    std::exit(1);
  }
  const size_t misalign = size_t(fix.smem_start % page);
  s.fb_base = map + misalign;
  if (misalign != 0)
    std::fprintf(stderr, "Fix alignment 0x%08lx -> %p.\n", fix.smem_start, static_cast<void*>(s.fb_base));
  s.fb = s.fb_base;
  if (s.fb == nullptr) std::fprintf(stderr, "Can not allocate main_screen.fb\n");
  return 0;
}

int s_close_fb() {
  // Only the device this library opened; the mapping lives on.
  fbdev::close(&g_dev);
  fb_handle = -1;
  return 0;
}

uint8_t* s_load_image(const char* path, int w, int h, int) { return pk::load_picture(path, w, h, 255); }

int s_draw_image_buff(const uint8_t* buffer, int x, int y, int w, int h, int transition) {
  if (buffer == nullptr) return -1;
  std::printf("Draw image:w-%d, h-%d,x-%d,y-%d\n", w, h, x, y);
  pk::compose_hooks hooks;
  hooks.pause = pause;
  return pk::draw_buffer(framebuffer(), main_screen.color_mode, buffer, x, y, w, h, transition, false, hooks);
}

int s_draw_image(const char* path, int x, int y, int w, int h, int transition) {
  // Only the corner is tested, before the file is read: on a screen 40 wide, x 39 goes on and x 40
  // stops here.
  if (x < 0 || x >= main_screen.width || y < 0 || y >= main_screen.height) return 0;
  uint8_t* pic = s_load_image(path, w, h);
  if (pic == nullptr) return 0;
  // The draw's result is dropped, so callers get 0 whether or not anything appeared.
  s_draw_image_buff(pic, x, y, w, h, transition);
  std::free(pic);
  return 0;
}

int sp_draw_image_FullScreen(const char* path, int transition, ...) {
  uint8_t* pic = s_load_image(path, main_screen.width, main_screen.height);
  if (pic == nullptr) return 0;
  s_draw_image_buff(pic, 0, 0, main_screen.width, main_screen.height, transition);
  std::free(pic);
  return 0;
}

int sp_draw_image_CleanZone(int x, int y, int w, int h) {
  framebuffer().fill(pk::rect::at(x, y, w, h), 0);
  return 0;
}

int sp_draw_image_CleanScreen() {
  framebuffer().clear();
  return 0;
}

int sp_set_alpha(int x, int y, int w, int h, int value) {
  pk::fill_alpha_plane(main_screen.alpha_plane, main_screen.width, main_screen.height, x, y, w, h, value);
  return 0;
}
