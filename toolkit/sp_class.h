// Object kinds: every page, container and widget is made from the class
// record of its kind by one create function, so that each kind gets the
// same zeroed record, the same common defaults and the same link into its
// parent, and gives only what is its own. Inside panelkit only; callers
// make objects with the kinds' sp_<kind>_new constructors.
#pragma once

#include "sp_types.h"

#include <cstddef>

// The nine operation slots in sp_obj's order (null: the kind has no such
// operation).
struct sp_slots {
  sp_op set_focus;
  sp_op unset_focus;
  sp_op set_select;
  sp_op unset_select;
  sp_op hide;
  sp_op show;
  sp_op repaint;
  sp_op get_status;
  sp_op free;
};

struct sp_class {
  int32_t type;                // type id of the kind's objects (negative: a container kind)
  const sp_class* base;        // the kind this one builds on, or nullptr
  size_t size;                 // bytes of the kind's record, sp_obj first
  void (*construct)(sp_obj*);  // the kind's own creation values, set after its base's; may be null
  void (*destruct)(sp_obj*);   // releases what the kind holds besides the record, before its base's; may be null
  sp_slots slots;              // the kind's operation slots, all nine as the kind gives them
  const char* no_memory;       // the text of the "Error: [%d] %s\n" line when memory runs out
};

// The record's common defaults for a kind, on a zeroed record: the
// geometry, the kind's type id, page -1, alpha 255, the default border
// colours (white, focused yellow), no border width, flags and status 0, no
// handler, the kind's slots; then the constructors from the first base to
// the kind itself.
void sp_obj_init(const sp_class* cls, sp_obj* obj, int x, int y, int w, int h);

// Links an object into `parent` through the parent's add_obj (or
// sp_container_add_obj when it has none), so that it takes the parent's
// page. Nothing without a parent.
void sp_obj_attach(sp_container* parent, sp_obj* obj);

// A new object of the kind: a zeroed record of the kind's size made by
// sp_obj_init, then linked into `parent` (through its add_obj, taking its
// page) when one is given. nullptr, with the kind's line, when memory runs
// out.
sp_obj* sp_obj_create(const sp_class* cls, sp_container* parent, int x, int y, int w, int h);

template <class T>
T* sp_obj_create_as(const sp_class* cls, sp_container* parent, int x, int y, int w, int h) {
  return static_cast<T*>(sp_obj_create(cls, parent, x, y, w, h));
}

// Releases an object of the kind: the destructors from the kind down to
// its first base, then the common part (sp_obj_free). 0.
int sp_obj_destroy(const sp_class* cls, sp_obj* obj);

// The container kinds that other kinds build on.
extern const sp_class sp_container_class;
extern const sp_class sp_page_class;
