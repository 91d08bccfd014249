// The slider.
#include "sp_slider_bar.h"

#include "sp_class.h"
#include "sp_draw.h"
#include "sp_font.h"
#include "sp_obj.h"
#include "sp_text.h"
#include "widget_parts.h"

#include <algorithm>
#include <cstdio>

namespace {

// Lets the user move a value between min and max in steps with the Left and Right keys, and draws
// it as a thumb on a bar between two arrows. Taking the focus puts the key handlers on the page
// and saves the old ones in a backup shared by the sliders; losing it gives them back. A key press
// limits the new value to the range, stores it, repaints and then reports it through onchange.
// Drawing works in 64 bits and cuts the bar, thumb and texts to the slider's rectangle.
constexpr int kLeftKey = 21;
constexpr int kRightKey = 22;
// A wide range would otherwise shrink the thumb to a pixel or nothing.
constexpr long long kMinThumb = 8;

// The page's Left and Right handlers while a slider holds them.
pk::key_backup backup_keys;

// The range and step defaults make a usable slider before any setter is called. min and pos are
// not assigned here.
void slider_construct(sp_obj* o) {
  auto* s = static_cast<sp_slider_bar*>(o);
  s->flags = SP_FLAG_KEEP_BG;
  s->font_size = 16;
  s->max = 100;
  s->step = 10;
  s->bar_color = 0xFFFF8000u;
  s->thumb_color = 0xFF0000FFu;
  s->fg_color = s->fg_color_focus = 0xFFAAAAAAu;
  s->bg_color = s->bg_color_focus = 0xFF000000u;
}

const sp_class sp_slider_bar_class = {
    SP_TYPE_SLIDER_BAR,
    nullptr,
    sizeof(sp_slider_bar),
    slider_construct,
    nullptr,
    {sp_slot<sp_slider_bar_set_focus>, sp_slot<sp_slider_bar_unset_focus>, nullptr, nullptr,
     sp_slot<sp_slider_bar_hide>, sp_slot<sp_slider_bar_show>, sp_slot<sp_slider_bar_repaint>, sp_obj_get_status,
     sp_obj_free},
    "Not enough memory space for slider bar!\n",
};

sp_slider_bar* slider_of(const sp_event* ev) {
  // The type is checked before the cast, so a key event for another kind of object is ignored.
  if (ev == nullptr || ev->obj == nullptr || ev->obj->type != SP_TYPE_SLIDER_BAR) return nullptr;
  return static_cast<sp_slider_bar*>(ev->obj);
}

int move(sp_event* ev, bool up) {
  sp_slider_bar* s = slider_of(ev);
  if (s == nullptr) return 0;
  // At the end of the range the key changes nothing, so there is no repaint and onchange is not
  // called.
  if (up ? s->pos >= s->max : s->pos <= s->min) return 0;
  // The sum is 64-bit because pos plus step may exceed 32 bits. It is then limited to the range:
  // pos 95 with step 10 and max 100 gives 105, stored as 100.
  long long v = (long long)s->pos + (up ? (long long)s->step : -(long long)s->step);
  v = std::min<long long>(std::max<long long>(v, s->min), s->max);
  s->pos = int32_t(v);
  sp_slider_bar_repaint(s);
  if (s->onchange != nullptr) s->onchange(s, s->pos);
  return 0;
}

// A box from (l, t) to (r, b), both included, cut to the slider's rectangle.
void box_inside(const sp_obj* o, long long l, long long t, long long r, long long b, uint32_t color) {
  l = std::max<long long>(l, o->x);
  t = std::max<long long>(t, o->y);
  // The edges are inclusive, hence the - 1: a slider at x = 10 with width 100 ends at 109. A box
  // wholly outside ends up with l > r or t > b and is dropped.
  r = std::min<long long>(r, (long long)o->x + o->width - 1);
  b = std::min<long long>(b, (long long)o->y + o->height - 1);
  if (l <= r && t <= b) spDrawBox(pk::sat(l), pk::sat(t), pk::sat(r), pk::sat(b), color);
}

// A text in a box cut to the slider's rectangle.
void text_inside(const sp_obj* o, const uint16_t* text, uint32_t fg, uint32_t bg, long long x, long long y,
                 long long w, long long h) {
  // The right and bottom ends are worked out before x and y are moved. For x = 5, w = 20 and a
  // slider at 10, the end is 25 and the width left is 15; moving x first would give 30 and a width
  // of 20.
  const long long r = std::min<long long>(x + w, (long long)o->x + o->width);
  const long long b = std::min<long long>(y + h, (long long)o->y + o->height);
  x = std::max<long long>(x, o->x);
  y = std::max<long long>(y, o->y);
  pk::draw_text(text, fg, bg, x, y, r - x, b - y);
}

void number_text(uint16_t* area, long long v) {
  // Room for the longest 64-bit number, 20 characters with its sign, and the terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", v);
  pk::to_text(area, digits);
}

}  // namespace

