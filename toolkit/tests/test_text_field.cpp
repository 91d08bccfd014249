// The text field: multi-tap entry with keys that come the real way under a
// manual clock, the limit, delete and shift, the password mask, its setters
// and its drawing.
#include "widget_support.h"

#include <gtest/gtest.h>

namespace {

// The tests below use page, press and pass without declaring them; they come from the base
// fixture.
class FieldKeys : public wt::KeyPage {};

// One row of the entry table: the field is made with start, set up with input_type and limit,
// driven by script, and its whole text is then compared with want.
struct EntryCase {
  const char* what;
  // 0 cycles through letters as well as digits; 1 takes a digit per press, so pressing code 10
  // twice gives 99.
  int input_type;
  // Written straight into the field, so 256 stays 256 here although the setter would cut it to
  // 255.
  int limit;
  std::string start;
  // Keys by code; "P" a pause of 1.1 s, "p" one of 0.5 s, "S" shift (34),
  // "D" delete (32).
  const char* script;
  std::string want;
};

// A digit key's code is its digit plus one, with code 1 typing 0. Code 3 therefore runs through 2
// a b c A B C, and the eighth press is 2 again. In the limit rows the 14 letters a to n leave room
// for one more: code 4 fills it with 3, code 5 is refused, and a second code 4 replaces the 3 with
// d because cycling adds no length.
const EntryCase kEntry[] = {
    {"three presses of 3 give b", 0, 256, "", "3 3 3", "b"},
    {"a fourth gives c", 0, 256, "", "3 3 3 3", "c"},
    {"then A", 0, 256, "", "3 3 3 3 3", "A"},
    {"then C", 0, 256, "", "3 3 3 3 3 3 3", "C"},
    {"then 2", 0, 256, "", "3 3 3 3 3 3 3 3", "2"},
    {"and back to a", 0, 256, "", "3 3 3 3 3 3 3 3 3", "a"},
    {"half a second is within the second", 0, 256, "", "3 p 3", "a"},
    {"shift: 7 P Q R S 7", 0, 256, "", "S 8 8 8 8 8", "S"},
    {"shift: back to 7", 0, 256, "", "S 8 8 8 8 8 8", "7"},
    {"shift twice is off again", 0, 256, "", "S S 8 8", "p"},
    {"another key appends", 0, 256, "", "3 4", "23"},
    {"a pause of over a second starts a new character", 0, 256, "", "3 P 3", "22"},
    {"punctuation cycles to the space", 0, 256, "", "35 35 35 35 35", " "},
    {"digits only: each press a digit", 1, 256, "", "10 10", "99"},
    {"digits only: punctuation is a dot", 1, 256, "", "35 35", ".."},
    {"digits only: every key its digit", 1, 256, "", "2 3 4 5 6 7 8 9 10 1", "1234567890"},
    {"limit 15 full: another key is refused", 0, 15, "abcdefghijklmn", "4 5", "abcdefghijklmn3"},
    {"limit 15 full: the same key still cycles", 0, 15, "abcdefghijklmn", "4 4", "abcdefghijklmnd"},
    {"limit 15 full, digits: nothing more", 1, 15, "abcdefghijklmno", "4", "abcdefghijklmno"},
    {"delete on an empty field does nothing", 0, 256, "", "D", ""},
    {"delete after ab leaves a", 0, 256, "", "3 3 P 3 3 3 D", "a"},
    {"after delete a key appends", 0, 256, "", "3 3 D 3", "2"},
    {"after delete the same key appends", 0, 256, "x", "3 D 3 3", "xa"},
    {"the field keeps 127 characters whatever its limit", 1, 256, std::string(125, 'x'), "2 3 4",
     std::string(125, 'x') + "12"},
};

TEST_F(FieldKeys, MultiTapEntry) {
  for (const EntryCase& c : kEntry) {
    SCOPED_TRACE(c.what);
    auto start = tk::u16(c.start.c_str());
    sp_text_field* f = sp_text_field_new(page, 10, 10, 200, 30, start.data());
    ASSERT_NE(f, nullptr);
    sp_text_field_set_type(f, c.input_type);
    f->limit = c.limit;
    sp_text_field_set_focus(f);
    std::string script = c.script;
    size_t at = 0;
    // Cuts the script at single spaces, so "3 P 3" becomes a press, a pause and a press. Two
    // spaces in a row would give an empty token, on which std::stoi throws.
    while (at < script.size()) {
      size_t end = script.find(' ', at);
      if (end == std::string::npos) end = script.size();
      std::string tok = script.substr(at, end - at);
      at = end + 1;
      if (tok == "P") pass(1.1);
      else if (tok == "p") pass(0.5);
      else if (tok == "S") press(34);
      else if (tok == "D") press(32);
      else press(std::stoi(tok));
    }
    EXPECT_EQ(wt::ascii(f->text), c.want);
    // The last of the 128 units must remain the ending 0, even in the row that fills the text with
    // 125 + 2 characters and presses one key more.
    EXPECT_EQ(f->text[127], 0);
    sp_text_field_unset_focus(f);
    pass(2);  // the next case starts without a character in cycle
    sp_container_del_obj(page, f);
  }
}

TEST_F(FieldKeys, FocusLendsThePageItsKeysAndUnfocusGivesThemBack) {
  // The lambda captures nothing, so it converts to a plain handler pointer; the + in the
  // comparisons below forces that conversion.
  auto mine = [](sp_event*) { return 7; };
  // Codes 3 and 32 are keys the field takes over, while 19 is one it leaves alone, so both
  // outcomes are covered.
  sp_page_set_key_handler(page, 3, mine);
  sp_page_set_key_handler(page, 32, mine);
  sp_page_set_key_handler(page, 19, mine);
  sp_text_field* f = sp_text_field_new(page, 0, 0, 100, 20, nullptr);
  sp_text_field_set_focus(f);
  EXPECT_EQ(page->focus, f);
  EXPECT_TRUE(f->status & SP_STATUS_FOCUS);
  for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 35}) EXPECT_EQ(page->key_handlers[code], sp_text_field_add_char) << code;
  EXPECT_EQ(page->key_handlers[32], sp_text_field_del_char);
  EXPECT_EQ(page->key_handlers[34], sp_text_field_shift_char);
  EXPECT_EQ(page->key_handlers[19], +mine) << "keys the field does not use stay the page's";
  // Focus taken twice keeps the page's own handlers saved.
  sp_text_field_set_focus(f);
  sp_text_field_unset_focus(f);
  EXPECT_FALSE(f->status & SP_STATUS_FOCUS);
  // If the second focus had saved the handlers again, it would have stored the field's own over
  // the page's, and this would find sp_text_field_add_char instead.
  EXPECT_EQ(page->key_handlers[3], +mine);
  EXPECT_EQ(page->key_handlers[32], +mine);
  // A key that had no handler keeps the field's, which does nothing while
  // no text field is the focus.
  EXPECT_EQ(page->key_handlers[4], sp_text_field_add_char);
  // A plain container takes the focus, so the press of 4 reaches the handler left behind while the
  // focus is no text field; the empty text shows that it typed nothing.
  sp_container* other = sp_container_new(page, 0, 50, 10, 10);
  page->focus = other;
  press(4);
  EXPECT_EQ(f->text[0], 0);

  // A field without a page takes no keys.
  sp_text_field* orphan = sp_text_field_new(nullptr, 0, 0, 10, 10, nullptr);
  sp_page_set_key_handler(page, 5, mine);
  sp_text_field_set_focus(orphan);
  EXPECT_TRUE(orphan->status & SP_STATUS_FOCUS);
  EXPECT_EQ(page->key_handlers[5], +mine);
  EXPECT_EQ(page->focus, other);
  sp_text_field_unset_focus(orphan);
  // The orphan was linked into no page, so the test frees it through its own slot.
  orphan->free(orphan);
}

