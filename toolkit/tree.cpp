// The object tree and the focus: linking children into containers and
// taking them out, the walk over a page, and which object holds a page's
// focus.
#include "sp_container.h"
#include "sp_obj.h"
#include "sp_screen.h"
#include "pk_private.h"

namespace {

// Visits children before their container and adds up the results. The container itself is visited
// only when that sum is 0: with children returning 0 and 1, the scan returns 1 and skips the
// container. A negative type marks a container, which is what permits the downcast.
int scan(sp_container* c, sp_handler fn, uintptr_t data) {
  auto visit = [&](sp_obj* o) {
    sp_event rec{};
    rec.obj = o;
    rec.data = data;
    return fn(&rec);
  };
  if (c->children == nullptr) return visit(c);
  int sum = 0;
  for (sp_obj* o = c->children; o != nullptr;) {
    sp_obj* next = o->next;  // the function may act on the object
    sum += o->type < 0 ? scan(static_cast<sp_container*>(o), fn, data) : visit(o);
    o = next;
  }
  return sum != 0 ? sum : visit(c);
}

}  // namespace

namespace pk {

sp_page* page_of(const sp_obj* obj) {
  // An object's page is an index into the screen's table, so it is checked against both the live
  // count and the table's capacity before use.
  if (obj == nullptr || obj->page < 0 || obj->page >= main_screen.page_count || obj->page >= SP_MAX_PAGES)
    return nullptr;
  return main_screen.page_table[obj->page];
}

void drop_focus_inside(sp_obj* obj) {
  sp_page* page = page_of(obj);
  if (page == nullptr || page->focus == nullptr) return;
  // Climbs from the focused object through its parents, so focus on a deeply nested descendant is
  // dropped too.
  for (sp_obj* o = page->focus; o != nullptr; o = o->parent) {
    if (o == obj) {
      page->focus = nullptr;
      return;
    }
  }
}

void release(sp_obj* obj) {
  if (obj->free != nullptr) obj->free(obj);
  else sp_obj_free(obj);
}

}  // namespace pk

int sp_container_add_obj(sp_container* c, sp_obj* obj) {
  if (c == nullptr || obj == nullptr) return -1;
  obj->page = c->page;
  // Children are pushed at the head, so walks meet the newest first.
  obj->next = c->children;
  c->children = obj;
  c->child_count++;
  obj->parent = c;
  return 0;
}

int sp_container_del_obj(sp_container* c, sp_obj* obj) {
  if (c == nullptr || obj == nullptr || c->children == nullptr) return -1;
  sp_obj** link = &c->children;
  while (*link != nullptr && *link != obj) link = &(*link)->next;
  if (*link == nullptr) return -1;
  *link = obj->next;
  c->child_count--;
  // This needs the parent links of the subtree, so it must run before the object is released;
  // otherwise the page would keep a focus pointer into freed memory.
  pk::drop_focus_inside(obj);
  obj->next = nullptr;
  pk::release(obj);
  return 0;
}

int sp_container_scan(sp_container* c, sp_handler fn, uintptr_t data) {
  if (c == nullptr || fn == nullptr) return 0;
  return scan(c, fn, data);
}

int sp_obj_set_focus(sp_obj* obj) { return obj->set_focus != nullptr ? obj->set_focus(obj) : 0; }

int sp_obj_unset_focus(sp_obj* obj) { return obj->unset_focus != nullptr ? obj->unset_focus(obj) : 0; }

int sp_container_set_focus(sp_container* c) {
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->set_focus != nullptr) o->set_focus(o);
  }
  // Set after the loop because a child's own handler may have made that child the page's focus;
  // the container has the last word.
  if (sp_page* page = pk::page_of(c)) page->focus = c;
  c->status |= SP_STATUS_FOCUS;
  return 0;
}

int sp_container_unset_focus(sp_container* c) {
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->unset_focus != nullptr) o->unset_focus(o);
  }
  c->status &= ~SP_STATUS_FOCUS;
  return 0;
}
