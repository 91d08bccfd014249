// The image button.
#include "sp_image_button.h"

#include "sp_class.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "widget_parts.h"

namespace {

// Draws a button as one of four pictures, chosen by its focus and select bits. Creation stores the
// picture names, the focus and select setters change status bits without drawing, and the next
// show or repaint turns those bits into a picture. Showing deals with the background under the
// button first and draws the picture over it, which is why the constructor asks for the background
// to be kept.
void button_construct(sp_obj* o) { o->flags = SP_FLAG_KEEP_BG; }

const sp_class sp_image_button_class = {
    SP_TYPE_IMAGE_BUTTON,
    nullptr,
    sizeof(sp_image_button),
    button_construct,
    nullptr,
    {sp_slot<sp_image_button_set_focus>, sp_slot<sp_image_button_unset_focus>, sp_slot<sp_image_button_set_select>,
     sp_slot<sp_image_button_unset_select>, sp_slot<sp_image_button_hide>, sp_slot<sp_image_button_show>,
     sp_slot<sp_image_button_repaint>, sp_obj_get_status, sp_obj_free},
    "Not enough memory space for image button!\n",
};

const char* kWho = "sp_image_button";

}  // namespace

sp_image_button* sp_image_button_new(sp_container* parent, int x, int y, int w, int h, const char* normal,
                                     const char* focused) {
  auto* b = sp_obj_create_as<sp_image_button>(&sp_image_button_class, parent, x, y, w, h);
  if (b == nullptr) return nullptr;
  // The selected pictures start out the same as the unselected ones. The second copy of a name is
  // tried only when the first succeeded, and a failed copy does not undo the creation: the button
  // is still returned.
  if (pk::copy_path(b->image, normal, kWho)) pk::copy_path(b->image_select, normal, kWho);
  if (pk::copy_path(b->image_focus, focused, kWho)) pk::copy_path(b->image_select_focus, focused, kWho);
  return b;
}

int sp_image_button_set_image(sp_image_button* button, const char* normal, const char* focused) {
  // Both copies run before their results are combined, so a refused normal name does not keep the
  // focused one from being stored. -1 means at least one was refused.
  const bool a = pk::copy_path(button->image, normal, kWho);
  const bool b = pk::copy_path(button->image_focus, focused, kWho);
  return a && b ? 0 : -1;
}

int sp_image_button_set_focus(sp_image_button* button) {
  button->status |= SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(button)) page->focus = button;
  return 0;
}

int sp_image_button_unset_focus(sp_image_button* button) {
  button->status &= ~SP_STATUS_FOCUS;
  return 0;
}

int sp_image_button_set_select(sp_image_button* button) {
  button->status |= SP_STATUS_SELECT;
  return 0;
}

int sp_image_button_unset_select(sp_image_button* button) {
  button->status &= ~SP_STATUS_SELECT;
  return 0;
}

int sp_image_button_show(sp_image_button* b) {
  b->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(b)) return 0;
  // The background must be saved before the picture covers it. Once it is saved, later shows paint
  // it back first, so a new picture does not land on top of the previous one.
  if ((b->flags & SP_FLAG_KEEP_BG) && !(b->status & SP_STATUS_BG_SAVED)) sp_obj_backup_bg(b);
  else pk::draw_saved_bg(b);
  const bool focused = (b->status & SP_STATUS_FOCUS) != 0, selected = (b->status & SP_STATUS_SELECT) != 0;
  const char* picture =
      selected ? (focused ? b->image_select_focus : b->image_select) : (focused ? b->image_focus : b->image);
  if (picture[0] == '\0') return 0;
  sp_draw_image(picture, b->x, b->y, b->width, b->height, 0);
  sp_object_update(b);
  return 0;
}

int sp_image_button_hide(sp_image_button* button) {
  button->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_image_button_repaint(sp_image_button* button) {
  return (button->status & SP_STATUS_VISIBLE) ? sp_image_button_show(button) : sp_image_button_hide(button);
}

int sp_image_button_set_size(sp_image_button* button, int x, int y, int w, int h) {
  return sp_obj_set_size(button, x, y, w, h);
}
