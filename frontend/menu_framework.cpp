/*
 * Keeps the table that maps fixed slots to toolkit page indexes, and gives the pages their shared
 * look-ups for places, texts and text conversion. Initialisers fill the table through
 * adv_set_page; each later switch goes through adv_page_built, so an unbuilt slot never reaches
 * the toolkit. Look-ups fall back to an empty record instead of failing, so callers can use the
 * returned reference without a test. The layout and text look-ups read the current screen size and
 * language at each call, so a changed setting takes effect when a page is next filled.
 */
#include "menu_framework.h"

#include "page_msgbox.h"
#include "settings_files.h"

#include "panelkit.h"

#include <cstdio>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "screen texts are 16-bit little-endian units in memory");

int32_t pages[PAGE_SLOTS] = {};

namespace {

// Kept apart from pages because 0 is a valid toolkit index: a 0 there cannot tell an unbuilt slot
// from one holding page 0.
bool g_built[PAGE_SLOTS] = {};

bool slot_in_table(int slot) { return slot >= 0 && slot < PAGE_SLOTS; }

int refuse_unbuilt(int slot) {
  std::printf("page slot %d is not built; the screen stays as it is\n", slot);
  return -1;
}

const obj_location kNoPlace = {"", 0, 0, 0, 0};
const lan_obj kNoText = {};

// The time-zone list as text records, made once from the settings' list.
struct TimezoneTable {
  lan_obj records[TIMEZONE_OBJ_RECORDS];
  TimezoneTable() {
    // The zeroing also ends the texts, since ConvAsciiToUniCode16 writes no terminating unit.
    std::memset(records, 0, sizeof records);
    for (int i = 0; i < TIMEZONE_OBJ_RECORDS; ++i) {
      records[i].language = 0;
      std::snprintf(records[i].key, sizeof records[i].key, "%s", timezone_text(i));
      ConvAsciiToUniCode16(records[i].text, TEXT_UNITS, timezone_text(i));
    }
  }
};
const TimezoneTable kTimezones;

}  // namespace

const lan_obj* const timezone_obj_opt = kTimezones.records;

const char* const layout_column_names[LAYOUT_COLUMNS] = {"720x480",  "1280x720", "1920x1080", "1024x768",
                                                         "1280x768", "1366x768", "640x480"};

// ------------------------------------------------------------ page table --
int adv_set_page(int slot, int page_index) {
  if (!slot_in_table(slot) || page_index < 0 || page_index >= main_screen.page_count ||
      page_index >= SP_MAX_PAGES || main_screen.page_table[page_index] == nullptr) {
    std::printf("adv_set_page: slot %d cannot take page %d\n", slot, page_index);
    return -1;
  }
  pages[slot] = page_index;
  g_built[slot] = true;
  return 0;
}

bool adv_page_built(int slot) {
  // The index is tested again after this flag, because the toolkit's table may have changed since
  // the page was registered.
  if (!slot_in_table(slot) || !g_built[slot]) return false;
  int index = pages[slot];
  return index >= 0 && index < main_screen.page_count && index < SP_MAX_PAGES &&
         main_screen.page_table[index] != nullptr;
}

sp_page* adv_page(int slot) { return adv_page_built(slot) ? main_screen.page_table[pages[slot]] : nullptr; }

int adv_current_slot() {
  // Unbuilt slots are skipped, or their index 0 would match whenever toolkit page 0 is on screen.
  // If two slots hold the same page, the lower slot is returned.
  for (int s = 0; s < PAGE_SLOTS; ++s)
    if (adv_page_built(s) && pages[s] == main_screen.current_page) return s;
  return -1;
}

void adv_forget_pages() {
  for (int s = 0; s < PAGE_SLOTS; ++s) {
    g_built[s] = false;
    pages[s] = 0;
  }
}

int adv_switch_page(int slot) {
  if (!adv_page_built(slot)) return refuse_unbuilt(slot);
  // Callers such as UpdateFW_FromCMS already hold a guard here, so the screen lock has to allow
  // nesting. Holding it across both calls keeps other drawing from coming between the clearing and
  // the switch.
  sp_screen_guard guard;
  sp_page_clean();
  return sp_switch_page(pages[slot]);
}

int adv_show_page(int slot) {
  if (!adv_page_built(slot)) return refuse_unbuilt(slot);
  sp_screen_guard guard;
  return sp_switch_page(pages[slot]);
}

// ---------------------------------------------------------- layout tables --
const obj_location& adv_layout(const obj_location* table, int rows, int row) {
  int column = resolution_type;
  if (table == nullptr || row < 0 || row >= rows || column < 0 || column >= LAYOUT_COLUMNS) return kNoPlace;
  // Row 2 in column 3, for example, is record 7 x 2 + 3 = 17.
  return table[LAYOUT_COLUMNS * row + column];
}

