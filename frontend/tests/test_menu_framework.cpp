// The menu framework: the page table and page switches, the layout and text
// look-ups, the 16-bit text conversions, the message box and the tick.
#include "showdeck_fixture.h"

#include "tick.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace showdeck_test;
using testing_box::wait_until;

namespace {

// For the tests that need the screen and the main page built by ShowdeckTest. The plain TESTs in
// between run without that set-up, so they put back the globals they change themselves.
class Framework : public ShowdeckTest {};

TEST(TextConversion, BytesBecomeUnitsAndBack) {
  uint16_t units[8] = {};
  EXPECT_EQ(ConvAsciiToUniCode16(units, "abc"), 3);
  // The expected bytes have the low byte of each unit first. The fourth pair is the zero unit that
  // ends the text and is not in the returned count of 3.
  const unsigned char want[8] = {0x61, 0, 0x62, 0, 0x63, 0, 0, 0};
  EXPECT_EQ(std::memcmp(units, want, sizeof want), 0);
  char back[8] = {};
  EXPECT_EQ(ConvUniCode16ToAscii(back, units), 3);
  EXPECT_STREQ(back, "abc");

  // UTF-8 is not decoded: each byte is a unit of its own.
  uint16_t e[8] = {};
  EXPECT_EQ(ConvAsciiToUniCode16(e, "\xC3\xA9"), 2);
  // A byte above 0x7F must widen without its sign; sign extension would give 0xFFC3 here.
  EXPECT_EQ(e[0], 0xC3);
  EXPECT_EQ(e[1], 0xA9);

  struct Case {
    std::vector<uint16_t> src;
    int copied;
    const char* text;
  } cases[] = {
      {{'a', 'b', 0x4E2D, 'c', 0}, 2, "ab"},  // stops at a unit with a high byte
      {{0x4E2D, 'a', 0}, 0, ""},              // the first unit is outside 1..255
      {{0}, 0, ""},
      {{0x0100 | 'a', 0}, 0, ""},
  };
  for (const Case& c : cases) {
    char out[8] = {};
    EXPECT_EQ(ConvUniCode16ToAscii(out, c.src.data()), c.copied);
    EXPECT_STREQ(out, c.text);
  }
  EXPECT_EQ(ConvAsciiToUniCode16(nullptr, "a"), 0);
  EXPECT_EQ(ConvAsciiToUniCode16(units, nullptr), 0);
  EXPECT_EQ(ConvUniCode16ToAscii(nullptr, units), 0);
  EXPECT_EQ(ConvUniCode16ToAscii(back, nullptr), 0);
}

TEST(TextConversion, ConversionsStayInsideTheirBuffers) {
  // 600 characters are more than any buffer below holds, so each count shows the limit of the
  // conversion and not the length of the text.
  std::string longer(600, 'x');
  // The two-pointer forms fill at most 255 of the 256 units (bytes) of the
  // box's text buffers; the sized forms keep the last place for the end.
  std::vector<uint16_t> units(256, 0);
  EXPECT_EQ(ConvAsciiToUniCode16(units.data(), longer.c_str()), 255);
  EXPECT_EQ(units[255], 0);
  std::vector<uint16_t> small(5, 0xFFFF);
  EXPECT_EQ(ConvAsciiToUniCode16(small.data(), 5, longer.c_str()), 4);
  EXPECT_EQ(small[4], 0xFFFF);  // not written: the caller's zero ends the text
  std::vector<char> bytes(256, 0);
  EXPECT_EQ(ConvUniCode16ToAscii(bytes.data(), units.data()), 255);
  EXPECT_EQ(bytes[255], 0);
  std::vector<char> four(4, 0);
  EXPECT_EQ(ConvUniCode16ToAscii(four.data(), 4, units.data()), 3);
}

TEST(TextConversion, DumpPrintsUnitsWithBothBytesSet) {
  // The printed index counts bytes, not units: 0x0141 is unit 1 and appears as UniSrc[2], with its
  // low byte 0x41 only. The 'a' has a zero high byte and is not printed.
  uint16_t t[4] = {0x4E2D, 0x0141, 'a', 0};
  Printed out;
  EXPECT_EQ(DumpUniCode16(t), 4);
  EXPECT_EQ(out.text(), "UniSrc[0] is 0x2d\nUniSrc[2] is 0x41\n");
}

TEST(Layout, RowsAndColumnsOfTheCurrentScreen) {
  std::vector<obj_location> table(7 * 13);
  // Each record carries its own index in x, so the x that comes back tells which record was
  // picked.
  for (size_t i = 0; i < table.size(); ++i) table[i] = {layout_column_names[i % 7], int32_t(i), 0, 0, 0};
  resolution_type = 1;  // 1280 x 720
  // A row holds one record for each of the 7 resolutions, so row k of column 1 is record 7 * k +
  // 1; row 2 gives x = 15.
  for (int k = 0; k < 13; ++k) EXPECT_EQ(adv_layout(table.data(), 13, k).x, 7 * k + 1);
  EXPECT_STREQ(adv_layout(table.data(), 13, 0).resolution, "1280x720");
  // Rows run from 0 to 12. A row outside them gives an empty record instead of reading past the
  // table.
  EXPECT_EQ(adv_layout(table.data(), 13, 13).x, 0);
  EXPECT_EQ(adv_layout(table.data(), 13, -1).x, 0);
  // The columns are 0 to 6, so 7 is the first resolution without one and gives an empty record
  // too.
  resolution_type = 7;
  EXPECT_EQ(adv_layout(table.data(), 13, 2).x, 0);
  resolution_type = 0;
}

TEST(Texts, RecordOfTheMenuLanguage) {
  std::vector<lan_obj> table(9 * LAN_OBJ_DISPLAY_N);
  for (size_t i = 0; i < table.size(); ++i) {
    // The key is the record's index in the whole table, while the language is the number of its
    // block.
    table[i].language = int32_t(i / LAN_OBJ_DISPLAY_N);
    std::snprintf(table[i].key, sizeof table[i].key, "%zu", i);
  }
  int saved = option_language;
  // Blocks follow each other in language order, so language 7 starts at 7 * LAN_OBJ_DISPLAY_N =
  // 245, which makes a block 35 records long.
  option_language = 7;  // Italian
  for (int k = 0; k < LAN_OBJ_DISPLAY_N; ++k)
    EXPECT_EQ(std::string(adv_text(table.data(), int(table.size()), LAN_OBJ_DISPLAY_N, k).key),
              std::to_string(245 + k));
  EXPECT_STREQ(adv_text(table.data(), int(table.size()), LAN_OBJ_DISPLAY_N, LAN_OBJ_DISPLAY_N).key, "");
  option_language = 12;  // outside the languages: English
  EXPECT_STREQ(adv_text(table.data(), int(table.size()), LAN_OBJ_DISPLAY_N, 3).key, "3");
  option_language = saved;

  // A table without a block for every language is looked up by the records'
  // language field.
  std::vector<lan_obj> msgs(LAN_OBJ_LAN_MSG_RECORDS);
  // Languages 5 and 6 have no block, so a block's position is not its language: 7 sits in block 5.
  // Indexing by language would ask for record 7 * 3 + 2 = 23 of a table of 21.
  const int langs[] = {0, 1, 2, 3, 4, 7, 8};
  for (int b = 0; b < 7; ++b)
    for (int k = 0; k < 3; ++k) {
      msgs[b * 3 + k].language = langs[b];
      std::snprintf(msgs[b * 3 + k].key, 256, "%d-%d", langs[b], k);
    }
  EXPECT_STREQ(adv_text_by_language(msgs.data(), 21, 3, 7, 2).key, "7-2");
  // A language without a block falls back to language 0, while a text number past the block, as in
  // the next check, gives an empty record.
  EXPECT_STREQ(adv_text_by_language(msgs.data(), 21, 3, 6, 1).key, "0-1");  // no Japanese block
  EXPECT_STREQ(adv_text_by_language(msgs.data(), 21, 3, 7, 3).key, "");
}

TEST(Texts, TheTimeZoneList) {
  EXPECT_EQ(timezone_obj_opt[0].language, 0);
  EXPECT_STREQ(timezone_obj_opt[0].key, "-12:00");
  EXPECT_STREQ(timezone_obj_opt[31].key, "+13:00");
  char back[16] = {};
  // The list is not one entry per whole hour: counting hours from -12:00, entry 8 would be -04:00,
  // but it is -04:30. An index therefore cannot be computed from the offset.
  ConvUniCode16ToAscii(back, sizeof back, timezone_obj_opt[8].text);
  EXPECT_STREQ(back, "-04:30");
}

TEST(MessageBox, PlacedByTheMainPagesSize) {
  // The general rule is a quarter of the page as margin and half of it as size, rounded down: 1366
  // x 768 gives x = 341 and width = 683. The sizes 1024 x 768, 720 x 480 and 640 x 480 have
  // rectangles of their own.
  struct Case {
    int w, h, x, y, width, height;
  } cases[] = {{1920, 1080, 480, 270, 960, 540}, {1280, 720, 320, 180, 640, 360}, {1024, 768, 204, 192, 600, 300},
               {720, 480, 130, 120, 460, 240},   {640, 480, 110, 120, 420, 240},  {1366, 768, 341, 192, 683, 384}};
  for (const Case& c : cases) {
    int x, y, w, h;
    msgbox_rect(c.w, c.h, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.x, c.y, c.width, c.height})) << c.w << "x" << c.h;
  }
}

