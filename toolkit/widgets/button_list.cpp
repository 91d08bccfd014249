// The button list.
#include "sp_button_list.h"

#include "sp_class.h"
#include "sp_container.h"
#include "sp_obj.h"
#include "widget_parts.h"

#include <cstdlib>

namespace {

constexpr int kUpKey = 19;
constexpr int kDownKey = 20;
constexpr int kOkKey = 23;

// The page's Up, Down and OK handlers while a button list holds them.
pk::key_backup backup_keys;

void list_construct(sp_obj* o) { static_cast<sp_button_list*>(o)->bg_color = 0; }

// Releases just the two arrays; the buttons were created with the list as their parent and are not
// freed here. With the count at 0, valid() rejects every index afterwards, so nothing reads the
// null arrays.
void list_destruct(sp_obj* o) {
  auto* l = static_cast<sp_button_list*>(o);
  std::free(l->buttons);
  std::free(l->values);
  l->buttons = nullptr;
  l->values = nullptr;
  l->button_count = 0;
}

const sp_class sp_button_list_class = {
    SP_TYPE_BUTTON_LIST,
    &sp_container_class,
    sizeof(sp_button_list),
    list_construct,
    list_destruct,
    {sp_slot<sp_button_list_set_focus>, nullptr, nullptr, nullptr, sp_slot<sp_button_list_hide>,
     sp_slot<sp_button_list_show>, sp_slot<sp_button_list_repaint>, sp_obj_get_status,
     sp_slot<sp_button_list_free>},
    "Not enough memory space for button list!\n",
};

// Guards the index-taking calls below. An empty list has a count of 0, so even index 0 is refused.
bool valid(const sp_button_list* l, int index) { return index >= 0 && index < l->button_count; }

// The type test has to come before the cast, since the key handlers receive a plain event. A null
// result makes them return -1 without touching anything.
sp_button_list* list_of(const sp_event* ev) {
  if (ev == nullptr || ev->obj == nullptr || ev->obj->type != SP_TYPE_BUTTON_LIST) return nullptr;
  return static_cast<sp_button_list*>(ev->obj);
}

// Puts every entry where the list's rectangle puts it.
void lay_out(sp_button_list* l) {
  const long long n = l->button_count, g = l->gap;
  if (n < 1) return;
  // Each entry takes its button height plus 6, with the gap between neighbours. For height 200, 4
  // entries and gap 2 this is (200 - 24 - 6) / 4 = 42, so the tops lie 2 + 6 + 42 = 50 apart. The
  // division drops any remainder, which stays unused at the bottom.
  const long long bh = ((long long)l->height - 6 * n - (n - 1) * g) / n;
  // Clearing the lowest bit rounds the width down to an even number, so 95 becomes 94.
  const long long bw = ((long long)l->width - 2 * SP_BUTTON_LIST_PAD) & ~1LL;
  for (long long i = 0; i < n; ++i) {
    const long long bx = (long long)l->x + SP_BUTTON_LIST_PAD;
    // The arithmetic is done in 64 bits and narrowed through pk::sat only when handed to the
    // button, so large coordinates do not overflow on the way.
    const long long by = (long long)l->y + SP_BUTTON_LIST_PAD + i * (g + 6 + bh);
    sp_text_button_set_size(l->buttons[i], pk::sat(bx), pk::sat(by), pk::sat(bw), pk::sat(bh));
  }
}

int call(sp_button_list_handler h, sp_button_list* l, int index) { return h != nullptr ? h(l, index) : 0; }

// The first visible entry from `from` on in steps of `dir`; -1 or
// button_count when there is none.
int next_visible(const sp_button_list* l, int from, int dir) {
  int i = from;
  while (valid(l, i) && !(l->buttons[i]->status & SP_STATUS_VISIBLE)) i += dir;
  // A start that is already out of range ends here as well: stepping down from the last of 5
  // entries gives 5, stepping up from the first gives -1.
  return valid(l, i) ? i : (dir > 0 ? l->button_count : -1);
}

// Shared by Up and Down. A handler is told about the key even when the focus cannot move, and it
// can recognise that case by the index: -1 at the top or button_count at the bottom. A caller can
// use this to bring in another page of entries.
int move(sp_event* ev, int dir) {
  sp_button_list* l = list_of(ev);
  if (l == nullptr) return -1;
  sp_button_list_handler report = dir > 0 ? l->down_handler : l->up_handler;
  const int target = next_visible(l, l->focus_index + dir, dir);
  if (!valid(l, target)) {
    call(report, l, target);
    return 0;
  }
  sp_button_list_move_to_target(l, target);
  // Both handlers run after the move, so they see the new focus_index; the focus handler comes
  // before the one for the direction.
  call(l->focus_handler, l, target);
  call(report, l, target);
  return 0;
}

}  // namespace