TEST(TextField, SettersAndCreationValues) {
  tk::Screen screen;
  sp_page* page = sp_current_page();
  auto t = tk::u16("10.0.0.1");
  sp_text_field* f = sp_text_field_new(page, 1, 2, 30, 40, t.data());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, SP_TYPE_TEXT_FIELD);
  EXPECT_EQ(f->flags, SP_FLAG_KEEP_BG);
  EXPECT_EQ(f->mask_char, '*');
  EXPECT_EQ(f->password, 0);
  EXPECT_EQ(f->limit, 256);
  EXPECT_EQ(f->font_size, 16);
  EXPECT_EQ(f->style, 3);
  EXPECT_EQ(f->input_type, 0);
  EXPECT_EQ(f->fg_color, 0xFFAAAAAAu);
  EXPECT_EQ(f->bg_scolor_focus, 0xFF000000u);
  EXPECT_EQ(wt::ascii(f->text), "10.0.0.1");
  EXPECT_EQ(f->page, page->page);
  EXPECT_EQ(f->free, sp_obj_free);
  EXPECT_EQ(f->set_select, sp_slot<sp_text_field_set_select>);

  // Values above 255 are cut to 255; smaller ones, 0 included, are stored as given.
  const std::pair<int, int> limits[] = {{300, 255}, {255, 255}, {254, 254}, {15, 15}, {0, 0}};
  for (auto [n, want] : limits) {
    sp_text_field_set_limit(f, n);
    EXPECT_EQ(f->limit, want) << n;
  }
  EXPECT_EQ(sp_text_field_set_pw_type(f, '#', 1), 0);
  EXPECT_EQ(f->mask_char, '#');
  EXPECT_EQ(f->password, 1);
  // A label passed as a text field has to be refused by its type before anything is written, since
  // the two records need not agree beyond their common part. Its colour is compared before and
  // after to catch a stray write.
  sp_text_label* label = sp_text_label_new(page, 0, 0, 5, 5, nullptr);
  uint32_t before = label->fg_color;
  EXPECT_EQ(sp_text_field_set_pw_type(reinterpret_cast<sp_text_field*>(label), '#', 1), -1);
  EXPECT_EQ(label->fg_color, before) << "nothing set on another kind";

  // Selection changes the bit only.
  sp_text_field_set_select(f);
  EXPECT_TRUE(f->status & SP_STATUS_SELECT);
  // Unlike the text button, whose selection redraws at once and leaves it marked visible, a field
  // that was never shown stays unmarked.
  EXPECT_FALSE(f->status & SP_STATUS_VISIBLE);
  sp_text_field_unset_select(f);
  EXPECT_FALSE(f->status & SP_STATUS_SELECT);
}