TEST_F(Framework, TheMessageBoxOpensOverThePageOnScreen) {
  int box = sp_page_new();
  ASSERT_GE(box, 0);
  ASSERT_EQ(adv_set_page(PAGE_MSGBOX, box), 0);
  uint16_t text[128] = {};
  ConvAsciiToUniCode16(text, 128, "hello");
  Printed out;
  // The first four arguments do not place the box: the page ends up at the rectangle msgbox_rect
  // gives for 1280 x 720.
  EXPECT_EQ(show_MSGBox(1, 2, 3, 4, text, 0), 0);
  sp_page* p = main_screen.page_table[box];
  EXPECT_EQ(std::vector<int>({p->x, p->y, p->width, p->height}), std::vector<int>({320, 180, 640, 360}));
  EXPECT_EQ(main_screen.current_page, box);
  EXPECT_NE(out.text().find("from page " + std::to_string(pages[PAGE_MAIN]) + ") not shown:hello"),
            std::string::npos)
      << out.text();
  // The page to return to is passed in by the caller.
  EXPECT_EQ(close_MSGBox(pages[PAGE_MAIN]), 0);
  EXPECT_EQ(main_screen.current_page, pages[PAGE_MAIN]);
}

TEST_F(Framework, PagesNotBuiltAreNeverSwitchedTo) {
  EXPECT_TRUE(adv_page_built(PAGE_MAIN));
  EXPECT_EQ(adv_current_slot(), int(PAGE_MAIN));
  // The list mixes named slots without a page, bare slot numbers and a negative one; all must be
  // refused with the current page left alone.
  for (int slot : {int(PAGE_UNIT), int(PAGE_OUTPUT), int(PAGE_MSGBOX), 5, 9, 14, -1}) {
    EXPECT_FALSE(adv_page_built(slot));
    EXPECT_EQ(adv_switch_page(slot), -1);
    EXPECT_EQ(main_screen.current_page, pages[PAGE_MAIN]);
  }
  uint16_t text[4] = {'h', 'i', 0, 0};
  // Without a message box page the call still returns 0, so its result does not tell whether a box
  // was shown.
  EXPECT_EQ(show_MSGBox(0, 0, 0, 0, text, 1), 0);
  EXPECT_EQ(main_screen.current_page, pages[PAGE_MAIN]);
  EXPECT_EQ(adv_set_page(PAGE_UNIT, 31), -1);  // no such page
  // Here the page exists and the slot is what gets refused, the reverse of the check before it.
  EXPECT_EQ(adv_set_page(PAGE_SLOTS, pages[PAGE_MAIN]), -1);
  EXPECT_EQ(pages[5], 0);
  EXPECT_EQ(pages[9], 0);
}

