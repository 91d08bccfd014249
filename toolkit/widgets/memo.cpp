// The memo.
#include "sp_memo.h"

#include "sp_class.h"
#include "sp_obj.h"
#include "sp_text.h"
#include "widget_parts.h"

#include "boxroot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The message-box pictures, the first readable one used.
const char* const kPictures[] = {"/kyx/images/MSGbgimage.png", "/mnt/firmware/images/MSGbgimage.png"};

// Sets only what must differ from the record's initial state. The text pointer is not touched
// here, yet sp_memo_set_text frees it, so it must already be null or heap memory when the first
// text is set.
void memo_construct(sp_obj* o) {
  auto* m = static_cast<sp_memo*>(o);
  m->flags = SP_FLAG_KEEP_BG;
  m->fg_color = 0xFFAAAAAAu;
  m->bg_color = 0xFF000000u;
  m->font_size = 16;
}

// The memo owns its text copy and releases it here. Clearing the pointer makes a second call
// harmless, since freeing null does nothing.
void memo_destruct(sp_obj* o) {
  auto* m = static_cast<sp_memo*>(o);
  std::free(m->text);
  m->text = nullptr;
}

// The free slot holds sp_memo_free, which hands this same class to sp_obj_destroy, the class that
// carries memo_destruct for the owned text.
const sp_class sp_memo_class = {
    SP_TYPE_MEMO,
    nullptr,
    sizeof(sp_memo),
    memo_construct,
    memo_destruct,
    {sp_slot<sp_memo_set_focus>, sp_slot<sp_memo_unset_focus>, nullptr, nullptr, sp_slot<sp_memo_hide>,
     sp_slot<sp_memo_show>, sp_slot<sp_memo_repaint>, sp_obj_get_status, sp_slot<sp_memo_free>},
    "Not enough memory space for memo!\n",
};

// A copy of a text up to its 0 unit, at most 127 units, ended by a 0 unit.
uint16_t* copy_of(const uint16_t* text) {
  // The zeroed extra unit from calloc is the terminator, so only the n text units are copied. A
  // text of 200 units gives n = 127 and a block of 128 units.
  const int n = pk::text_length(text, pk::kTextUnits - 1);
  auto* copy = static_cast<uint16_t*>(std::calloc(size_t(n) + 1, sizeof(uint16_t)));
  if (copy != nullptr) std::memcpy(copy, text, size_t(n) * sizeof(uint16_t));
  return copy;
}

}  // namespace

sp_memo* sp_memo_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text) {
  auto* m = sp_obj_create_as<sp_memo>(&sp_memo_class, parent, x, y, w, h);
  // The result is ignored: when the text cannot be copied the caller still gets a memo, just
  // without text.
  if (m != nullptr) sp_memo_set_text(m, text);
  return m;
}

// Sets up a record the caller provides. The base part is initialised before the memo is attached
// and before the text is stored; -1 reports a failed text copy, with the memo already attached.
int sp_memo_init(sp_container* parent, sp_memo* memo, int x, int y, int w, int h, const uint16_t* text) {
  sp_obj_init(&sp_memo_class, memo, x, y, w, h);
  sp_obj_attach(parent, memo);
  return sp_memo_set_text(memo, text);
}

int sp_memo_set_text(sp_memo* memo, const uint16_t* text) {
  // The old text is released before the new one is read, so the argument must not be the memo's
  // own text pointer. A null argument just empties the memo and counts as success.
  std::free(memo->text);
  memo->text = nullptr;
  if (text == nullptr) return 0;
  memo->text = copy_of(text);
  return memo->text != nullptr ? 0 : -1;
}

int sp_memo_set_fg_color(sp_memo* memo, uint32_t color) {
  memo->fg_color = color;
  return 0;
}

int sp_memo_set_bg_color(sp_memo* memo, uint32_t color) {
  memo->bg_color = color;
  return 0;
}

int sp_memo_set_font_size(sp_memo* memo, int size) {
  if (memo != nullptr) memo->font_size = size;
  return 0;
}

int sp_memo_set_font(sp_memo*, const char*) { return 0; }

int sp_memo_set_border(sp_memo* memo, int width) {
  memo->border_width = width;
  return 0;
}

int sp_memo_set_border_color(sp_memo* memo, uint32_t normal, uint32_t focused) {
  return sp_obj_set_border_colors(memo, normal, focused);
}

int sp_memo_set_size(sp_memo* memo, int x, int y, int w, int h) { return sp_obj_set_size(memo, x, y, w, h); }

int sp_memo_set_focus(sp_memo* memo) {
  memo->status |= SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(memo)) page->focus = memo;
  return 0;
}

int sp_memo_unset_focus(sp_memo* memo) {
  memo->status &= ~SP_STATUS_FOCUS;
  return 0;
}

int sp_memo_show(sp_memo* m) {
  m->status |= SP_STATUS_VISIBLE;
  // The sums are done in 64 bits so that large positions and sizes cannot overflow; pk::sat brings
  // them back to the narrower type for drawing. The border's corners are inclusive: x = 10 with w
  // = 100 ends at 109.
  const long long x = m->x, y = m->y, w = m->width, h = m->height, bw = m->border_width;
  pk::draw_border(m, x, y, x + w - 1, y + h - 1);
  if (m->text != nullptr && m->text[0] != 0) {
    // The drawing call gets a temporary copy, so the stored text is not passed to it. If the copy
    // fails, the text is skipped but the border and the update still happen.
    uint16_t* copy = copy_of(m->text);
    const char* picture = nullptr;
    for (const char* p : kPictures) {
      // The translated path serves only the readability test; the name handed to the drawing call
      // is the untranslated one.
      if (access(box::path(p).c_str(), R_OK) == 0) {
        picture = p;
        break;
      }
    }
    if (picture == nullptr) {
      std::puts("spMemo:laod MSGbgimage error ");
    } else if (copy != nullptr && w - 2 * bw > 0 && h - 2 * bw > 0) {
      const int size = sp_font_size();
      spFontBoxDrawing(copy, m->fg_color, picture, pk::sat(x + bw), pk::sat(y + bw), pk::sat(w - 2 * bw),
                       pk::sat(h - 2 * bw), size, size);
    }
    std::free(copy);
  }
  sp_object_update(m);
  return 0;
}

int sp_memo_hide(sp_memo* memo) {
  memo->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_memo_repaint(sp_memo* memo) {
  return (memo->status & SP_STATUS_VISIBLE) ? sp_memo_show(memo) : sp_memo_hide(memo);
}

int sp_memo_free(sp_memo* memo) { return sp_obj_destroy(&sp_memo_class, memo); }
