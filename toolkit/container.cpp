// Pages and containers.
#include "sp_container.h"

#include "sp_class.h"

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

// Builds containers and pages, a page being a container whose class record names the container's
// as its base. Showing or repainting draws the container's own background and border first and
// then calls its children in list order, so what they draw lies on top. A page gets its index from
// main_screen's page table, and a container draws itself only when its page is the current one.
// Setting a colour or an image changes state only; the next show draws it.
void container_construct(sp_obj* o) {
  auto* c = static_cast<sp_container*>(o);
  c->bg_color = 0xFF000000u;
  c->add_obj = sp_container_add_obj;
}

// A container's children go with it.
void container_destruct(sp_obj* o) {
  auto* c = static_cast<sp_container*>(o);
  // Runs while the children are still linked to the container.
  pk::drop_focus_inside(c);
  sp_obj* child = c->children;
  // The list is emptied before the first release, so a child being released finds no half-freed
  // siblings through its parent.
  c->children = nullptr;
  c->child_count = 0;
  while (child != nullptr) {
    // Read before the release, after which the child may no longer exist.
    sp_obj* next = child->next;
    pk::release(child);
    child = next;
  }
}

void page_construct(sp_obj* o) { o->status = SP_STATUS_VISIBLE; }

}  // namespace

const sp_class sp_container_class = {
    SP_TYPE_CONTAINER,
    nullptr,
    sizeof(sp_container),
    container_construct,
    container_destruct,
    {sp_slot<sp_container_set_focus>, sp_slot<sp_container_unset_focus>, nullptr, nullptr,
     sp_slot<sp_container_hide>, sp_slot<sp_container_show>, sp_slot<sp_container_repaint>, sp_obj_get_status,
     sp_slot<sp_container_free>},
    "Not enough memory space for container!\n",
};

// The page has no destructor of its own, and its free slot, sp_container_free, starts at the
// container's record. A destructor added here would not run through that slot.
const sp_class sp_page_class = {
    SP_TYPE_PAGE,
    &sp_container_class,
    sizeof(sp_page),
    page_construct,
    nullptr,
    {sp_slot<sp_container_set_focus>, sp_obj_noop, nullptr, nullptr, sp_obj_noop, sp_slot<sp_container_show>,
     sp_slot<sp_container_repaint>, sp_obj_get_status, sp_slot<sp_container_free>},
    "Not enough memory space for page!\n",
};

int sp_page_new() {
  auto* page = static_cast<sp_page*>(std::calloc(1, sizeof(sp_page)));
  if (page == nullptr) {
    pk::error_line(sp_page_class.no_memory);
    return -1;
  }
  int index = sp_page_init(page);
  // A refused page is still the caller's: sp_page_init never frees it, as it also accepts memory
  // that did not come from the heap.
  if (index < 0) std::free(page);
  return index;
}

int sp_page_init(sp_page* page) {
  sp_screen& s = main_screen;
  if (s.page_count >= SP_MAX_PAGES) {
    pk::error_line("No room for another page!\n");
    return -1;
  }
  // Wipes whatever the page held, but only once there is room, so a refused page is left
  // unchanged.
  std::memset(static_cast<void*>(page), 0, sizeof *page);
  sp_obj_init(&sp_page_class, page, 0, 0, s.width, s.height);
  // Must follow sp_obj_init, which sets the page number to -1.
  page->page = s.page_count;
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
  const pk::surface drawing = pk::screen_surface();
  if (!drawing.drawable()) return 0;
  drawing.clear();
  if (main_screen.fb_base != main_screen.fb) pk::framebuffer_surface().clear();
  return 0;
}

sp_container* sp_container_new(sp_container* parent, int x, int y, int w, int h) {
  return sp_obj_create_as<sp_container>(&sp_container_class, parent, x, y, w, h);
}

int sp_container_free(sp_container* c) { return sp_obj_destroy(&sp_container_class, c); }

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
  // sp_container_show_self tests the colour first, so a colour left set would keep the image from
  // being drawn.
  c->bg_color = 0;
  return 0;
}

int sp_container_hide_self(sp_container* c) {
  c->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_container_hide(sp_container* c) { return sp_container_hide_self(c); }

int sp_container_show_self(sp_container* c) {
  c->status |= SP_STATUS_VISIBLE;
  // The visible bit is already set, so a container on another page is drawn when that page is
  // shown or repainted.
  if (c->page != main_screen.current_page) return 0;
  // Wide integers keep sums such as x + w - 1 from overflowing before pk::sat brings them into
  // range.
  const long long x = c->x, y = c->y, w = c->width, h = c->height, b = c->border_width;
  if (c->bg_color != 0) {
    spDrawBox(pk::sat(x), pk::sat(y), pk::sat(x + w - 1), pk::sat(y + h - 1), c->bg_color);
  } else if (c->bg_backup != nullptr && (c->status & SP_STATUS_BG_SAVED)) {
    sp_draw_image_buff(c->bg_backup, c->x, c->y, c->width, c->height, 0);
  } else if (c->bg_image[0] != '\0') {
    // The image lies inside the border: a width of 100 with a border of 2 leaves 96.
    sp_draw_image(c->bg_image, pk::sat(x + b), pk::sat(y + b), pk::sat(w - 2 * b), pk::sat(h - 2 * b), 0);
  }
  // Done after the background is drawn and before the border and children, so that they stay out
  // of the saved copy.
  if ((c->flags & SP_FLAG_KEEP_BG) && c->bg_color == 0 && !(c->status & SP_STATUS_BG_SAVED)) sp_obj_backup_bg(c);

  pk::draw_border(c, x, y, x + w - 1, y + h - 1);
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
  // A hidden container returns here, so its children are not repainted either.
  if (!(c->status & SP_STATUS_VISIBLE)) return sp_container_hide_self(c);
  sp_container_show_self(c);
  for (sp_obj* o = c->children; o != nullptr; o = o->next) {
    if (o->repaint != nullptr) o->repaint(o);
  }
  return 0;
}