TEST_F(Framework, TheTickActsByStatusAndPage) {
  struct Case {
    const char* status;
    const char* printed;
  } cases[] = {
      {nullptr, "global time ticker status = (null) \n"},
      {"playing", "global time ticker status = playing \nglobal.c alarm error\n"},
      {"Locking",
       "global time ticker status = Locking \n111 alarm 1\ncopy_state: the storage copy is not built yet; nothing to "
       "watch\n"},
  };
  // A null status stands for the name being unset, which the tick prints as (null) and then does
  // nothing more that prints.
  for (const Case& c : cases) {
    if (c.status != nullptr) nv::set("STATUS", c.status);
    else nv::unset("STATUS");
    // Made anew in each pass, because gtest allows one capture of stdout at a time and the
    // destructor ends this one.
    Printed out;
    timer_tick_work();
    EXPECT_EQ(out.text(), c.printed);
  }
  // The information page on screen: its refresh runs, nothing is printed.
  int info = sp_page_new();
  ASSERT_EQ(adv_set_page(PAGE_INFORMATION, info), 0);
  // Set directly instead of through a page switch. The status is Locking as in the last case
  // above, so the missing alarm lines come from the page alone.
  main_screen.current_page = info;
  nv::set("STATUS", "Locking");
  Printed out;
  timer_tick_work();
  EXPECT_EQ(out.text(), "global time ticker status = Locking \n");
}

