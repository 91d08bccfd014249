// The text field.
#include "sp_text_field.h"

#include "sp_class.h"
#include "sp_obj.h"
#include "sp_timer.h"
#include "widget_parts.h"

#include <algorithm>
#include <cstring>

namespace {

// The characters each key cycles through (null: the key enters nothing).
struct key_chars {
  const char* normal;
  const char* shifted;
};

// The keys a field takes, with their characters for digits and letters
// (normal, shifted) and for digits only. The last of ".:/_ " is a space.
struct key_row {
  // Indexes key2ascii_map without a check in set_focus, so it must stay below SP_KEY_COUNT.
  int code;
  const char* normal;
  const char* shifted;
  const char* digit;
};
// Repeated taps walk a string from its first character and wrap at its end. Key 3 in a letters
// field gives 2, a, b, c, A, B, C and then 2 again; with shift on it gives 2, A, B, C.
constexpr key_row kKeyRows[] = {
    {1, "0", "0", "0"},
    {2, "1", "1", "1"},
    {3, "2abcABC", "2ABC", "2"},
    {4, "3defDEF", "3DEF", "3"},
    {5, "4ghiGHI", "4GHI", "4"},
    {6, "5jklJKL", "5JKL", "5"},
    {7, "6mnoMNO", "6MNO", "6"},
    {8, "7pqrsPQRS", "7PQRS", "7"},
    {9, "8tuvTUV", "8TUV", "8"},
    {10, "9wxyzWXYZ", "9WXYZ", "9"},
    {35, ".:/_ ", ".:/_ ", "."},
};
constexpr int kDeleteKey = 32;
constexpr int kShiftKey = 34;
constexpr int kMultiTapUs = 1000000;

// Module state, shared by every field; only the focused one uses it.
key_chars key2ascii_map[SP_KEY_COUNT];
// The page's handlers displaced by the focused field. A null entry means there is nothing to write
// back for that key.
pk::key_backup backup_keys;
// The key whose character can still change; 0 means none, so the next tap appends.
int current_key = 0;
int current_pos = 0;
int current_key_shift = 0;
// The running multi-tap timer, or -1 when there is none.
int current_timeoutid = -1;

// The background defaults are opaque black, not 0, so a new field fills its box and saves no
// background until a colour of 0 is set. The limit of 256 is still capped by effective_limit.
void field_construct(sp_obj* o) {
  auto* f = static_cast<sp_text_field*>(o);
  f->flags = SP_FLAG_KEEP_BG;
  f->mask_char = '*';
  f->limit = 256;
  f->font_size = 16;
  f->style = 3;
  f->fg_color = f->fg_color_focus = f->fg_scolor = f->fg_scolor_focus = 0xFFAAAAAAu;
  f->bg_color = f->bg_color_focus = f->bg_scolor = f->bg_scolor_focus = 0xFF000000u;
}

const sp_class sp_text_field_class = {
    SP_TYPE_TEXT_FIELD,
    nullptr,
    sizeof(sp_text_field),
    field_construct,
    nullptr,
    {sp_slot<sp_text_field_set_focus>, sp_slot<sp_text_field_unset_focus>, sp_slot<sp_text_field_set_select>,
     sp_slot<sp_text_field_unset_select>, sp_slot<sp_text_field_hide>, sp_slot<sp_text_field_show>,
     sp_slot<sp_text_field_repaint>, sp_obj_get_status, sp_obj_free},
    "Not enough memory space for text field!\n",
};

// The type test has to come before the cast, since a key event may carry no object or another kind
// of widget. The handlers that call this return at once on null.
sp_text_field* field_of(const sp_event* ev) {
  if (ev == nullptr || ev->obj == nullptr || ev->obj->type != SP_TYPE_TEXT_FIELD) return nullptr;
  return static_cast<sp_text_field*>(ev->obj);
}

// The most characters the field keeps: its limit, but never more than its
// text area holds.
int effective_limit(const sp_text_field* f) { return std::min(f->limit, SP_FIELD_MAX_CHARS); }

// Call this before starting a new timer: an older one left running would end the new tap's cycle
// too early.
void drop_multi_tap_timer() {
  if (current_timeoutid >= 0) sp_delete_timeout(current_timeoutid);
  current_timeoutid = -1;
}

}  // namespace

// A null text gives an empty field. The result is null when the object could not be created.
sp_text_field* sp_text_field_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text) {
  auto* f = sp_obj_create_as<sp_text_field>(&sp_text_field_class, parent, x, y, w, h);
  if (f != nullptr) sp_text_field_set_text(f, text);
  return f;
}

// Stores at most 127 units and draws nothing; the change appears at the next show. The field's
// limit is not applied here, and add_char refuses keys while the text is longer than that limit.
int sp_text_field_set_text(sp_text_field* field, const uint16_t* text) {
  pk::copy_text(field->text, text);
  return 0;
}

