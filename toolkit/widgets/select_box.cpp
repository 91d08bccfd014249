// The select box.
#include "sp_select_box.h"

#include "sp_class.h"
#include "sp_font.h"
#include "sp_obj.h"
#include "widget_parts.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Lets the user step through a ring of text items with the Left and Right keys, showing the
// current one between two arrows. Taking the focus routes the page's two keys here and losing it
// hands them back, through one backup shared by the select boxes. A key press moves the current
// item, copies its text into the box, repaints and then calls onchange. Items are numbered in the
// order they were added, and the lookups by position or text rely on that ring and its count.
constexpr int kLeftKey = 21;
constexpr int kRightKey = 22;

// The page's Left and Right handlers while a select box holds them.
pk::key_backup backup_keys;

void box_construct(sp_obj* o) {
  auto* b = static_cast<sp_select_box*>(o);
  b->flags = SP_FLAG_KEEP_BG;
  b->font_size = 16;
  b->fg_color = b->fg_color_focus = 0xFFAAAAAAu;
  b->bg_color = b->bg_color_focus = 0xFF000000u;
}

// A box goes with its items.
void box_destruct(sp_obj* o) { sp_select_box_free_items(static_cast<sp_select_box*>(o)); }

// Declared ahead because the class table below names box_free, while box_free itself needs the
// table.
int box_free(sp_obj* o);

const sp_class sp_select_box_class = {
    SP_TYPE_SELECT_BOX,
    nullptr,
    sizeof(sp_select_box),
    box_construct,
    box_destruct,
    {sp_slot<sp_select_box_set_focus>, sp_slot<sp_select_box_unset_focus>, nullptr, nullptr,
     sp_slot<sp_select_box_hide>, sp_slot<sp_select_box_show>, sp_slot<sp_select_box_repaint>, sp_obj_get_status,
     box_free},
    "Not enough memory space for select box!\n",
};

int box_free(sp_obj* o) { return sp_obj_destroy(&sp_select_box_class, o); }

bool is_box(const sp_obj* o) { return o != nullptr && o->type == SP_TYPE_SELECT_BOX; }

// The box of a key event, when it has items to step through.
sp_select_box* steppable(const sp_event* ev) {
  // With fewer than two items there is nowhere to step, so the key is swallowed without a repaint
  // or an onchange call.
  if (ev == nullptr || !is_box(ev->obj)) return nullptr;
  auto* b = static_cast<sp_select_box*>(ev->obj);
  return b->item_count >= 2 && b->current != nullptr ? b : nullptr;
}

// The box holds its own copy of the current text besides the pointer; changing the current item
// through here keeps the two in step.
void make_current(sp_select_box* b, sp_select_item* item) {
  b->current = item;
  pk::copy_text(b->text, item->text);
}

int step(sp_event* ev, bool forward) {
  sp_select_box* b = steppable(ev);
  if (b == nullptr) return 0;
  // The ring makes stepping wrap: with three items, Right on index 2 goes to index 0 and Left on
  // index 0 goes to index 2.
  make_current(b, forward ? b->current->next : b->current->prev);
  sp_select_box_repaint(b);
  // Called last, so the handler finds the new item already current and the repaint already done.
  if (b->onchange != nullptr) b->onchange(b, b->current->index);
  return 0;
}

// The size the arrows are measured at: the first size from the box's height
// down whose "<" fits in the height; the height when none does.
int arrow_size(int height) {
  // Sizes are tried downwards because a glyph can be taller than its nominal size. For a height of
  // 20, if size 20 measures 23 high and size 18 is the first to measure 20 or less, the result is
  // 18.
  for (int s = height; s >= 1; --s) {
    int w = 0, h = 0;
    if (sp_get_char_size('<', s, &w, &h) == 0 && h <= height) return s;
  }
  return height;
}

void char_size(int code, int size, int* w, int* h) {
  // A failed measurement counts as an arrow of no size, so the layout sums still work with defined
  // values.
  if (sp_get_char_size(code, size, w, h) != 0) *w = *h = 0;
}

}  // namespace

sp_select_box* sp_select_box_new(sp_container* parent, int x, int y, int w, int h) {
  return sp_obj_create_as<sp_select_box>(&sp_select_box_class, parent, x, y, w, h);
}

int sp_select_box_add_item(sp_select_box* box, const uint16_t* text) {
  auto* item = static_cast<sp_select_item*>(std::calloc(1, sizeof(sp_select_item)));
  if (item == nullptr) {
    std::fputs("Fail to allocate new item!\n", stderr);
    return -1;
  }
  pk::copy_text(item->text, text);
  // The index is the count before the increment, so indices run from 0 without gaps. This comes
  // after the allocation check, so a failed allocation leaves the list as it was.
  item->index = box->item_count++;
  if (box->head == nullptr) {
    // A lone item is its own neighbour on both sides, which keeps the ring closed from the start.
    // It also becomes the current item.
    item->prev = item->next = item;
    box->head = box->tail = item;
    make_current(box, item);
  } else {
    // Links the item between the tail and the head. The old tail's next must be set before the
    // tail moves on: adding C to A and B gives B-C and C-A, and then C is the tail.
    item->prev = box->tail;
    item->next = box->head;
    box->tail->next = item;
    box->head->prev = item;
    box->tail = item;
  }
  return 0;
}

int sp_select_box_add_items(sp_select_box* box, const uint16_t* text, int index) {
  if (index < 0) return -1;
  // An index past the end does not leave a gap: the text is appended. With two items, index 5
  // creates the item with index 2.
  if (box->item_count <= index) {
    sp_select_box_add_item(box, text);
    return 0;
  }
  sp_select_item* item = box->head;
  for (int k = 0; k < index; ++k) item = item->next;
  pk::copy_text(item->text, text);
  return 0;
}