// Standard output into a pipe, read as it comes, so that a test can wait
// for a line another thread prints.
class PrintedAsItComes {
 public:
  // Flushing first sends text already buffered to the old output and not into the pipe. Once p[1]
  // is closed, descriptor 1 is the pipe's one writing end in this process. If the pipe cannot be
  // made, read_ stays -1 and stdout is left as it was.
  PrintedAsItComes() {
    std::fflush(stdout);
    saved_ = dup(1);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    read_ = p[0];
    dup2(p[1], 1);
    close(p[1]);
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each line reaches the pipe as it is printed
  }
  // The flush must come while descriptor 1 is still the pipe and its reading end is open: later,
  // the remaining lines would land in the real output, and writing to a pipe without a reader
  // raises SIGPIPE.
  ~PrintedAsItComes() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    if (read_ >= 0) close(read_);
  }
  // Reads until `text` has come, at most `limit_ms`.
  bool wait_for(const std::string& text, int limit_ms = 5000) {
    // Uses the real steady clock, since the box's clock is a manual one in these tests and would
    // not measure the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // Searches everything read so far, so a text split over two reads is found, and one that came
    // earlier counts at once.
    while (text_.find(text) == std::string::npos) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                         .count());
      if (left <= 0) return false;
      pollfd p = {read_, POLLIN, 0};
      // poll also returns early when a signal such as SIGALRM interrupts it; the loop then goes
      // round with only the time that is left.
      if (poll(&p, 1, left) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(read_, buf, sizeof buf);
      if (n > 0) text_.append(buf, size_t(n));
    }
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  // The original stdout, kept so that the destructor can put it back on descriptor 1.
  int saved_ = -1;
  int read_ = -1;
  std::string text_;
};

TEST_F(Framework, TheAlarmSignalRunsTheTickOnItsThread) {
  // Must come before the raise: without a handler, SIGALRM ends the process.
  ASSERT_EQ(start_tick(), 0);
  nv::set("STATUS", "playing");
  // Printed would not do here: reading its text ends the capture, so it cannot wait for lines that
  // the tick's thread prints later.
  PrintedAsItComes out;
  raise(SIGALRM);
  EXPECT_TRUE(out.wait_for("global time ticker status = playing \nglobal.c alarm error\n")) << out.text();
}

}  // namespace
