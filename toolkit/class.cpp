// Making and releasing objects from their kind's class record.
#include "sp_class.h"

#include "sp_container.h"
#include "sp_obj.h"
#include "pk_private.h"

#include <cstdlib>

namespace {

// Runs the constructors from the first base down to `cls`.
void construct_from_base(const sp_class* cls, sp_obj* obj) {
  if (cls == nullptr) return;
  // The base goes first, so a kind can override what its base set: a page runs
  // container_construct, then page_construct.
  construct_from_base(cls->base, obj);
  if (cls->construct != nullptr) cls->construct(obj);
}

}  // namespace

// Sets only the fields named here, so the memory must already be zeroed.
void sp_obj_init(const sp_class* cls, sp_obj* obj, int x, int y, int w, int h) {
  obj->x = x;
  obj->y = y;
  obj->width = w;
  obj->height = h;
  obj->type = cls->type;
  obj->page = -1;
  obj->alpha = 255;
  sp_obj_set_default_border_color(obj);
  // The slots come from this class alone; one left null is not filled from the base. They are
  // copied before the constructors run, so a constructor may replace them.
  const sp_slots& s = cls->slots;
  obj->set_focus = s.set_focus;
  obj->unset_focus = s.unset_focus;
  obj->set_select = s.set_select;
  obj->unset_select = s.unset_select;
  obj->hide = s.hide;
  obj->show = s.show;
  obj->repaint = s.repaint;
  obj->get_status = s.get_status;
  obj->free = s.free;
  construct_from_base(cls, obj);
}

void sp_obj_attach(sp_container* parent, sp_obj* obj) {
  // Without a parent the object stays unattached, and sp_obj_create still returns it.
  if (parent == nullptr || obj == nullptr) return;
  if (parent->add_obj != nullptr) parent->add_obj(parent, obj);
  else sp_container_add_obj(parent, obj);
}

sp_obj* sp_obj_create(const sp_class* cls, sp_container* parent, int x, int y, int w, int h) {
  auto* obj = static_cast<sp_obj*>(std::calloc(1, cls->size));
  if (obj == nullptr) {
    pk::error_line(cls->no_memory);
    return nullptr;
  }
  sp_obj_init(cls, obj, x, y, w, h);
  sp_obj_attach(parent, obj);
  return obj;
}

int sp_obj_destroy(const sp_class* cls, sp_obj* obj) {
  if (obj == nullptr) return 0;
  // Goes from the kind to its base, the reverse of construction, and releases the object itself
  // last.
  for (const sp_class* c = cls; c != nullptr; c = c->base) {
    if (c->destruct != nullptr) c->destruct(obj);
  }
  return sp_obj_free(obj);
}
