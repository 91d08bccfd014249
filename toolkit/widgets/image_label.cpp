// The image label.
#include "sp_image_label.h"

#include "sp_class.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "widget_parts.h"

namespace {

// Shows one picture and can keep its drawn pixels, so that later shows need not go back to the
// picture's path. The path setter and the show method work together through the FG_SAVED bit: a
// changed path clears it, and a show with KEEP_FG set then draws from the path and takes a new
// backup. Hiding only clears the visible bit.
const sp_class sp_image_label_class = {
    SP_TYPE_IMAGE_LABEL,
    nullptr,
    sizeof(sp_image_label),
    nullptr,
    nullptr,
    {nullptr, nullptr, nullptr, nullptr, sp_slot<sp_image_label_hide>, sp_slot<sp_image_label_show>,
     sp_slot<sp_image_label_repaint>, sp_obj_get_status, sp_obj_free},
    "Not enough memory space for image label!\n",
};

}  // namespace

sp_image_label* sp_image_label_new(sp_container* parent, int x, int y, int w, int h, const char* path) {
  auto* l = sp_obj_create_as<sp_image_label>(&sp_image_label_class, parent, x, y, w, h);
  if (l != nullptr) sp_image_label_set_image(l, path);
  return l;
}

int sp_image_label_set_image(sp_image_label* label, const char* path) {
  // Setting the path already in use returns early, which leaves a saved foreground valid and
  // spares the next show a draw from the path.
  if (path != nullptr && pk::same_path(label->image, path)) return 0;
  if (!pk::copy_path(label->image, path, "sp_image_label_set_image")) return -1;
  // The saved pixels belong to the old picture. Without clearing this bit, the next show would
  // draw them instead of the new path.
  label->status &= ~SP_STATUS_FG_SAVED;
  return 0;
}

int sp_image_label_show(sp_image_label* l) {
  l->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(l) || l->image[0] == '\0') return 0;
  if ((l->flags & SP_FLAG_KEEP_FG) && !(l->status & SP_STATUS_FG_SAVED)) {
    sp_draw_image(l->image, l->x, l->y, l->width, l->height, 0);
    // The backup has to follow the draw, because it is the finished picture that later shows take
    // from fg_backup.
    sp_obj_backup_fg(l);
  } else if (l->fg_backup != nullptr && (l->status & SP_STATUS_FG_SAVED)) {
    sp_draw_image_buff(l->fg_backup, l->x, l->y, l->width, l->height, 0);
  } else {
    sp_draw_image(l->image, l->x, l->y, l->width, l->height, 0);
  }
  sp_object_update(l);
  return 0;
}

int sp_image_label_hide(sp_image_label* label) {
  label->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_image_label_repaint(sp_image_label* label) {
  return (label->status & SP_STATUS_VISIBLE) ? sp_image_label_show(label) : sp_image_label_hide(label);
}
