// The text button.
#include "sp_text_button.h"

#include "sp_class.h"
#include "sp_obj.h"
#include "widget_parts.h"

namespace {

// Stores a button's text, colours and status bits, and paints the button in the colour pair that
// its focus and selection bits choose. The class record ties these creation values and the
// per-widget functions to the toolkit's generic calls. The text and colour setters only store, so
// a change appears at the next show. The focus and selection calls change one bit and then run
// show, which reads the bits afresh.
void button_construct(sp_obj* o) {
  auto* b = static_cast<sp_text_button*>(o);
  b->flags = SP_FLAG_KEEP_BG;
  b->fg_color = b->fg_color_focus = 0xFFAAAAAAu;
  b->fg_scolor = b->fg_scolor_focus = 0xFFFF0000u;
  b->bg_color = b->bg_color_focus = b->bg_scolor = b->bg_scolor_focus = 0xFF000000u;
  b->font_size = 16;
  b->style = 4;
}

// The slots are matched by position, and hide stands before show; swapping two entries would
// compile but run the wrong operation.
const sp_class sp_text_button_class = {
    SP_TYPE_TEXT_BUTTON,
    nullptr,
    sizeof(sp_text_button),
    button_construct,
    nullptr,
    {sp_slot<sp_text_button_set_focus>, sp_slot<sp_text_button_unset_focus>, sp_slot<sp_text_button_set_select>,
     sp_slot<sp_text_button_unset_select>, sp_slot<sp_text_button_hide>, sp_slot<sp_text_button_show>,
     sp_slot<sp_text_button_repaint>, sp_obj_get_status, sp_obj_free},
    "Not enough memory space for text button!\n",
};

}  // namespace

sp_text_button* sp_text_button_new(sp_container* parent, int x, int y, int w, int h, const uint16_t* text) {
  auto* b = sp_obj_create_as<sp_text_button>(&sp_text_button_class, parent, x, y, w, h);
  if (b != nullptr) sp_text_button_set_text(b, text);
  return b;
}

// The caller supplies the record, which must not be null. The class setup runs before the button
// joins its parent, and the text goes in last.
int sp_text_button_init(sp_container* parent, sp_text_button* button, int x, int y, int w, int h,
                        const uint16_t* text) {
  sp_obj_init(&sp_text_button_class, button, x, y, w, h);
  sp_obj_attach(parent, button);
  return sp_text_button_set_text(button, text);
}

int sp_text_button_set_text(sp_text_button* button, const uint16_t* text) {
  pk::copy_text(button->text, text);
  return 0;
}

int sp_text_button_set_fg_color(sp_text_button* button, uint32_t normal, uint32_t focused) {
  button->fg_color = normal;
  button->fg_color_focus = focused;
  return 0;
}

// A 0 in either state also makes show save the screen beneath, even while the other state is
// drawn.
int sp_text_button_set_bg_color(sp_text_button* button, uint32_t normal, uint32_t focused) {
  button->bg_color = normal;
  button->bg_color_focus = focused;
  return 0;
}

int sp_text_button_set_bg_scolor(sp_text_button* button, uint32_t selected, uint32_t focused_selected) {
  button->bg_scolor = selected;
  button->bg_scolor_focus = focused_selected;
  return 0;
}

int sp_text_button_set_border(sp_text_button* button, int width) {
  button->border_width = width;
  return 0;
}

int sp_text_button_set_border_color(sp_text_button* button, uint32_t normal, uint32_t focused) {
  return sp_obj_set_border_colors(button, normal, focused);
}

int sp_text_button_set_font_size(sp_text_button* button, int size) {
  if (button != nullptr) button->font_size = size;
  return 0;
}

int sp_text_button_set_style(sp_text_button* button, int style) {
  button->style = style;
  return 0;
}

int sp_text_button_set_font(sp_text_button*, const char*) { return 0; }
int sp_text_button_set_sfont(sp_text_button*, const char*) { return 0; }

int sp_text_button_set_size(sp_text_button* button, int x, int y, int w, int h) {
  return sp_obj_set_size(button, x, y, w, h);
}

// The bit is set before show because show picks the colours from it. A button that had the focus
// before keeps its own bit until it is unfocused itself.
int sp_text_button_set_focus(sp_text_button* button) {
  button->status |= SP_STATUS_FOCUS;
  if (sp_page* page = pk::page_of(button)) page->focus = button;
  return sp_text_button_show(button);
}

int sp_text_button_unset_focus(sp_text_button* button) {
  button->status &= ~SP_STATUS_FOCUS;
  return sp_text_button_show(button);
}

// Because show also sets the visible bit, selecting a hidden button makes it visible again.
int sp_text_button_set_select(sp_text_button* button) {
  button->status |= SP_STATUS_SELECT;
  return sp_text_button_show(button);
}

int sp_text_button_unset_select(sp_text_button* button) {
  button->status &= ~SP_STATUS_SELECT;
  return sp_text_button_show(button);
}

int sp_text_button_show(sp_text_button* b) {
  b->status |= SP_STATUS_VISIBLE;
  if (!pk::on_screen(b)) return 0;
  const bool focused = (b->status & SP_STATUS_FOCUS) != 0, selected = (b->status & SP_STATUS_SELECT) != 0;
  const uint32_t fg = selected ? (focused ? b->fg_scolor_focus : b->fg_scolor) : (focused ? b->fg_color_focus : b->fg_color);
  const uint32_t bg = selected ? (focused ? b->bg_scolor_focus : b->bg_scolor) : (focused ? b->bg_color_focus : b->bg_color);
  // All four backgrounds count, not just the current one, because the screen must be saved before
  // an opaque state covers it. With bg_color 0xFF000000 and bg_color_focus 0, the first normal
  // show saves and then fills, so a later focus can put back what lay beneath.
  const bool some_see_through = b->bg_color == 0 || b->bg_color_focus == 0 || b->bg_scolor == 0 || b->bg_scolor_focus == 0;
  if ((b->flags & SP_FLAG_KEEP_BG) && some_see_through && !(b->status & SP_STATUS_BG_SAVED)) sp_obj_backup_bg(b);
  if (bg != 0) pk::fill_rect(b, bg);
  else pk::draw_saved_bg(b);
  // The sums are done in long long so that large coordinates do not overflow. A width of 100 with
  // a border of 2 puts the right edge at x + 99 and leaves the text 96 pixels from x + 2.
  const long long x = b->x, y = b->y, w = b->width, h = b->height, bw = b->border_width;
  pk::draw_border(b, x, y, x + w - 1, y + h - 1);
  pk::draw_text(b->text, fg, bg, x + bw, y + bw, w - 2 * bw, h - 2 * bw);
  sp_object_update(b);
  return 0;
}

int sp_text_button_hide(sp_text_button* button) {
  button->status &= ~SP_STATUS_VISIBLE;
  if (!pk::on_screen(button)) return 0;
  pk::draw_saved_bg(button);
  sp_object_update(button);
  return 0;
}

// Unlike a direct show, this never makes a hidden button visible.
int sp_text_button_repaint(sp_text_button* button) {
  return (button->status & SP_STATUS_VISIBLE) ? sp_text_button_show(button) : sp_text_button_hide(button);
}
