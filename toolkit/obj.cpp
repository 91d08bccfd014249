// The common object record's operations.
#include "sp_obj.h"

#include "sp_screen.h"
#include "pk_private.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Sizes of the pixel buffers handed out, so that a saved copy is never
// written past its end when its object has grown since it was made.
struct PixelRegistry {
  std::mutex lock;
  std::unordered_map<const uint8_t*, size_t> sizes;
};

PixelRegistry& registry() {
  static auto* r = new PixelRegistry;
  return *r;
}

// Bytes of a width x height copy at the screen's depth; false when there is
// nothing to copy (no screen, an empty rectangle) or the size overflows.
bool copy_bytes(const sp_obj* obj, size_t* out) {
  const pk::surface sf = pk::screen_surface();
  if (!sf.drawable() || obj->width <= 0 || obj->height <= 0) return false;
  size_t n = 0;
  if (__builtin_mul_overflow(size_t(obj->width), size_t(obj->height), &n)) return false;
  if (__builtin_mul_overflow(n, size_t(sf.bpp), &n)) return false;
  *out = n;
  return true;
}

// Copies the object's rectangle of the drawing buffer into `buf` (rows of
// width pixels); the parts outside the screen are left as they are.
void copy_from_screen(const sp_obj* obj, uint8_t* buf) {
  const pk::surface sf = pk::screen_surface();
  const pk::rect v = sf.visible(obj->x, obj->y, obj->width, obj->height);
  if (v.empty()) return;
  const size_t row = size_t(obj->width) * size_t(sf.bpp);
  sf.read(v, buf + size_t(v.y0 - obj->y) * row + size_t(v.x0 - obj->x) * size_t(sf.bpp), row);
}

// Makes sure *slot holds an owned buffer of at least `need` bytes.
bool ensure_buffer(uint8_t** slot, size_t need) {
  if (*slot != nullptr && sp_pixels_size(*slot) < need) {
    sp_pixels_free(*slot);
    *slot = nullptr;
  }
  if (*slot == nullptr) *slot = sp_pixels_alloc(need);
  return *slot != nullptr;
}

// Saves the object's rectangle into the copy in *slot and sets `saved` in
// its status; -2 (with `no_memory` on standard error) when memory runs out.
int save_copy(sp_obj* obj, uint8_t** slot, uint32_t saved, const char* no_memory) {
  size_t need;
  if (!copy_bytes(obj, &need)) return 0;
  if (!ensure_buffer(slot, need)) {
    std::fputs(no_memory, stderr);
    return -2;
  }
  copy_from_screen(obj, *slot);
  obj->status |= saved;
  return 0;
}

}  // namespace

uint8_t* sp_pixels_alloc(size_t bytes) {
  auto* p = static_cast<uint8_t*>(std::calloc(bytes != 0 ? bytes : 1, 1));
  if (p == nullptr) return nullptr;
  PixelRegistry& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  r.sizes[p] = bytes;
  return p;
}

void sp_pixels_free(uint8_t* buffer) {
  if (buffer == nullptr) return;
  {
    PixelRegistry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    r.sizes.erase(buffer);
  }
  std::free(buffer);
}

size_t sp_pixels_size(const uint8_t* buffer) {
  PixelRegistry& r = registry();
  std::lock_guard<std::mutex> l(r.lock);
  auto it = r.sizes.find(buffer);
  return it == r.sizes.end() ? 0 : it->second;
}

int sp_obj_noop(sp_obj*) { return 0; }

