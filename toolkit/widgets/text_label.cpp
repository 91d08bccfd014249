// The text label.
#include "sp_text_label.h"

#include "sp_class.h"
#include "sp_draw.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "sp_screen.h"
#include "sp_text.h"
#include "pk_private.h"
#include "widget_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a 16-bit text with its colours and draws it wrapped inside the object's rectangle. The
// setters only store values, so a change is seen at the next show. Show marks the label visible,
// stops if its page is not on screen, then paints the background, the text and the screen update
// in that order. Repaint goes through show or hide depending on the visible bit. The default
// background is opaque black; a colour of 0 lets the saved background through instead.
void label_construct(sp_obj* o) {
  auto* l = static_cast<sp_text_label*>(o);
  l->fg_color = 0xFFAAAAAAu;
  l->bg_color = 0xFF000000u;
  l->font_size = 16;
  l->style = 4;
}

}  // namespace

// The four null slots are those for focus and selection, which a label does not take.
const sp_class sp_text_label_class = {
    SP_TYPE_TEXT_LABEL,
    nullptr,
    sizeof(sp_text_label),
    label_construct,
    nullptr,
    {nullptr, nullptr, nullptr, nullptr, sp_slot<sp_text_label_hide>, sp_slot<sp_text_label_show>,
     sp_slot<sp_text_label_repaint>, sp_obj_get_status, sp_obj_free},
    "Not enough memory space for text label!\n",
};

sp_text_label* sp_text_label_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text) {
  auto* l = sp_obj_create_as<sp_text_label>(&sp_text_label_class, parent, x, y, w, h);
  if (l != nullptr) sp_text_label_set_text(l, text);
  return l;
}

// A null label is accepted, and a null text empties the label.
int sp_text_label_set_text(sp_text_label* label, const uint16_t* text) {
  if (label == nullptr) return 0;
  pk::copy_text(label->text, text);
  return 0;
}

int sp_text_label_set_fg_color(sp_text_label* label, uint32_t color) {
  label->fg_color = color;
  return 0;
}

int sp_text_label_set_bg_color(sp_text_label* label, uint32_t color) {
  label->bg_color = color;
  return 0;
}

uint32_t sp_text_label_get_bg_color(sp_text_label* label) { return label->bg_color; }

int sp_text_label_set_font_size(sp_text_label* label, int size) {
  if (label != nullptr) label->font_size = size;
  return 0;
}

int sp_text_label_set_style(sp_text_label* label, int style) {
  label->style = style;
  return 0;
}

int sp_text_label_set_font(sp_text_label*, const char*) { return 0; }

int sp_text_label_set_size(sp_text_label* label, int x, int y, int w, int h) {
  return sp_obj_set_size(label, x, y, w, h);
}

int sp_text_label_draw_size(const sp_text_label*) { return sp_font_size(); }

int sp_text_label_show(sp_text_label* label) {
  label->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(label)) return 0;
  // Saved once, before the text is drawn, or the copy would contain the label's own text.
  if ((label->flags & SP_FLAG_KEEP_BG) && label->bg_color == 0 && !(label->status & SP_STATUS_BG_SAVED))
    sp_obj_backup_bg(label);
  // With a background of 0 and no saved copy, the text goes over whatever is on screen.
  if (label->bg_color != 0) pk::fill_rect(label, label->bg_color);
  else pk::draw_saved_bg(label);
  pk::draw_text(label->text, label->fg_color, label->bg_color, label->x, label->y, label->width, label->height);
  sp_object_update(label);
  return 0;
}

// Nothing is erased here.
int sp_text_label_hide(sp_text_label* label) {
  label->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_text_label_repaint(sp_text_label* label) {
  return (label->status & SP_STATUS_VISIBLE) ? sp_text_label_show(label) : sp_text_label_hide(label);
}
