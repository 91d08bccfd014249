// What the widgets share.
#include "widget_parts.h"

#include "sp_container.h"
#include "sp_draw.h"
#include "sp_image.h"
#include "sp_text.h"
#include "pk_private.h"

#include <cstdio>
#include <cstring>

namespace pk {

// Gives the widgets bounded text and path copies, drawing calls clipped to valid numbers, and the
// exchange of key handlers with a page. Text areas are filled to their full 128 units, so no old
// text is left behind the end. Drawing sums are made in wide integers and narrowed by sat just
// before the call. A widget calls take_key for each key when it gains the focus and give_keys_back
// when it loses it, passing the same table to both.
void copy_text(uint16_t* area, const uint16_t* src) {
  int n = 0;
  if (src != nullptr) {
    for (; n + 1 < kTextUnits && src[n] != 0; ++n) area[n] = src[n];
  }
  std::memset(area + n, 0, size_t(kTextUnits - n) * sizeof(uint16_t));
}

// A result equal to `max` means no 0 unit was found in that range.
int text_length(const uint16_t* text, int max) {
  int n = 0;
  if (text == nullptr) return 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

bool same_text(const uint16_t* a, const uint16_t* b) {
  for (int k = 0; k < kTextUnits; ++k) {
    if (a[k] != b[k]) return false;
    if (a[k] == 0) return true;
  }
  return true;
}

bool copy_path(char* area, const char* path, const char* who) {
  if (path == nullptr) {
    std::memset(area, 0, SP_PATH_LEN);
    return true;
  }
  const size_t n = strnlen(path, SP_PATH_LEN);
  // Refused before the area is touched. Otherwise the clearing supplies the end, so `path` must
  // not point into `area`.
  if (n >= SP_PATH_LEN) {
    std::printf("%s: a picture path of %zu characters or more is refused\n", who, SP_PATH_LEN);
    return false;
  }
  std::memset(area, 0, SP_PATH_LEN);
  std::memcpy(area, path, n);
  return true;
}

// A null path matches nothing, not even an empty area.
bool same_path(const char* area, const char* path) {
  return path != nullptr && strnlen(path, SP_PATH_LEN) < SP_PATH_LEN && std::strcmp(area, path) == 0;
}

// The first test keeps an object without a page off screen even if the current page is negative
// too.
bool on_screen(const sp_obj* obj) { return obj->page >= 0 && obj->page == main_screen.current_page; }

void fill_rect(const sp_obj* obj, uint32_t color) {
  const long long x = obj->x, y = obj->y;
  // The corners are inclusive: x 10 and width 100 end at 109.
  spDrawBox(sat(x), sat(y), sat(x + obj->width - 1), sat(y + obj->height - 1), color);
}

void draw_saved_bg(const sp_obj* obj) {
  if (obj->bg_backup != nullptr && (obj->status & SP_STATUS_BG_SAVED))
    sp_draw_image_buff(obj->bg_backup, obj->x, obj->y, obj->width, obj->height, 0);
}

void draw_text(const uint16_t* text, uint32_t fg, uint32_t bg, long long x, long long y, long long w, long long h) {
  // A border can use up the whole box: width 10 less twice 5 leaves 0.
  if (w <= 0 || h <= 0) return;
  const int size = sp_font_size();
  spFontDrawing(text, fg, bg, sat(x), sat(y), sat(w), sat(h), size, size, 0, SP_TEXT_BOX);
}

void to_text(uint16_t* area, const char* chars) {
  int n = 0;
  // Going through uint8_t keeps a byte such as 0xE9 at 0x00E9 where char is signed.
  for (; n + 1 < kTextUnits && chars[n] != '\0'; ++n) area[n] = uint8_t(chars[n]);
  std::memset(area + n, 0, size_t(kTextUnits - n) * sizeof(uint16_t));
}

void take_key(key_backup& saved, sp_page* page, int code, sp_handler own) {
  if (page == nullptr || code < 0 || code >= SP_KEY_COUNT) return;
  if (page->key_handlers[code] != own) saved.keys[code] = page->key_handlers[code];
  sp_page_set_key_handler(page, code, own);
}

void give_keys_back(key_backup& saved, sp_page* page) {
  for (int code = 0; code < SP_KEY_COUNT; ++code) {
    if (saved.keys[code] == nullptr) continue;
    if (page != nullptr) page->key_handlers[code] = saved.keys[code];
    // Emptied even without a page, so a second call writes nothing.
    saved.keys[code] = nullptr;
  }
}

}  // namespace pk