// A negative limit is stored as given and blocks typing, because even an empty text is then longer
// than the limit.
int sp_text_field_set_limit(sp_text_field* field, int n) {
  field->limit = n >= 255 ? 255 : n;
  return 0;
}

// The characters are chosen in set_focus, so a change made while the field has the focus reaches
// the key map at the next set_focus.
int sp_text_field_set_type(sp_text_field* field, int type) {
  field->input_type = type;
  return 0;
}

// Any non-zero mode masks the text on screen; the stored text stays as typed.
int sp_text_field_set_pw_type(sp_text_field* field, int mask, int mode) {
  if (field == nullptr || field->type != SP_TYPE_TEXT_FIELD) return -1;
  field->mask_char = mask;
  field->password = mode;
  return 0;
}

int sp_text_field_set_fg_color(sp_text_field* field, uint32_t normal, uint32_t focused) {
  field->fg_color = normal;
  field->fg_color_focus = focused;
  return 0;
}

// A colour of 0 means no fill: show then draws the saved background instead.
int sp_text_field_set_bg_color(sp_text_field* field, uint32_t normal, uint32_t focused) {
  field->bg_color = normal;
  field->bg_color_focus = focused;
  return 0;
}

int sp_text_field_set_fg_scolor(sp_text_field* field, uint32_t selected, uint32_t focused_selected) {
  field->fg_scolor = selected;
  field->fg_scolor_focus = focused_selected;
  return 0;
}

int sp_text_field_set_bg_scolor(sp_text_field* field, uint32_t selected, uint32_t focused_selected) {
  field->bg_scolor = selected;
  field->bg_scolor_focus = focused_selected;
  return 0;
}

int sp_text_field_set_border(sp_text_field* field, int width) {
  field->border_width = width;
  return 0;
}

int sp_text_field_set_font_size(sp_text_field* field, int size) {
  field->font_size = size;
  return 0;
}

int sp_text_field_set_style(sp_text_field* field, int style) {
  field->style = style;
  return 0;
}

int sp_text_field_set_font(sp_text_field*, const char*) { return 0; }

int sp_text_field_set_size(sp_text_field* field, int x, int y, int w, int h) {
  return sp_obj_set_size(field, x, y, w, h);
}

int sp_text_field_set_select(sp_text_field* field) {
  field->status |= SP_STATUS_SELECT;
  return 0;
}

int sp_text_field_unset_select(sp_text_field* field) {
  field->status &= ~SP_STATUS_SELECT;
  return 0;
}

// Builds the key map first, because the loop over the codes reads it to decide which keys to take.
// In a digits field both strings are the same, so shift changes nothing.
int sp_text_field_set_focus(sp_text_field* field) {
  field->status |= SP_STATUS_FOCUS;
  const bool digits = field->input_type == SP_FIELD_DIGITS;
  for (const key_row& k : kKeyRows)
    key2ascii_map[k.code] = digits ? key_chars{k.digit, k.digit} : key_chars{k.normal, k.shifted};
  sp_page* page = pk::page_of(field);
  // Without a page there are no handlers to take; only the status bit and the map have changed.
  if (page == nullptr) return 0;
  // Entries for keys the field does not use are cleared, so unset_focus cannot write an old
  // handler back. Delete and shift are left out: if the field already holds them, take_key does
  // not save them again and the page's own handlers would be lost.
  for (int code = 0; code < SP_KEY_COUNT; ++code) {
    if (key2ascii_map[code].normal != nullptr) pk::take_key(backup_keys, page, code, sp_text_field_add_char);
    else if (code != kDeleteKey && code != kShiftKey) backup_keys.keys[code] = nullptr;
  }
  pk::take_key(backup_keys, page, kDeleteKey, sp_text_field_del_char);
  pk::take_key(backup_keys, page, kShiftKey, sp_text_field_shift_char);
  page->focus = field;
  // Shift starts off, and the first tap appends instead of changing the last character.
  current_key = current_key_shift = current_pos = 0;
  return 0;
}

int sp_text_field_unset_focus(sp_text_field* field) {
  field->status &= ~SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(field)) pk::give_keys_back(backup_keys, page);
  return 0;
}