int sp_obj_hide(sp_obj* obj) {
  obj->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_obj_set_flag(sp_obj* obj, uint32_t bits) {
  obj->flags |= bits;
  return 0;
}

int sp_obj_unset_flag(sp_obj* obj, uint32_t bits) {
  obj->flags &= ~bits;
  return 0;
}

int sp_obj_get_status(sp_obj* obj) { return int(obj->status); }

int sp_obj_set_status(sp_obj* obj, uint32_t value) {
  obj->status = value;
  return int(value);
}

int sp_obj_set_alpha(sp_obj* obj, uint32_t value) {
  obj->alpha = value & 255;
  return 0;
}

int sp_obj_set_handler(sp_obj* obj, sp_handler handler, uintptr_t data) {
  obj->handler = handler;
  obj->handler_data = data;
  return 0;
}

int sp_obj_set_border_colors(sp_obj* obj, uint32_t normal, uint32_t focused) {
  return sp_obj_set_border_color(obj, SP_SIDE_TOP | SP_SIDE_BOTTOM | SP_SIDE_LEFT | SP_SIDE_RIGHT, normal, focused);
}

int sp_obj_set_default_border_color(sp_obj* obj) {
  return sp_obj_set_border_colors(obj, SP_BORDER_NORMAL, SP_BORDER_FOCUS);
}

int sp_obj_set_border_color(sp_obj* obj, uint32_t sides, uint32_t normal, uint32_t focused) {
  if (sides & SP_SIDE_TOP) {
    obj->border_top = normal;
    obj->border_top_focus = focused;
  }
  if (sides & SP_SIDE_BOTTOM) {
    obj->border_bottom = normal;
    obj->border_bottom_focus = focused;
  }
  if (sides & SP_SIDE_LEFT) {
    obj->border_left = normal;
    obj->border_left_focus = focused;
  }
  if (sides & SP_SIDE_RIGHT) {
    obj->border_right = normal;
    obj->border_right_focus = focused;
  }
  return 0;
}

int sp_obj_backup_fg(sp_obj* obj) {
  return save_copy(obj, &obj->fg_backup, SP_STATUS_FG_SAVED, "Can not allocate foreground backup image memory!\n");
}

int sp_obj_backup_bg(sp_obj* obj) {
  if (obj->status & SP_STATUS_BG_OUTSIDE) return 0;
  return save_copy(obj, &obj->bg_backup, SP_STATUS_BG_SAVED, "Can not allocate background backup image memory!\n");
}

void pk::drop_bg(sp_obj* obj) {
  if (obj->bg_backup != nullptr && !(obj->status & SP_STATUS_BG_OUTSIDE)) sp_pixels_free(obj->bg_backup);
  obj->bg_backup = nullptr;
  obj->status &= ~(SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE);
}

int sp_obj_set_bg_buffer(sp_obj* obj, uint8_t* buffer) {
  pk::drop_bg(obj);
  obj->bg_backup = buffer;
  obj->status |= SP_STATUS_BG_SAVED | SP_STATUS_BG_OUTSIDE;
  return 0;
}

int sp_obj_free(sp_obj* obj) {
  if (obj == nullptr) return 0;
  // A page must not keep pointing at a released object as its focus.
  pk::drop_focus_inside(obj);
  pk::drop_bg(obj);
  sp_pixels_free(obj->fg_backup);
  std::free(obj);
  return 0;
}

int sp_obj_set_size(sp_obj* obj, int x, int y, int w, int h) {
  bool resized = w != obj->width || h != obj->height;
  obj->x = x;
  obj->y = y;
  obj->width = w;
  obj->height = h;
  pk::drop_bg(obj);
  // What the object drew was drawn at its old size.
  if (resized && obj->fg_backup != nullptr) {
    sp_pixels_free(obj->fg_backup);
    obj->fg_backup = nullptr;
    obj->status &= ~SP_STATUS_FG_SAVED;
  }
  return 0;
}

int sp_object_update(sp_obj* obj) { return sp_screen_blit_rect(obj->x, obj->y, obj->width, obj->height); }

int sp_obj_repaint(sp_obj* obj) {
  std::printf("sp_obj_repaint\n");
  if (obj->status & SP_STATUS_VISIBLE) {
    if (obj->show != nullptr) obj->show(obj);
  } else if (obj->hide != nullptr) {
    obj->hide(obj);
  }
  return 0;
}
