// What showdeck's pages share: the table of page indexes, the layout
// tables that place each widget for the screen size in use, the text tables
// that give each label its text in the menu language, the conversions
// between the 8-bit text of files and messages and the 16-bit text of the
// screen, the message box call and the page switch.
//
// Every page is built once at start-up by its initialiser, which registers
// it here (adv_set_page). A page is left for another by clearing the screen
// and switching with adv_switch_page; a slot whose page is not built (yet)
// is refused with a line and the screen stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------ page table --
enum PageSlot : int {
  PAGE_MAIN = 0,          // playback: empty and transparent over the video
  PAGE_UNIT = 1,          // settings main menu
  PAGE_OUTPUT = 2,
  PAGE_DISPLAY = 3,
  PAGE_INFORMATION = 4,
  PAGE_OPTION = 6,
  PAGE_TIMEADJ = 7,
  PAGE_MSGBOX = 8,
  PAGE_NETWORKINDEX = 10,
  PAGE_LAN = 11,
  PAGE_WAN = 12,
  PAGE_CMS = 13,
};
constexpr int PAGE_SLOTS = 14;

// The toolkit page index of each slot (slots 5 and 9 stay 0).
extern int32_t pages[PAGE_SLOTS];

// Stores a built page's index in its slot. 0, or -1 for a slot outside the
// table or an index that is no registered page.
int adv_set_page(int slot, int page_index);
// True when the slot's page has been built and registered.
bool adv_page_built(int slot);
// The slot's page record, or nullptr when it is not built.
struct sp_page* adv_page(int slot);
// The slot of the page on screen, or -1 when it is none of the slots.
int adv_current_slot();

// Forgets every registered page (a screen opened afresh; tests).
void adv_forget_pages();

// Clears both screen buffers and switches to the slot's page (its on-enter
// handler refills it). -1, with a line and nothing changed, when the page
// is not built.
int adv_switch_page(int slot);

// Switches to the slot's page without clearing the screen (the main page
// at start-up and over a lone full-screen video).
// -1, with a line and nothing changed, when the page is not built.
int adv_show_page(int slot);

