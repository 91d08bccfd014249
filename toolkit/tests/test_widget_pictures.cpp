// Whole screens of widgets in their states, compared pixel for pixel with
// reference pictures at 1280 x 720 ARGB8888 and 720 x 480 RGB565.
#include "widget_support.h"

#include "rootbuilder.h"
#include "sp_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wt::expect_gallery;

// The page's own background, drawn before the widgets.
sp_page* dark_page() {
  // The colour is set before the page is shown, and the widgets come after that: showing the page
  // later would paint over them.
  sp_page* page = sp_current_page();
  sp_container_set_bg_color(page, 0xFF102040u);
  sp_screen_show_all();
  return page;
}

// The vector owns the characters, so callers give it a name before taking data(); a pointer into a
// temporary would be dead after the statement.
std::vector<uint16_t> t16(const char* s) { return tk::u16(s); }

TEST(WidgetPictures, TextButtons) {
  expect_gallery("text_button", [](int W, int H) {
    sp_page* page = dark_page();
    // The grid follows the screen size, so one layout serves both pictures: cells are 320 x 80 on
    // 1280 x 720 and 180 x 53 on 720 x 480. The 16 and 10 taken off below leave gaps between the
    // buttons.
    const int cw = W / 4, ch = H / 9;
    const char* names[] = {"Normal", "Focus", "Select", "Both"};
    const uint32_t states[] = {0, SP_STATUS_FOCUS, SP_STATUS_SELECT, SP_STATUS_FOCUS | SP_STATUS_SELECT};
    for (int border : {0, 2, 3}) {
      // Turns the border widths 0, 2 and 3 into rows 0, 1 and 2, leaving the rows from 3 on for
      // the special cases.
      const int row = border == 0 ? 0 : border == 2 ? 1 : 2;
      for (int i = 0; i < 4; ++i) {
        auto t = t16(names[i]);
        sp_text_button* b = sp_text_button_new(page, 8 + i * cw, 8 + row * ch, cw - 16, ch - 10, t.data());
        sp_text_button_set_fg_color(b, 0xFFFFFFFFu, 0xFFFFFF00u);
        sp_text_button_set_bg_color(b, 0xFF404040u, 0xFF2050A0u);
        // Together with the line above this gives four different backgrounds, one for each column,
        // so a button painted in another state's colour shows up in the comparison.
        sp_text_button_set_bg_scolor(b, 0xFF802020u, 0xFF802080u);
        b->fg_scolor_focus = 0xFF80FFFFu;
        sp_text_button_set_border(b, border);
        // Only the top edge changes colour with focus; bottom and left are given the same colour
        // twice, and the right edge keeps what the constructor set.
        sp_obj_set_border_color(b, SP_SIDE_TOP, 0xFFFF0000u, 0xFFFFEE00u);
        sp_obj_set_border_color(b, SP_SIDE_BOTTOM, 0xFF00FF00u, 0xFF00FF00u);
        sp_obj_set_border_color(b, SP_SIDE_LEFT, 0xFF4080FFu, 0xFF4080FFu);
        // Written straight into the widget after all colours and before the show, so that one show
        // draws the button in its final state.
        b->status = states[i];
        sp_text_button_show(b);
      }
    }
    // Border 3 focused without a top focus colour; an empty text; a text too
    // long for one line.
    auto t = t16("No ring");
    sp_text_button* noring = sp_text_button_new(page, 8, 8 + 3 * ch, cw - 16, ch - 10, t.data());
    sp_text_button_set_border(noring, 3);
    noring->border_top_focus = 0;
    sp_text_button_set_focus(noring);
    sp_text_button* empty = sp_text_button_new(page, 8 + cw, 8 + 3 * ch, cw - 16, ch - 10, nullptr);
    sp_text_button_set_border(empty, 2);
    sp_text_button_show(empty);
    auto lng = t16("A text that is far too long for the button");
    sp_text_button* cut = sp_text_button_new(page, 8 + 2 * cw, 8 + 3 * ch, cw - 16, ch - 10, lng.data());
    sp_text_button_show(cut);
    // Saved background on (the first show keeps the stripes beneath) and
    // off (the text lies straight over them).
    wt::stripes(8, 8 + 4 * ch, W - 16, ch - 10);
    auto kept = t16("Kept");
    sp_text_button* on = sp_text_button_new(page, 8, 8 + 4 * ch, cw - 16, ch - 10, kept.data());
    // A colour of 0 means no fill here, which lets the stripes show through. They have to be on
    // the screen before the first show, since that is when the background is kept.
    sp_text_button_set_bg_color(on, 0, 0);
    sp_text_button_set_bg_scolor(on, 0, 0);
    sp_text_button_show(on);
    auto over = t16("Over");
    sp_text_button* off = sp_text_button_new(page, 8 + cw, 8 + 4 * ch, cw - 16, ch - 10, over.data());
    // Cleared before the first show; afterwards the screen beneath would already have been saved.
    sp_obj_unset_flag(off, SP_FLAG_KEEP_BG);
    sp_text_button_set_bg_color(off, 0, 0);
    sp_text_button_show(off);
    // Hidden: a button with four background colours stays on the screen;
    // one that kept the screen beneath puts it back.
    auto stays = t16("Hidden");
    sp_text_button* hidden = sp_text_button_new(page, 8 + 2 * cw, 8 + 4 * ch, cw - 16, ch - 10, stays.data());
    sp_text_button_show(hidden);
    sp_text_button_hide(hidden);
    auto gone = t16("Gone");
    sp_text_button* restored = sp_text_button_new(page, 8 + 3 * cw, 8 + 4 * ch, cw - 16, ch - 10, gone.data());
    // One background of 0 among the four is enough for the button to keep the screen beneath. The
    // stripes of this row span all four columns, so after the hide they have to be whole again
    // here.
    sp_text_button_set_bg_color(restored, 0, 0xFF2050A0u);
    sp_text_button_show(restored);
    sp_text_button_hide(restored);
    // A new text over the kept screen: the old text does not stay behind.
    wt::stripes(8, 8 + 5 * ch, W / 2 - 16, ch - 10);
    // Wide letters first, narrow ones after: anything left of the old text would stick out on both
    // sides of the new one.
    auto first = t16("WWWWWW");
    sp_text_button* again = sp_text_button_new(page, 8, 8 + 5 * ch, cw - 16, ch - 10, first.data());
    sp_text_button_set_bg_color(again, 0, 0);
    sp_text_button_show(again);
    auto second = t16("ii");
    sp_text_button_set_text(again, second.data());
    sp_text_button_show(again);
    // Without a kept screen the new text lies over the old one.
    sp_text_button* over_old = sp_text_button_new(page, 8 + cw, 8 + 5 * ch, cw - 16, ch - 10, first.data());
    // Same two texts as the button beside it, and the stripes reach under both, so the flag is
    // what makes the two cells differ.
    sp_obj_unset_flag(over_old, SP_FLAG_KEEP_BG);
    sp_text_button_set_bg_color(over_old, 0, 0);
    sp_text_button_show(over_old);
    sp_text_button_set_text(over_old, second.data());
    sp_text_button_show(over_old);
  });
}