// The password mask shows as many mask characters as the text has, drawn
// exactly as a text of them would be.
TEST(TextFieldText, PasswordShowsTheMask) {
  tk::TextScreen ts;
  sp_page* page = sp_current_page();
  nv::set("FontSize", "21");
  auto abc = tk::u16("abc");
  auto stars = tk::u16("***");
  // Both fields have the same x, size and colours and lie 50 rows apart, so pixel (10 + c, 10 + r)
  // of one corresponds to (10 + c, 60 + r) of the other.
  sp_text_field* secret = sp_text_field_new(page, 10, 10, 120, 30, abc.data());
  sp_text_field_set_pw_type(secret, '*', 1);
  sp_text_field* plain = sp_text_field_new(page, 10, 60, 120, 30, stars.data());
  sp_text_field_show(secret);
  sp_text_field_show(plain);
  // Counts pixels in the creation text colour. Without it, two boxes that drew no text at all
  // would match and the test would pass.
  size_t ink = 0;
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 120; ++c) {
      ASSERT_EQ(tk::Screen::drawn(10 + c, 10 + r), tk::Screen::drawn(10 + c, 60 + r)) << c << "," << r;
      ink += tk::Screen::drawn(10 + c, 10 + r) == 0xFFAAAAAAu;
    }
  }
  EXPECT_GT(ink, 0u);
  EXPECT_EQ(wt::ascii(secret->text), "abc") << "the text itself is kept";
}

}  // namespace