// ---------------------------------------------------------- layout tables --
// One record per screen size; a row is 7 records in the order of the
// layout columns (resolution_type of the settings).
struct obj_location {
  const char* resolution;  // for people only: plays no part in the look-up
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

constexpr int LAYOUT_COLUMNS = 7;
// The layout columns' names, column 0 to 6.
extern const char* const layout_column_names[LAYOUT_COLUMNS];

// Row counts of the pages' layout tables.
constexpr int DISPLAY_OBJ_ROWS = 5;         // display_obj_location: output page
constexpr int OBJ_ROWS = 13;                // obj_location: display page
constexpr int NETWORKINDEX_OBJ_ROWS = 4;    // networkindex_obj_location
constexpr int NETWORK_OBJ_ROWS = 17;        // network_obj_location: wired network
constexpr int NETWORKWAN_OBJ_ROWS = 13;     // networkWAN_obj_location: Wi-Fi
constexpr int INFO_OBJ_ROWS = 17;           // info_obj_location
constexpr int TIME_OBJ_ROWS = 14;           // time_obj_location
constexpr int OPTION_OBJ_ROWS = 11;         // option_obj_location
constexpr int CMS_OBJ_ROWS = 17;            // cms_obj_location

// Row `row` of a layout table of `rows` rows on the current screen: record
// 7 x row + resolution_type. A row outside the table, or a layout column
// outside 0..6, gives an all-zero place (resolution "").
const obj_location& adv_layout(const obj_location* table, int rows, int row);

// ------------------------------------------------------------ text tables --
constexpr int TEXT_UNITS = 128;  // 16-bit units of a screen text, the last always 0

struct lan_obj {
  int32_t language;        // 0..8
  char key[256];           // the English text, the same in every language block
  uint16_t text[TEXT_UNITS];  // the shown text, 16-bit little-endian, 0-terminated
};
static_assert(sizeof(lan_obj) == 516, "a text record is 516 bytes");

constexpr int LANGUAGES = 9;  // 0 English .. 8 German

// Records per language (N) of the pages' text tables; each table holds
// LANGUAGES x N records, blocks in language order, except lan_obj_lan_Msg.
constexpr int LAN_OBJ_OUTPUT_N = 16;
constexpr int LAN_OBJ_OUTPUT_MSG_N = 1;
constexpr int LAN_OBJ_DISPLAY_N = 35;
constexpr int LAN_OBJ_NET_INDEX_N = 4;
constexpr int LAN_OBJ_LAN_N = 9;
constexpr int LAN_OBJ_LAN_MSG_N = 3;       // 21 records: blocks for languages 0, 1, 2, 3, 4, 7, 8 only
constexpr int LAN_OBJ_LAN_MSG_RECORDS = 21;
constexpr int LAN_OBJ_WLAN_N = 7;
constexpr int LAN_OBJ_INFOR_N = 8;
constexpr int LAN_OBJ_TIME_N = 11;
constexpr int LAN_OBJ_TIME_MSG_N = 1;
constexpr int LAN_OBJ_OPT_N = 23;
constexpr int LAN_OBJ_OPT_MSG_N = 12;
constexpr int LAN_OBJ_CMS_N = 3;
constexpr int LAN_OBJ_CMS_MSG_N = 1;

// Record k of the current menu language in a table of `records` records
// and `per_language` records per language: record option_language x N + k.
// A language outside 0..8 reads the English block; a k outside the block
// (or a short table) gives an empty record.
const lan_obj& adv_text(const lan_obj* table, int records, int per_language, int k);

// Record k of the block whose records carry `language` in their language
// field (for tables without a block for every language); the English block
// when there is none for that language, an empty record when k is outside.
const lan_obj& adv_text_by_language(const lan_obj* table, int records, int per_language, int language, int k);

// The time-zone list as a text table: 32 records, language 0, key and text
// the zone's text ("-12:00" .. "+13:00").
constexpr int TIMEZONE_OBJ_RECORDS = 32;
extern const lan_obj* const timezone_obj_opt;

// ------------------------------------------------------------ 16-bit text --
// Each byte of the 0-terminated 8-bit source becomes one 16-bit unit (the
// byte as the low half); no byte sequence is decoded. Writes no
// terminating unit: the caller passes a zeroed destination. The two-pointer
// form writes at most 255 units (a destination of 256 units, 512 bytes);
// the sized form at most dest_units - 1, so the unit after the text stays
// 0. Returns the number of units written; 0 when a pointer is null.
int ConvAsciiToUniCode16(uint16_t* dest, const char* src);
int ConvAsciiToUniCode16(uint16_t* dest, size_t dest_units, const char* src);

// Copies the low byte of each unit from the first on, while the unit's low
// byte is not 0 and its high byte is 0. Writes no terminating byte (the
// caller passes a zeroed destination): the two-pointer form at most 255
// bytes, the sized form at most dest_size - 1. Returns the number of bytes
// written; 0 when a pointer is null or the first unit is outside 1..255.
// The source is read up to its first 0 unit and never past 256 units.
int ConvUniCode16ToAscii(char* dest, const uint16_t* src);
int ConvUniCode16ToAscii(char* dest, size_t dest_size, const uint16_t* src);

// Debug print of a 16-bit text: "UniSrc[%d] is 0x%x\n" for each leading
// unit whose two bytes are both non-zero (at most 128). The byte offset
// reached.
int DumpUniCode16(const uint16_t* src);

// ------------------------------------------------------------ message box --
// Opens the message box page with a 16-bit text (at most 128 units are
// read) and a message type: hands text, type and the page on screen to the
// message box page, places the box by the size of the main page and
// switches to it. The first four arguments are not used. 0.
int show_MSGBox(int x, int y, int width, int height, const uint16_t* text, int type);

// The message box's rectangle for a main page of w x h: 1024 x 768 ->
// 204, 192, 600, 300; 720 x 480 -> 130, 120, 460, 240; 640 x 480 -> 110,
// 120, 420, 240; any other -> a quarter in from each edge.
void msgbox_rect(int w, int h, int* x, int* y, int* width, int* height);

// Clears the screen and switches to the given toolkit page index. 0.
int close_MSGBox(int page_index);