TEST(WidgetPictures, TextFields) {
  expect_gallery("text_field", [](int W, int H) {
    sp_page* page = dark_page();
    const int cw = W / 3, ch = H / 8;
    auto ip = t16("192.168.1.10");
    auto secret = t16("secret");
    // A null text makes a field without any, and a bg of 0 one without a fill. The pointers refer
    // to the two vectors above, which live until the whole gallery is drawn.
    struct Cell {
      const std::vector<uint16_t>* text;
      bool focus;
      bool password;
      int border;
      uint32_t bg;
    } cells[] = {
        {&ip, false, false, 0, 0xFF303030u}, {&ip, true, false, 0, 0xFF303030u}, {&secret, false, true, 0, 0xFF303030u},
        {&ip, false, false, 2, 0xFF303030u}, {&ip, true, false, 3, 0xFF303030u}, {nullptr, false, false, 2, 0xFF303030u},
        {&ip, false, false, 0, 0},           {&secret, true, true, 2, 0},
    };
    int k = 0;
    for (const Cell& c : cells) {
      // Cells fill row by row, three to a row: k = 7, the focused password field, lands in column
      // 1 of row 2.
      const int x = 8 + (k % 3) * cw, y = 8 + (k / 3) * ch;
      ++k;
      wt::stripes(x, y, cw - 16, ch - 10);
      sp_text_field* f = sp_text_field_new(page, x, y, cw - 16, ch - 10, c.text ? c.text->data() : nullptr);
      sp_text_field_set_fg_color(f, 0xFFE0E0E0u, 0xFFFFFF00u);
      // Without a normal background the focus background is 0 too, so the stripes have to show
      // through in either state.
      sp_text_field_set_bg_color(f, c.bg, c.bg == 0 ? 0 : 0xFF204080u);
      sp_text_field_set_border(f, c.border);
      if (c.password) sp_text_field_set_pw_type(f, '*', 1);
      // Added with |= so that other status bits the constructor may have set survive.
      if (c.focus) f->status |= SP_STATUS_FOCUS;
      sp_text_field_show(f);
    }
  });
}

