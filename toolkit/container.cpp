// Pages and containers.
#include "sp_container.h"

#include "sp_draw.h"
#include "sp_image.h"
#include "sp_obj.h"
#include "sp_screen.h"
#include "pk_private.h"

#include "boxtext.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a coordinate sum inside int.
int sat(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v); }

void base_init(sp_obj* o) {
  o->alpha = 255;
  o->border_width = 0;
  sp_obj_set_default_border_color(o);
  o->handler = nullptr;
  o->handler_data = 0;
  o->get_status = sp_obj_get_status;
}

void release(sp_obj* o) {
  if (o->free != nullptr) o->free(o);
  else sp_obj_free(o);
}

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

int sp_page_new() {
  auto* page = static_cast<sp_page*>(std::calloc(1, sizeof(sp_page)));
  if (page == nullptr) {
    pk::error_line("Not enough memory space for page!\n");
    return -1;
  }
  int index = sp_page_init(page);
  if (index < 0) std::free(page);
  return index;
}

int sp_page_init(sp_page* page) {
  sp_screen& s = main_screen;
  if (s.page_count >= SP_MAX_PAGES) {
    pk::error_line("No room for another page!\n");
    return -1;
  }
  std::memset(static_cast<void*>(page), 0, sizeof *page);
  page->x = page->y = 0;
  page->width = s.width;
  page->height = s.height;
  page->status = SP_STATUS_VISIBLE;
  page->type = SP_TYPE_PAGE;
  page->page = s.page_count;
  base_init(page);
  page->bg_color = 0xFF000000u;
  page->set_focus = sp_slot<sp_container_set_focus>;
  page->unset_focus = sp_obj_noop;
  page->hide = sp_obj_noop;
  page->show = sp_slot<sp_container_show>;
  page->repaint = sp_slot<sp_container_repaint>;
  page->free = sp_slot<sp_container_free>;
  page->add_obj = sp_container_add_obj;
  s.page_table[s.page_count] = page;
  return s.page_count++;
}

int sp_page_set_key_handler(sp_page* page, int code, sp_handler handler) {
  if (page == nullptr || code < 0 || code >= SP_KEY_COUNT) return -1;
  page->key_handlers[code] = handler;
  return 0;
}

int sp_page_set_default_key_handler(sp_page* page, sp_handler handler) {
  page->default_key_handler = handler;
  return 0;
}

int sp_page_clean() {
  if (!pk::can_draw()) return 0;
  std::memset(main_screen.fb, 0, pk::screen_bytes());
  if (main_screen.fb_base != nullptr && main_screen.fb_base != main_screen.fb)
    std::memset(main_screen.fb_base, 0, pk::screen_bytes());
  return 0;
}

sp_container* sp_container_new(sp_container* parent, int x, int y, int w, int h) {
  auto* c = static_cast<sp_container*>(std::calloc(1, sizeof(sp_container)));
  if (c == nullptr) {
    pk::error_line("Not enough memory space for container!\n");
    return nullptr;
  }
  c->x = x;
  c->y = y;
  c->width = w;
  c->height = h;
  c->type = SP_TYPE_CONTAINER;
  c->page = -1;
  base_init(c);
  c->bg_color = 0xFF000000u;
  c->set_focus = sp_slot<sp_container_set_focus>;
  c->unset_focus = sp_slot<sp_container_unset_focus>;
  c->hide = sp_slot<sp_container_hide>;
  c->show = sp_slot<sp_container_show>;
  c->repaint = sp_slot<sp_container_repaint>;
  c->free = sp_slot<sp_container_free>;
  c->add_obj = sp_container_add_obj;
  if (parent != nullptr) {
    if (parent->add_obj != nullptr) parent->add_obj(parent, c);
    else sp_container_add_obj(parent, c);
  }
  return c;
}

int sp_container_add_obj(sp_container* c, sp_obj* obj) {
  if (c == nullptr || obj == nullptr) return -1;
  obj->page = c->page;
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
  pk::drop_focus_inside(obj);
  obj->next = nullptr;
  release(obj);
  return 0;
}

int sp_container_free(sp_container* c) {
  if (c == nullptr) return 0;
  pk::drop_focus_inside(c);
  sp_obj* o = c->children;
  c->children = nullptr;
  c->child_count = 0;
  while (o != nullptr) {
    sp_obj* next = o->next;
    release(o);
    o = next;
  }
  return sp_obj_free(c);
}

int sp_container_set_border(sp_container* c, int width) {
  c->border_width = width;
  return 0;
}

int sp_container_set_bg_color(sp_container* c, uint32_t color) {
  c->bg_color = color;
  c->bg_image[0] = '\0';
  pk::drop_bg(c);
  return 0;
}

int sp_container_set_bg_image(sp_container* c, const char* path) {
  if (path == nullptr) {
    c->bg_image[0] = '\0';
    return 0;
  }
  pk::drop_bg(c);
  boxtext::copy_text(c->bg_image, path);
  c->bg_color = 0;
  return 0;
}

int sp_container_hide_self(sp_container* c) {
  c->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_container_hide(sp_container* c) { return sp_container_hide_self(c); }

int sp_container_set_focus(sp_container* c) {
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->set_focus != nullptr) o->set_focus(o);
  }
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

int sp_container_show_self(sp_container* c) {
  c->status |= SP_STATUS_VISIBLE;
  if (c->page != main_screen.current_page) return 0;
  const long long x = c->x, y = c->y, w = c->width, h = c->height, b = c->border_width;
  if (c->bg_color != 0) {
    spDrawBox(sat(x), sat(y), sat(x + w - 1), sat(y + h - 1), c->bg_color);
  } else if (c->bg_backup != nullptr && (c->status & SP_STATUS_BG_SAVED)) {
    sp_draw_image_buff(c->bg_backup, c->x, c->y, c->width, c->height, 0);
  } else if (c->bg_image[0] != '\0') {
    sp_draw_image(c->bg_image, sat(x + b), sat(y + b), sat(w - 2 * b), sat(h - 2 * b), 0);
  }
  if ((c->flags & SP_FLAG_KEEP_BG) && c->bg_color == 0 && !(c->status & SP_STATUS_BG_SAVED)) sp_obj_backup_bg(c);

  bool focused = (c->status & SP_STATUS_FOCUS) != 0;
  uint32_t top = focused ? c->border_top_focus : c->border_top;
  uint32_t bottom = focused ? c->border_top_focus : c->border_bottom;
  uint32_t left = focused ? c->border_top_focus : c->border_left;
  uint32_t right = focused ? c->border_top_focus : c->border_right;
  for (long long i = 0; i < b; ++i) {
    int l = sat(x + i), r = sat(x + w - 1 - i), t = sat(y + i), bo = sat(y + h - 1 - i);
    if (top != 0) spDrawLine(l, t, r, t, top);
    if (bottom != 0) spDrawLine(l, bo, r, bo, bottom);
    if (left != 0) spDrawLine(l, t, l, bo, left);
    if (right != 0) spDrawLine(r, t, r, bo, right);
  }
  sp_object_update(c);
  return 0;
}

int sp_container_show(sp_container* c) {
  sp_container_show_self(c);
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->show != nullptr) o->show(o);
  }
  return 0;
}

int sp_container_repaint(sp_container* c) {
  if (!(c->status & SP_STATUS_VISIBLE)) return sp_container_hide_self(c);
  sp_container_show_self(c);
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->repaint != nullptr) o->repaint(o);
  }
  return 0;
}

int sp_container_scan(sp_container* c, sp_handler fn, uintptr_t data) {
  if (c == nullptr || fn == nullptr) return 0;
  return scan(c, fn, data);
}