// ------------------------------------------------------------ text tables --
const lan_obj& adv_text(const lan_obj* table, int records, int per_language, int k) {
  if (table == nullptr || per_language <= 0 || k < 0 || k >= per_language) return kNoText;
  int language = option_language >= 0 && option_language < LANGUAGES ? option_language : 0;
  long index = long(language) * per_language + k;
  // With 3 records per language and 21 in all, language 7 and k = 1 give 22, which is past the
  // end, so record 1 is used. This test sees only the table's length, so a table that skips a
  // language in the middle needs adv_text_by_language.
  if (index >= records) index = k;  // a table without that block: English
  if (index >= records) return kNoText;
  return table[index];
}

const lan_obj& adv_text_by_language(const lan_obj* table, int records, int per_language, int language, int k) {
  if (table == nullptr || per_language <= 0 || k < 0 || k >= per_language) return kNoText;
  // The first pass looks for the wanted language and the second for English. The second also runs
  // when the language has a block with too few records. Records are counted in table order, so a
  // block need not be contiguous.
  for (int pass = 0; pass < 2; ++pass) {
    int want = pass == 0 ? language : 0;
    int seen = 0;
    for (int i = 0; i < records; ++i) {
      if (table[i].language != want) continue;
      if (seen++ == k) return table[i];
    }
  }
  return kNoText;
}

// ------------------------------------------------------------ 16-bit text --
int ConvAsciiToUniCode16(uint16_t* dest, size_t dest_units, const char* src) {
  if (dest == nullptr || src == nullptr || dest_units == 0) return 0;
  int n = 0;
  // The cast to unsigned char prevents sign extension: byte 0xE4 must become 0x00E4, not 0xFFE4.
  for (; size_t(n) + 1 < dest_units && src[n] != '\0'; ++n) dest[n] = uint16_t(static_cast<unsigned char>(src[n]));
  return n;
}

int ConvAsciiToUniCode16(uint16_t* dest, const char* src) { return ConvAsciiToUniCode16(dest, 256, src); }

int ConvUniCode16ToAscii(char* dest, size_t dest_size, const uint16_t* src) {
  if (dest == nullptr || src == nullptr || dest_size == 0) return 0;
  int n = 0;
  for (; size_t(n) + 1 < dest_size && n < 256; ++n) {
    uint16_t u = src[n];
    // Text stops at the first unit that does not fit in one byte, so 0x0041 0x4E2D 0x0042 gives
    // just "A".
    if ((u & 0xFF) == 0 || (u >> 8) != 0) break;
    dest[n] = char(u & 0xFF);
  }
  return n;
}

int ConvUniCode16ToAscii(char* dest, const uint16_t* src) { return ConvUniCode16ToAscii(dest, 256, src); }

int DumpUniCode16(const uint16_t* src) {
  if (src == nullptr) return 0;
  int offset = 0;
  for (int i = 0; i < TEXT_UNITS; ++i) {
    uint16_t u = src[i];
    if ((u & 0xFF) == 0 || (u >> 8) == 0) break;
    std::printf("UniSrc[%d] is 0x%x\n", offset, unsigned(u & 0xFF));
    offset += 2;
  }
  return offset;
}

// ------------------------------------------------------------ message box --
void msgbox_rect(int w, int h, int* x, int* y, int* width, int* height) {
  if (w == 1024 && h == 768) {
    *x = 204, *y = 192, *width = 600, *height = 300;
  } else if (w == 720 && h == 480) {
    *x = 130, *y = 120, *width = 460, *height = 240;
  } else if (w == 640 && h == 480) {
    *x = 110, *y = 120, *width = 420, *height = 240;
  } else {
    *x = int(w * 0.25), *y = int(h * 0.25), *width = int(w * 0.5), *height = int(h * 0.5);
  }
}

int show_MSGBox(int, int, int, int, const uint16_t* text, int type) {
  // The box's text is a screen text of at most 128 units, always ended.
  uint16_t bounded[TEXT_UNITS] = {};
  // At most 127 units are copied, which leaves the last one 0 even when the source has no end
  // within that range.
  if (text != nullptr)
    for (int i = 0; i + 1 < TEXT_UNITS && text[i] != 0; ++i) bounded[i] = text[i];

  sp_screen_guard guard;
  // This must come before the switch, while current_page is still the page beneath the box. The
  // options are handed over even if the box page turns out not to be built.
  set_msg_option(bounded, type, main_screen.current_page);
  sp_page* box = adv_page(PAGE_MSGBOX);
  if (box == nullptr) {
    refuse_unbuilt(PAGE_MSGBOX);
    return 0;
  }
  sp_page* main_page = adv_page(PAGE_MAIN);
  // The main page's size decides the placement; the screen's size stands in until that page is
  // built. A 1920 x 1080 page gives 480, 270, 960, 540.
  int w = main_page != nullptr ? main_page->width : main_screen.width;
  int h = main_page != nullptr ? main_page->height : main_screen.height;
  msgbox_rect(w, h, &box->x, &box->y, &box->width, &box->height);
  sp_switch_page(pages[PAGE_MSGBOX]);
  return 0;
}

// Takes a toolkit page index, not a slot, matching the current_page value that show_MSGBox hands
// to the box. The index is passed on without the built test that adv_switch_page makes.
int close_MSGBox(int page_index) {
  sp_screen_guard guard;
  sp_page_clean();
  sp_switch_page(page_index);
  return 0;
}