TEST(WidgetPictures, SelectBoxes) {
  expect_gallery("select_box", [](int W, int H) {
    sp_page* page = dark_page();
    const int cw = W / 3, ch = H / 8;
    // Draws one box in cell k, stripes first and the show last, because everything set in between
    // has to be in place when the box is drawn.
    auto make = [&](int k, int items, bool focus, int border, uint32_t bg) {
      const int x = 8 + (k % 3) * cw, y = 8 + (k / 3) * ch;
      wt::stripes(x, y, cw - 16, ch - 10);
      sp_select_box* b = sp_select_box_new(page, x, y, cw - 16, ch - 10);
      const char* names[] = {"HDMI", "VGA", "Composite"};
      for (int i = 0; i < items; ++i) {
        auto t = t16(names[i]);
        sp_select_box_add_item(b, t.data());
      }
      // Moves to the second item, so a box that ignored its position would differ. With one item
      // or none there is no position 1, and the call is left out.
      if (items > 1) sp_select_box_set_pos(b, 1);
      sp_select_box_set_fg_color(b, 0xFFE0E0E0u, 0xFFFFFF00u);
      sp_select_box_set_bg_color(b, bg, bg == 0 ? 0 : 0xFF204080u);
      b->border_width = border;
      if (focus) b->status |= SP_STATUS_FOCUS;
      sp_select_box_show(b);
    };
    make(0, 3, false, 0, 0xFF303030u);
    make(1, 3, true, 0, 0xFF303030u);
    make(2, 1, false, 0, 0xFF303030u);
    // No items at all: the box has to draw itself without a current text.
    make(3, 0, false, 0, 0xFF303030u);
    make(4, 3, false, 2, 0xFF303030u);
    make(5, 3, true, 3, 0xFF303030u);
    make(6, 3, false, 0, 0);
  });
}

TEST(WidgetPictures, CheckBoxes) {
  expect_gallery("check_box", [](int W, int H) {
    sp_page* page = dark_page();
    const int cw = W / 3, ch = H / 8;
    int k = 0;
    for (bool focus : {false, true}) {
      for (int checked : {0, 1}) {
        // The innermost loop, so filled and unfilled boxes alternate. The eight cells run in the
        // order focus, checked, background: k = 5 is focused, not checked and without a fill.
        for (uint32_t bg : {0xFF303030u, 0u}) {
          const int x = 8 + (k % 3) * cw, y = 8 + (k / 3) * ch;
          ++k;
          wt::stripes(x, y, cw - 16, ch - 10);
          auto t = t16(checked ? "Checked" : "Not checked");
          sp_check_box* b = sp_check_box_new(page, x, y, cw - 16, ch - 10, t.data());
          b->checked = checked;
          b->fg_color_focus = 0xFFFFFF00u;
          b->bg_color = bg;
          b->bg_color_focus = bg == 0 ? 0 : 0xFF204080u;
          // Comes after the colours, so the focused look is not drawn from the constructor's
          // colours.
          if (focus) sp_check_box_set_focus(b);
          sp_check_box_show(b);
        }
      }
    }
  });
}