sp_slider_bar* sp_slider_bar_new(sp_container* parent, int x, int y, int w, int h) {
  return sp_obj_create_as<sp_slider_bar>(&sp_slider_bar_class, parent, x, y, w, h);
}

int sp_slider_bar_init(sp_container* parent, sp_slider_bar* slider, int x, int y, int w, int h) {
  sp_obj_init(&sp_slider_bar_class, slider, x, y, w, h);
  sp_obj_attach(parent, slider);
  return 0;
}

int sp_slider_bar_set_minmax(sp_slider_bar* slider, int min, int max) {
  // Refusing an empty or reversed range keeps max - min at 1 or more for the thumb's division.
  if (max <= min) return -1;
  slider->min = min;
  slider->max = max;
  // The value is pulled into the new range: 80 becomes 50 when the range turns into 0 to 50.
  // onchange is not called for this.
  slider->pos = std::min(std::max(slider->pos, min), max);
  return 0;
}

int sp_slider_bar_set_pos(sp_slider_bar* slider, int value) {
  // A value outside the range is refused and the old one stays, whereas the keys limit it to the
  // nearest end.
  if (value < slider->min || value > slider->max) return -1;
  slider->pos = value;
  return 0;
}

int sp_slider_bar_set_step(sp_slider_bar* slider, int step) {
  slider->step = step;
  return 0;
}

int sp_slider_bar_set_fg_color(sp_slider_bar* slider, uint32_t normal, uint32_t focused) {
  slider->fg_color = normal;
  slider->fg_color_focus = focused;
  return 0;
}

int sp_slider_bar_set_bg_color(sp_slider_bar* slider, uint32_t normal, uint32_t focused) {
  slider->bg_color = normal;
  slider->bg_color_focus = focused;
  return 0;
}

int sp_slider_bar_set_border(sp_slider_bar* slider, int width) {
  slider->border_width = width;
  return 0;
}

int sp_slider_bar_set_size(sp_slider_bar* slider, int x, int y, int w, int h) {
  return sp_obj_set_size(slider, x, y, w, h);
}

int sp_slider_bar_set_focus(sp_slider_bar* slider) {
  sp_page* page = pk::page_of(slider);
  slider->status |= SP_STATUS_FOCUS;
  if (page == nullptr) return 0;
  pk::take_key(backup_keys, page, kLeftKey, sp_slider_bar_key_left);
  pk::take_key(backup_keys, page, kRightKey, sp_slider_bar_key_right);
  page->focus = slider;
  return 0;
}

int sp_slider_bar_unset_focus(sp_slider_bar* slider) {
  slider->status &= ~SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(slider)) pk::give_keys_back(backup_keys, page);
  return 0;
}

int sp_slider_bar_key_left(sp_event* ev) { return move(ev, false); }
int sp_slider_bar_key_right(sp_event* ev) { return move(ev, true); }