sp_button_list* sp_button_list_new(sp_container* parent, int x, int y, int w, int h, int n, int gap) {
  // Created without a parent and attached only once all buttons exist, so a failure on the way can
  // free the list before it is linked into the parent.
  auto* l = sp_obj_create_as<sp_button_list>(&sp_button_list_class, nullptr, x, y, w, h);
  if (l == nullptr) return nullptr;
  l->gap = gap;
  // For n below 1 no arrays are allocated and the count ends as 0, which gives a valid empty list.
  if (n >= 1) {
    l->buttons = static_cast<sp_text_button**>(std::calloc(size_t(n), sizeof(sp_text_button*)));
    l->values = static_cast<uint32_t*>(std::calloc(size_t(n), sizeof(uint32_t)));
    if (l->buttons == nullptr || l->values == nullptr) {
      pk::error_line("Not enough memory space for buttonlist!\n");
      sp_button_list_free(l);
      return nullptr;
    }
  }
  for (int i = 0; i < n; ++i) {
    sp_text_button* b = sp_text_button_new(l, 0, 0, 0, 0, nullptr);
    if (b == nullptr) {
      // Only the first i entries have been filled, so the count is cut to them before the list is
      // freed.
      l->button_count = i;
      sp_button_list_free(l);
      return nullptr;
    }
    l->buttons[i] = b;
    sp_text_button_set_fg_color(b, 0xFFFFFFFFu, 0xFFFFFFFFu);
    sp_text_button_set_bg_color(b, 0, 0xFFFF8800u);
  }
  l->button_count = n >= 1 ? n : 0;
  lay_out(l);
  sp_obj_attach(parent, l);
  // The buttons were made while the list was still unattached, so the page it has now is passed on
  // to each of them.
  for (int i = 0; i < l->button_count; ++i) l->buttons[i]->page = l->page;
  return l;
}

int sp_button_list_set_text(sp_button_list* list, int index, const uint16_t* text) {
  if (!valid(list, index)) return -1;
  sp_text_button* b = list->buttons[index];
  sp_text_button_set_text(b, text);
  // Text decides visibility: an empty string hides the entry, anything else shows it. The Up and
  // Down keys pass over entries whose visible flag is clear, so unused slots at the end of a list
  // can be blanked this way.
  return b->text[0] != 0 ? sp_text_button_show(b) : sp_text_button_hide(b);
}

int sp_button_list_set_value(sp_button_list* list, int index, uint32_t value) {
  if (!valid(list, index)) return -1;
  list->values[index] = value;
  return 0;
}

int sp_button_list_set_focus_handler(sp_button_list* list, sp_button_list_handler handler) {
  list->focus_handler = handler;
  return 0;
}

int sp_button_list_set_select_handler(sp_button_list* list, sp_button_list_handler handler) {
  list->select_handler = handler;
  return 0;
}

int sp_button_list_set_up_handler(sp_button_list* list, sp_button_list_handler handler) {
  list->up_handler = handler;
  return 0;
}

int sp_button_list_set_down_handler(sp_button_list* list, sp_button_list_handler handler) {
  list->down_handler = handler;
  return 0;
}

int sp_button_list_set_item_fg_color(sp_button_list* list, uint32_t normal, uint32_t focused) {
  for (int i = 0; i < list->button_count; ++i) sp_text_button_set_fg_color(list->buttons[i], normal, focused);
  return 0;
}

int sp_button_list_set_item_bg_color(sp_button_list* list, uint32_t normal, uint32_t focused) {
  for (int i = 0; i < list->button_count; ++i) sp_text_button_set_bg_color(list->buttons[i], normal, focused);
  return 0;
}

int sp_button_list_set_item_border_color(sp_button_list* list, uint32_t normal, uint32_t focused) {
  for (int i = 0; i < list->button_count; ++i) sp_text_button_set_border_color(list->buttons[i], normal, focused);
  return 0;
}

