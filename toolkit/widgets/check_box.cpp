// The check box.
#include "sp_check_box.h"

#include "sp_class.h"
#include "sp_draw.h"
#include "sp_obj.h"
#include "widget_parts.h"

namespace {

void check_construct(sp_obj* o) {
  auto* b = static_cast<sp_check_box*>(o);
  b->flags = SP_FLAG_KEEP_BG;
  b->font_size = 16;
  // Normal and focused colours start out equal, so focus changes nothing visible until a caller
  // sets them apart.
  b->fg_color = b->fg_color_focus = 0xFFAAAAAAu;
  b->bg_color = b->bg_color_focus = 0xFF000000u;
}

const sp_class sp_check_box_class = {
    SP_TYPE_CHECK_BOX,
    nullptr,
    sizeof(sp_check_box),
    check_construct,
    nullptr,
    {sp_slot<sp_check_box_set_focus>, sp_slot<sp_check_box_unset_focus>, nullptr, nullptr,
     sp_slot<sp_check_box_hide>, sp_slot<sp_check_box_show>, sp_slot<sp_check_box_repaint>, sp_obj_get_status,
     sp_obj_free},
    "Not enough memory space for check box!\n",
};

}  // namespace

sp_check_box* sp_check_box_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text) {
  auto* b = sp_obj_create_as<sp_check_box>(&sp_check_box_class, parent, x, y, w, h);
  if (b != nullptr) pk::copy_text(b->text, text);
  return b;
}

// Changes the state only; the focused colours appear at the next show or repaint.
int sp_check_box_set_focus(sp_check_box* box) {
  box->status |= SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(box)) page->focus = box;
  return 0;
}

int sp_check_box_unset_focus(sp_check_box* box) {
  box->status &= ~SP_STATUS_FOCUS;
  return 0;
}

int sp_check_box_show(sp_check_box* b) {
  b->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(b)) return 0;
  const bool focused = (b->status & SP_STATUS_FOCUS) != 0;
  const uint32_t fg = focused ? b->fg_color_focus : b->fg_color;
  const uint32_t bg = focused ? b->bg_color_focus : b->bg_color;
  // A colour of 0 stands for a see-through background. The screen underneath is saved before
  // anything is drawn, since a later copy would contain the box itself, and the saved flag
  // prevents a second backup.
  if ((b->flags & SP_FLAG_KEEP_BG) && (b->bg_color == 0 || b->bg_color_focus == 0) &&
      !(b->status & SP_STATUS_BG_SAVED))
    sp_obj_backup_bg(b);
  // The normal colour decides between a fill and the saved screen.
  if (b->bg_color != 0) pk::fill_rect(b, bg);
  else pk::draw_saved_bg(b);
  const long long x = b->x, y = b->y, w = b->width, h = b->height;
  // The tick square is as wide as the box is high. With x = 10 and height 24 the outline runs from
  // 12 to 29, the mark from 14 to 27, and the text starts at 38.
  spDrawRect(pk::sat(x + 2), pk::sat(y + 2), pk::sat(x + h - 5), pk::sat(y + h - 5), fg);
  if (b->checked != 0) spDrawBox(pk::sat(x + 4), pk::sat(y + 4), pk::sat(x + h - 7), pk::sat(y + h - 7), fg);
  // The text width subtracts the same h + 4 by which its start is shifted, so it ends at the box's
  // right edge.
  pk::draw_text(b->text, fg, bg, x + h + 4, y, w - 4 - h, h);
  sp_object_update(b);
  return 0;
}

int sp_check_box_hide(sp_check_box* box) {
  box->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_check_box_repaint(sp_check_box* box) {
  return (box->status & SP_STATUS_VISIBLE) ? sp_check_box_show(box) : sp_check_box_hide(box);
}