TEST(WidgetPictures, Sliders) {
  expect_gallery("slider_bar", [](int W, int H) {
    sp_page* page = dark_page();
    // 208 pixels wide with 4-pixel arrows: at 50, and over 0 to 4 at 2.
    sp_slider_bar* half = sp_slider_bar_new(page, 20, 20, 208, 6);
    sp_slider_bar_set_pos(half, 50);
    sp_slider_bar_show(half);
    sp_slider_bar* four = sp_slider_bar_new(page, 20, 40, 208, 6);
    // The range goes in before the position, here and in the cells below, so that the position is
    // set against the range it belongs to. 2 in 0 to 4 is half of the 200 pixels between the
    // arrows, which puts the mark 100 pixels along.
    sp_slider_bar_set_minmax(four, 0, 4);
    sp_slider_bar_set_pos(four, 2);
    sp_slider_bar_show(four);
    const int cw = W / 2, ch = H / 6;
    // The values sit at the edges of the scaling: both ends of a range, 999 of 1000 just short of
    // the end, and a negative minimum. For -20 to 80 at 35 the share is 55 of 100; leaving out the
    // minimum would give 35.
    struct Cell {
      int min, max, pos, border, show_value;
      bool focus;
      uint32_t bg;
    } cells[] = {
        {0, 100, 30, 0, 0, false, 0xFF303030u}, {0, 100, 100, 2, 0, true, 0xFF303030u},
        {0, 100, 50, 0, 1, false, 0xFF303030u}, {-20, 80, 35, 2, 1, true, 0xFF303030u},
        {0, 10, 0, 3, 1, false, 0},             {0, 1000, 999, 0, 0, false, 0},
    };
    int k = 0;
    for (const Cell& c : cells) {
      // Starts at 60 to stay clear of the two fixed bars, which end at 46.
      const int x = 8 + (k % 2) * cw, y = 60 + (k / 2) * ch;
      ++k;
      wt::stripes(x, y, cw - 16, ch - 10);
      sp_slider_bar* s = sp_slider_bar_new(page, x, y, cw - 16, ch - 10);
      sp_slider_bar_set_minmax(s, c.min, c.max);
      sp_slider_bar_set_pos(s, c.pos);
      sp_slider_bar_set_border(s, c.border);
      s->show_value = c.show_value;
      sp_slider_bar_set_fg_color(s, 0xFFE0E0E0u, 0xFFFFFF00u);
      sp_slider_bar_set_bg_color(s, c.bg, c.bg == 0 ? 0 : 0xFF204080u);
      if (c.focus) s->status |= SP_STATUS_FOCUS;
      sp_slider_bar_show(s);
    }
  });
}

TEST(WidgetPictures, ButtonLists) {
  expect_gallery("button_list", [](int W, int H) {
    sp_page* page = dark_page();
    (void)H;
    // Four buttons in 200 pixels with a gap of 2; the third is empty and
    // hidden; the highlight on the second.
    sp_button_list* l = sp_button_list_new(page, 20, 20, W / 3, 200, 4, 2);
    const char* names[] = {"Output", "Network", nullptr, "Options"};
    for (int i = 0; i < 4; ++i) {
      auto t = t16(names[i] ? names[i] : "");
      // The third entry gets a null pointer, not an empty string; the empty string above only
      // gives t something to hold. Should the gaps lie between the entries, three of them leave
      // 194 of the 200 pixels, which four buttons cannot share evenly.
      sp_button_list_set_text(l, i, names[i] ? t.data() : nullptr);
    }
    // Entries count from 0, so this is "Network". It is chosen before the list takes the focus,
    // and both come before the only show.
    sp_button_list_set_item_focus(l, 1);
    sp_button_list_set_focus(l);
    sp_button_list_show(l);
    // Three framed entries, not focused, with a gap of 10.
    sp_button_list* plain = sp_button_list_new(page, W / 2, 20, W / 3, 200, 3, 10);
    sp_button_list_set_item_fg_color(plain, 0xFFC0C0C0u, 0xFFFFFFFFu);
    sp_button_list_set_item_border(plain, 2);
    sp_button_list_set_item_border_color(plain, 0xFF808080u, 0xFFFFEE00u);
    for (int i = 0; i < 3; ++i) {
      auto t = t16(i == 0 ? "First" : i == 1 ? "Second" : "Third");
      sp_button_list_set_text(plain, i, t.data());
    }
    sp_button_list_show(plain);
  });
}