int sp_button_list_set_item_border(sp_button_list* list, int width) {
  for (int i = 0; i < list->button_count; ++i) sp_text_button_set_border(list->buttons[i], width);
  return 0;
}

// The second string is unnamed and has no effect; only the first reaches the buttons.
int sp_button_list_set_item_font(sp_button_list* list, const char* font, const char*) {
  for (int i = 0; i < list->button_count; ++i) sp_text_button_set_font(list->buttons[i], font);
  return 0;
}

int sp_button_list_set_size(sp_button_list* list, int x, int y, int w, int h) {
  sp_obj_set_size(list, x, y, w, h);
  // The layout reads the rectangle stored in the list, so the new size has to be in place first.
  lay_out(list);
  return 0;
}

int sp_button_list_set_item_focus(sp_button_list* list, int index) { return sp_button_list_move_to_target(list, index); }

// Moves the focus without calling any of the list's handlers; move() does that itself. Only the
// range of the index is checked here, while skipping hidden entries is left to next_visible().
int sp_button_list_move_to_target(sp_button_list* list, int index) {
  if (!valid(list, index)) return -1;
  sp_text_button* to = list->buttons[index];
  sp_text_button* from = valid(list, list->focus_index) ? list->buttons[list->focus_index] : nullptr;
  // The old entry loses its focus before the new one gains it. In the reverse order, moving to the
  // entry that already has the focus would leave it unfocused.
  if (from != nullptr && from->unset_focus != nullptr) from->unset_focus(from);
  if (to->set_focus != nullptr) to->set_focus(to);
  // The entries are redrawn only while the list is visible; on a hidden list just the focus state
  // changes, and a later show paints it.
  if (list->status & SP_STATUS_VISIBLE) {
    if (from != nullptr) sp_text_button_show(from);
    sp_text_button_show(to);
  }
  list->focus_index = index;
  // The list, not the button, must be the page's focus, so this comes after the button's own focus
  // handler.
  if (sp_page* page = pk::page_of(list)) page->focus = list;
  return 0;
}

int sp_button_list_set_focus(sp_button_list* list) {
  list->status |= SP_STATUS_FOCUS;
  sp_page* page = pk::page_of(list);
  if (page == nullptr) {
    pk::error_line("A button list without a page takes no keys!\n");
    return -1;
  }
  // Up, Down and OK now lead to this list. The previous handlers go into the shared backup, from
  // which sp_button_list_unset_focus() restores them.
  pk::take_key(backup_keys, page, kUpKey, sp_button_list_event_move_up);
  pk::take_key(backup_keys, page, kDownKey, sp_button_list_event_move_down);
  pk::take_key(backup_keys, page, kOkKey, sp_button_list_event_press_ok);
  // An out-of-range focus index, as in an empty list, is tolerated: the list still takes the keys
  // and the page's focus, with no button highlighted.
  if (valid(list, list->focus_index)) sp_text_button_set_focus(list->buttons[list->focus_index]);
  page->focus = list;
  return 0;
}

int sp_button_list_unset_focus(sp_button_list* list) {
  list->status &= ~SP_STATUS_FOCUS;
  if (valid(list, list->focus_index)) sp_text_button_unset_focus(list->buttons[list->focus_index]);
  if (sp_page* page = pk::page_of(list)) {
    page->focus = nullptr;
    pk::give_keys_back(backup_keys, page);
  }
  return 0;
}

int sp_button_list_event_move_up(sp_event* ev) { return move(ev, -1); }
int sp_button_list_event_move_down(sp_event* ev) { return move(ev, +1); }

int sp_button_list_event_press_ok(sp_event* ev) {
  sp_button_list* l = list_of(ev);
  if (l == nullptr) return -1;
  call(l->select_handler, l, l->focus_index);
  return 0;
}

int sp_button_list_show(sp_button_list* list) {
  list->status |= SP_STATUS_VISIBLE;
  return sp_container_repaint(list);
}

// Only clears the flag; nothing is erased from the screen.
int sp_button_list_hide(sp_button_list* list) {
  list->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_button_list_repaint(sp_button_list* list) {
  return (list->status & SP_STATUS_VISIBLE) ? sp_button_list_show(list) : sp_button_list_hide(list);
}

int sp_button_list_free(sp_button_list* list) { return sp_obj_destroy(&sp_button_list_class, list); }
