// The scenario and zone description parser.
//
// A content package on /opt lays the screen out in zones (the scenario file
// Scenario/<folder>/mv210.xml) and lists each zone's items (the zone files
// zone<N>/content.xml). The parser reads both with expat and turns them into
// the zone table and one list of content items in document order, which the
// scenario playback then splits between the front end and the media player.
//
// The parser state below is process-wide: the scenario playback resets it
// before each scenario and is the only user while it runs (one playback is
// set up at a time).
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------ zone table --
struct ZoneLayoutRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  char FtpURL[256];  // kept, not used further
};

constexpr int ZONE_RECORDS = 100;  // 98 and 99 are the zones named Zone98 and Zone99
extern ZoneLayoutRecord scenario_zone[ZONE_RECORDS];

// ---------------------------------------------------------- content items --
enum ContentItemType : uint32_t {
  ITEM_NONE = 0,
  ITEM_PHOTO = 1,
  ITEM_VIDEO = 2,  // also a photo inside a "VorP" zone: the media player shows it
  ITEM_MESSAGE = 3,
  ITEM_BACKGROUND = 4,
  ITEM_RSS = 5,
  ITEM_IN_COUNT = 6,
  ITEM_STAY_COUNT = 7,
  ITEM_IPCAM = 8,
  ITEM_WEATHER = 9,
  ITEM_PHOTO_CURRENCY = 10,
  ITEM_CSV_CURRENCY = 11,
  ITEM_TYPE_LAST = 11
};

// One content item. Its texts are held at their own length (a package of
// hundreds of thousands of items must not cost two 256-byte texts each);
// each is at most the 255 bytes that the records sent for it carry, and ""
// when the item has none. Nodes and their texts live in the list's own
// storage, released with the whole list by free_content_list().
struct ContentItemNode {
  uint32_t type;
  const char* text1;  // media path, URL or city code
  const char* text2;  // city name, FTP URL, standby message path
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t play_time;
  int32_t speed;       // for a live camera: its stream control port (set by the playback)
  int32_t direction;   // for weather: the temperature unit
  int32_t transition;  // for message items: the number of message files
  uint32_t bg_color;
  uint32_t font_color;
  ContentItemNode* next;
  ContentItemNode* prev;
};

// The longest text a record carries in one of its 256-byte fields.
constexpr size_t ITEM_TEXT_MAX = 255;

extern ContentItemNode* ptrHeader;  // first item, or nullptr
extern ContentItemNode* ptrNow;     // last item appended

// ----------------------------------------------------------- parser state --
enum ZoneSubType : int { ZONE_SUB_NONE = 0, ZONE_SUB_VORP = 1, ZONE_SUB_IMAGE = 2, ZONE_SUB_MESSAGE = 3, ZONE_SUB_QR = 4 };

extern int new_xml_is_in;      // 1 for format 1.5 (zone files, zone-relative paths)
extern int xml_zone_presents;  // zone count of the scenario
extern int rotate_presents;    // rotation value for the front end
extern int xml_zone_sub_type;  // ZoneSubType of the zone being read
extern int current_zone_num;   // zone whose file is being read (0 .. count - 1, then 99)
extern int total_zone_num;     // zone record counter, -1 before the first Layout
// The folder of the scenario being parsed (the playback's PlayBackPath): the
// base of every local media path and of standby messages.
extern char xml_scenario_folder[256];

// The buffer size the scenario playback parses with; a longer file is cut.
constexpr int XML_PARSE_BUFFER = 98304;

// Back to the start values: counter -1, sub-type, format, zone, count and
// rotation 0. The item list and the folder are left alone.
void reset_parser_state();

// Frees every item of the list; ptrHeader and ptrNow become nullptr.
void free_content_list();

// Number of items in the list.
int content_list_length();

// Reads the file at `path` (a box path) into `buff` (cleared first; at most
// len - 1 bytes, so that a zero byte ends the text) and parses the text with
// expat. 1 when the file was read and parsed without an XML error, else 0.
// Items appended before an error stay in the list.
int parse_xml(char* buff, int len, const char* path);

// The expat handlers.
void start_element(void* user_data, const char* name, const char** atts);
void end_element(void* user_data, const char* name);
void handle_data(void* user_data, const char* s, int len);

// "#RRGGBB" -> 0xFFRRGGBB; a wrong length or a non-hex digit gives
// 0xFF010101 with a line.
uint32_t GetStrColor(const char* text);

// The file the front end or the player is given for an item whose text1 is
// a local media path: the scenario folder, "/" and text1. False (and out
// cut) when it does not fit the record's 256-byte field; the parser refuses
// such items, so for a listed item it always fits.
bool item_media_path(const char* folder, const char* text1, char (&out)[256]);

// True when a box path, resolved lexically ("." and ".." and repeated
// slashes), stays inside /opt.
bool path_stays_in_opt(const char* box_path);

// True when a local file that a package names lies inside the storage: a
// name that exists is resolved with its symbolic links followed and must
// lie under the folder /opt resolves to; a name that does not exist is
// judged by its written form (path_stays_in_opt).
bool file_stays_in_opt(const char* box_path);