int sp_slider_bar_show(sp_slider_bar* s) {
  s->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(s) || s->width < 1 || s->height < 1) return 0;
  const bool focused = (s->status & SP_STATUS_FOCUS) != 0;
  const uint32_t fg = focused ? s->fg_color_focus : s->fg_color;
  const uint32_t bg = focused ? s->bg_color_focus : s->bg_color;
  // Either colour being 0 calls for a saved background, since a change of focus can switch to that
  // colour later. It must be saved before anything is drawn here.
  if ((s->flags & SP_FLAG_KEEP_BG) && (s->bg_color == 0 || s->bg_color_focus == 0) &&
      !(s->status & SP_STATUS_BG_SAVED))
    sp_obj_backup_bg(s);
  if (bg != 0) pk::fill_rect(s, bg);
  else pk::draw_saved_bg(s);

  const long long x = s->x, y = s->y, w = s->width, h = s->height;
  // When the values are shown, the bar takes the upper half and the strip below gets the rest: a
  // height of 41 gives 20 and 21.
  const long long hb = s->show_value != 0 ? h / 2 : h;
  // The arrows: the first size from the bar's height down whose "<" fits
  // in it; the size-1 glyph when none does.
  int aw = 0, ah = 0;
  // Starting at 1 or more means the glyph is measured at least once even when the bar's height is
  // 0. A failed measurement sets the height to 0, which fits, so the loop stops with arrows of no
  // width.
  for (long long size = std::max<long long>(hb, 1); size >= 1; --size) {
    if (sp_get_char_size('<', int(size), &aw, &ah) != 0) aw = ah = 0;
    if (ah <= hb) break;
  }

  box_inside(s, x + aw, y, x + w - 1 - aw, y + hb - 1, s->bar_color);

  // The thumb: at least 8 pixels wide, its place by the value's share of
  // the range, in 64 bits.
  const long long travel = w - 2LL * aw;
  const long long range = (long long)s->max - s->min;
  // The thumb is as wide as one unit of the range when there is room: 180 pixels over a range of
  // 10 give 18, while over 100 they give 1, which is raised to 8.
  const long long unit = range > 0 ? travel / range : travel;
  const long long tw = std::max(unit, kMinThumb);
  // Only the travel the thumb leaves free is shared out. With 180 pixels, a thumb of 8 and pos 50
  // of 0 to 100, the offset is 172 * 50 / 100 = 86; at max it is 172. The fraction is cut off.
  const long long offset =
      range > 0 ? (long long)(double(travel - tw) * double((long long)s->pos - s->min) / double(range)) : 0;
  const long long tx = x + aw + offset;
  box_inside(s, tx, y, tx + tw, y + hb - 1, s->thumb_color);

  // Drawn after the bar and thumb, so that they do not cover the border.
  pk::draw_border(s, x + aw, y, x + w - 1 - aw, y + hb - 1);

  uint16_t arrow[2] = {'<', 0};
  text_inside(s, arrow, fg, bg, x, y, aw, ah);
  arrow[0] = '>';
  text_inside(s, arrow, fg, bg, x + w - aw, y, aw, ah);

  if (s->show_value != 0) {
    // min, pos and max in three boxes of a third of the strip below the
    // bar: left, centred, right.
    const long long sx = x + aw, sy = y + hb, sw = w - 2LL * aw, sh = h - hb;
    const long long third = sw / 3;
    const int size = sp_font_size();
    const long long values[3] = {s->min, s->pos, s->max};
    for (int k = 0; k < 3; ++k) {
      uint16_t t[pk::kTextUnits];
      number_text(t, values[k]);
      // The last box takes what the division by three leaves over: a strip of 100 is split into
      // 33, 33 and 34.
      const long long box_x = sx + k * third, box_w = k == 2 ? sw - 2 * third : third;
      // A text wider than its box gets no shift and starts at the box's left edge. Otherwise a
      // 13-pixel text in a 33-pixel box has 20 free, so the middle value moves right by 10.
      const long long free_w = std::max<long long>(0, box_w - pk::text_width(t, size, size));
      const long long shift = k == 0 ? 0 : k == 1 ? free_w / 2 : free_w;
      text_inside(s, t, fg, bg, box_x + shift, sy, box_w - shift, sh);
    }
  }
  sp_object_update(s);
  return 0;
}

int sp_slider_bar_hide(sp_slider_bar* slider) {
  slider->status &= ~SP_STATUS_VISIBLE;
  return 0;
}

int sp_slider_bar_repaint(sp_slider_bar* slider) {
  return (slider->status & SP_STATUS_VISIBLE) ? sp_slider_bar_show(slider) : sp_slider_bar_hide(slider);
}