// Writes one character per tap. In an empty letters field, key 3 gives "2", key 3 again turns it
// into "a", and key 4 then appends to make "a3".
int sp_text_field_add_char(sp_event* ev) {
  sp_text_field* f = field_of(ev);
  if (f == nullptr || ev->code < 0 || ev->code >= SP_KEY_COUNT) return 0;
  const int limit = effective_limit(f);
  const int length = pk::text_length(f->text);
  // A text exactly at the limit passes, because a repeated tap may still change its last
  // character.
  if (length > limit) return 0;
  const key_chars& chars = key2ascii_map[ev->code];
  // Leaves before the multi-tap state is touched, so a key without characters does not end a
  // running cycle.
  if (chars.normal == nullptr || chars.normal[0] == '\0') return 0;

  int at;
  if (ev->code != current_key) {
    current_key = ev->code;
    current_pos = 0;
    at = length;
  } else {
    // The same key again within the second: the last character changes.
    at = std::max(0, length - 1);
    // A one-character string wraps straight back, so key 1 tapped twice within the second leaves a
    // single 0 in a letters field.
    ++current_pos;
  }
  const char* seq = current_key_shift != 0 && chars.shifted != nullptr ? chars.shifted : chars.normal;
  // Also covers shift being toggled in mid-cycle: after "B" at position 5 of "2abcABC", the next
  // tap asks for position 6 of "2ABC", which has four characters, and starts again at "2".
  if (current_pos < 0 || size_t(current_pos) >= std::strlen(seq)) current_pos = 0;
  f->text[at] = uint8_t(seq[current_pos]);
  // Only an appended character needs a new end; a changed one already has it behind it.
  if (at == length && at + 1 < pk::kTextUnits) f->text[at + 1] = 0;

  // Restarting the timer gives every tap its own full second.
  drop_multi_tap_timer();
  // Forgetting the key at once lets the same digit be entered twice in a row, as in "11".
  if (f->input_type == SP_FIELD_DIGITS) {
    current_key = 0;
    current_pos = 0;
  } else {
    const int id = sp_set_timeout(kMultiTapUs, sp_text_field_waitkeytimeout, 0);
    current_timeoutid = id >= 0 ? id : -1;
  }

  // An overlong text is cut without drawing, since the screen already shows the characters that
  // remain.
  if (pk::text_length(f->text) <= limit) sp_text_field_show(f);
  else f->text[limit] = 0;  // one character too many: back to the limit
  return 0;
}

int sp_text_field_del_char(sp_event* ev) {
  sp_text_field* f = field_of(ev);
  if (f == nullptr) return 0;
  const int length = pk::text_length(f->text);
  // A length of 128 means no 0 unit was found in the area, and the text is left alone.
  if (length == 0 || length >= pk::kTextUnits) return 0;
  f->text[length - 1] = 0;
  sp_text_field_show(f);
  // Without this, tapping the deleted character's key again would overwrite the character before
  // it instead of appending.
  current_key = 0;
  current_pos = 0;
  drop_multi_tap_timer();
  return 0;
}

// Stays in force until the next toggle or set_focus. It does not end a running cycle.
int sp_text_field_shift_char(sp_event*) {
  current_key_shift = current_key_shift == 0 ? 1 : 0;
  return 0;
}

// Ends the cycle, so the same key now appends. The id is cleared so that it is not deleted later.
int sp_text_field_waitkeytimeout(sp_event*) {
  current_key = 0;
  current_pos = 0;
  current_timeoutid = -1;
  return 0;
}

// The visible bit is set even when the page is not on screen, so a later repaint knows to draw the
// field.
int sp_text_field_show(sp_text_field* f) {
  f->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(f)) return 0;
  const bool focused = (f->status & SP_STATUS_FOCUS) != 0;
  const uint32_t fg = focused ? f->fg_color_focus : f->fg_color;
  const uint32_t bg = focused ? f->bg_color_focus : f->bg_color;
  // Either colour being 0 is enough, because the focus may switch to that one later. The status
  // bit keeps the copy from being taken again over drawn text.
  if ((f->flags & SP_FLAG_KEEP_BG) && (f->bg_color == 0 || f->bg_color_focus == 0) &&
      !(f->status & SP_STATUS_BG_SAVED)) {
    // The copy kept is a black box.
    pk::fill_rect(f, 0xFF000000u);
    sp_obj_backup_bg(f);
  }
  if (bg != 0) pk::fill_rect(f, bg);
  else pk::draw_saved_bg(f);
  // Wide integers keep the edge and inset sums from overflowing; the helpers narrow the results.
  const long long x = f->x, y = f->y, w = f->width, h = f->height, bw = f->border_width;
  pk::draw_border(f, x, y, x + w - 1, y + h - 1);
  uint16_t masked[pk::kTextUnits] = {};
  const uint16_t* shown = f->text;
  if (f->password != 0) {
    // Counting at most 127 units leaves the last unit of the zeroed buffer as the end of the mask.
    const int n = pk::text_length(f->text, pk::kTextUnits - 1);
    std::fill(masked, masked + n, uint16_t(f->mask_char));
    shown = masked;
  }
  // The text is inset by the border on every side: a width of 200 with a border of 3 leaves 194.
  pk::draw_text(shown, fg, bg, x + bw, y + bw, w - 2 * bw, h - 2 * bw);
  sp_object_update(f);
  return 0;
}

// Clears the bit only; what is already drawn stays until something draws over it.
int sp_text_field_hide(sp_text_field* field) {
  field->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_text_field_repaint(sp_text_field* field) {
  return (field->status & SP_STATUS_VISIBLE) ? sp_text_field_show(field) : sp_text_field_hide(field);
}