TEST(WidgetPictures, Calendars) {
  // Both years divide by 4, but 2100 is a century not divisible by 400: February has 29 days in
  // 2008 and 28 in 2100, so a plain rule of four would draw a day too many.
  for (int year : {2008, 2100}) {
    SCOPED_TRACE(year);
    expect_gallery("calendar_" + std::to_string(year) + "_02", [year](int W, int H) {
      // A cell picture of our own, light with a darker checker.
      wt::write_picture("/kyx/images/cal/black.png", 0xFFD8DCE4u, 16, 16, 0xFFC8CCD8u);
      // Set before the calendar is made, so that the size is in place whenever the widget comes to
      // read it.
      nv::set(FontSize, "16");
      sp_page* page = sp_current_page();
      sp_container_set_bg_color(page, 0xFFF0F0F0u);
      sp_screen_show_all();
      sp_calendar* c = sp_calendar_new(page, 0, 0, W, H, "/kyx/images/cal");
      sp_calendar_set_date(c, year, 2, 1);
      sp_calendar_show(c);
    });
  }
}

TEST(WidgetPictures, Clock) {
  expect_gallery("clock", [](int W, int H) {
    // The pictures have to exist before the clock is created with their paths.
    wt::write_picture("/kyx/images/face.png", 0xFF303848u, 16, 16, 0xFF404858u);
    wt::write_picture("/kyx/images/hand.png", 0xFF808080u, 8, 8);
    sp_page* page = dark_page();
    // The square is half the screen height and the radius stays 10 pixels inside it: 360 and 170
    // on 720 lines, 240 and 110 on 480.
    const int side = H / 2, r = side / 2 - 10;
    sp_clock* c = sp_clock_new(page, W / 2 - side / 2, H / 4, side, side, r, side / 2, side / 2,
                               "/kyx/images/face.png", "/kyx/images/hand.png", "/kyx/images/hand.png");
    // A failed assertion returns from this lambda only, which is enough to keep a null clock from
    // the calls below.
    ASSERT_NE(c, nullptr);
    sp_clock_settime(c, 10, 8, 30);
    sp_clock_show(c);
    sp_clock_hide(c);
  });
}

TEST(WidgetPictures, Memo) {
  expect_gallery("memo", [](int W, int H) {
    // The directory comes first, since the picture is written into the test's own tree. Either
    // failure leaves the lambda before anything is drawn.
    ASSERT_TRUE(fileops::make_dirs(box::path("/kyx/images")));
    ASSERT_TRUE(rootbuilder::write_message_box_picture(box::path(rootbuilder::kMessageBoxPicture)));
    sp_page* page = dark_page();
    auto t = t16("The new output mode is on.\nKeep it?\nOK: keep    Back: undo");
    // The memo belongs to a page of its own, not on screen: it draws over
    // the page that is.
    sp_page* box_page = main_screen.page_table[sp_page_new()];
    // Centred by its fractions: a sixth of the width stays free on either side and a quarter of
    // the height above and below.
    sp_memo* m = sp_memo_new(box_page, W / 6, H / 4, W * 2 / 3, H / 2, t.data());
    sp_memo_set_fg_color(m, 0xFFFFFFFFu);
    sp_memo_set_border(m, 2);
    sp_memo_set_border_color(m, 0xFFA0B8D0u, 0xFFFFEE00u);
    sp_memo_show(m);
    (void)page;
  });
}

}  // namespace