int sp_select_box_free_items(sp_select_box* box) {
  if (box->item_count < 1) return 0;
  sp_select_item* item = box->head;
  // The count ends this loop, since the links lead round the ring and not to null. The next
  // pointer is read before its item is freed.
  for (int k = 0; k < box->item_count && item != nullptr; ++k) {
    sp_select_item* next = item->next;
    std::free(item);
    item = next;
  }
  box->item_count = 0;
  box->head = box->tail = box->current = nullptr;
  return 0;
}

int sp_select_box_get_pos(sp_select_box* box) {
  if (!is_box(box) || box->item_count == 0 || box->current == nullptr) return -1;
  return box->current->index;
}

int sp_select_box_set_pos(sp_select_box* box, int index) {
  if (!is_box(box) || box->item_count < 2 || index < 0 || index >= box->item_count) return -1;
  // Indices rise along next, so at most one of the two loops moves. Going from 1 to 3 takes two
  // steps forward and the second loop does not run. The range check above guarantees that the
  // target exists. Neither a repaint nor onchange follows.
  sp_select_item* item = box->current;
  while (item->index < index) item = item->next;
  while (item->index > index) item = item->prev;
  make_current(box, item);
  return 0;
}

int sp_select_box_set_text(sp_select_box* box, const uint16_t* text) {
  if (!is_box(box) || box->item_count < 2 || text == nullptr) return -1;
  sp_select_item* item = box->head;
  for (int k = 0; k < box->item_count; ++k, item = item->next) {
    // The first match from the head wins, so of two items with equal texts only the earlier can be
    // selected this way.
    if (pk::same_text(item->text, text)) {
      make_current(box, item);
      return 0;
    }
  }
  return -1;
}

int sp_select_box_set_fg_color(sp_select_box* box, uint32_t normal, uint32_t focused) {
  box->fg_color = normal;
  box->fg_color_focus = focused;
  return 0;
}

int sp_select_box_set_bg_color(sp_select_box* box, uint32_t normal, uint32_t focused) {
  box->bg_color = normal;
  box->bg_color_focus = focused;
  return 0;
}

int sp_select_box_set_font_size(sp_select_box* box, int size) {
  box->font_size = size;
  return 0;
}

int sp_select_box_set_font(sp_select_box*, const char*) { return 0; }

int sp_select_box_set_focus(sp_select_box* box) {
  sp_page* page = pk::page_of(box);
  // The focus bit is set before the page check, so a box without a page still gets its focused
  // colours, but takes no keys.
  box->status |= SP_STATUS_FOCUS;
  if (page == nullptr) return 0;
  pk::take_key(backup_keys, page, kLeftKey, sp_select_box_key_left);
  pk::take_key(backup_keys, page, kRightKey, sp_select_box_key_right);
  page->focus = box;
  return 0;
}

int sp_select_box_unset_focus(sp_select_box* box) {
  box->status &= ~SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(box)) pk::give_keys_back(backup_keys, page);
  return 0;
}

int sp_select_box_key_left(sp_event* ev) { return step(ev, false); }
int sp_select_box_key_right(sp_event* ev) { return step(ev, true); }

int sp_select_box_show(sp_select_box* b) {
  b->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(b) || b->height < 1) return 0;
  const bool focused = (b->status & SP_STATUS_FOCUS) != 0;
  const uint32_t fg = focused ? b->fg_color_focus : b->fg_color;
  const uint32_t bg = focused ? b->bg_color_focus : b->bg_color;
  // A colour of 0 means no fill. The background is needed as soon as either state has such a
  // colour, because the focus may change later. The fill comes before the backup, and swapping
  // them would change what gets saved.
  if ((b->flags & SP_FLAG_KEEP_BG) && (b->bg_color == 0 || b->bg_color_focus == 0) &&
      !(b->status & SP_STATUS_BG_SAVED)) {
    pk::fill_rect(b, 0xFF000000u);
    sp_obj_backup_bg(b);
  }
  if (bg != 0) pk::fill_rect(b, bg);
  else pk::draw_saved_bg(b);

  const int s = arrow_size(b->height);
  int w1 = 0, h1 = 0, w2 = 0, ha = 0;
  char_size('<', s, &w1, &h1);
  char_size('>', s, &w2, &ha);
  const long long x = b->x, y = b->y, w = b->width, h = b->height, bw = b->border_width;
  // The frame lies between the arrows. With x = 0, w = 200 and arrows 10 wide, it runs from 10 to
  // 189, both included.
  pk::draw_border(b, x + w1, y, x + w - 1 - w2, y + h - 1);
  uint16_t arrow[2] = {'<', 0};
  pk::draw_text(arrow, fg, bg, x, y, w1 + 4, ha);
  arrow[0] = '>';
  // Each arrow box is 4 pixels wider than its glyph, and this one is placed to end at the right
  // edge: 200 - 4 - 10 = 186, plus 14, gives 200.
  pk::draw_text(arrow, fg, bg, x + w - 4 - w2, y, w2 + 4, ha);
  // The text sits 4 pixels inside the border on each side. In the same example with a border of 2,
  // it starts at 2 + 4 + 10 = 16 and is 200 - 8 - 4 - 20 = 168 wide, covering 16 to 183.
  if (b->item_count > 0 && b->current != nullptr)
    pk::draw_text(b->current->text, fg, bg, x + bw + 4 + w1, y + bw, w - 8 - 2 * bw - w1 - w2, h - 2 * bw);
  sp_object_update(b);
  return 0;
}

int sp_select_box_hide(sp_select_box* box) {
  box->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_select_box_repaint(sp_select_box* box) {
  return (box->status & SP_STATUS_VISIBLE) ? sp_select_box_show(box) : sp_select_box_hide(box);
}
