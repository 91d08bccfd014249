#include "xmlparser.h"

#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "texthelpers.h"

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

ZoneLayoutRecord scenario_zone[ZONE_RECORDS];
ContentItemNode* ptrHeader = nullptr;
ContentItemNode* ptrNow = nullptr;

int new_xml_is_in = 0;
int xml_zone_presents = 0;
int rotate_presents = 0;
int xml_zone_sub_type = ZONE_SUB_NONE;
int current_zone_num = 0;
int total_zone_num = -1;
char xml_scenario_folder[256] = "";

namespace {

bool is_zone_record(int index) { return index >= 0 && index < ZONE_RECORDS; }

// Item types whose text1 names a file inside the scenario folder; the
// others carry a feed URL, a feed path, a city code or a CSV source as
// written.
bool text1_is_local_media(uint32_t type) {
  switch (type) {
    case ITEM_PHOTO:
    case ITEM_VIDEO:
    case ITEM_MESSAGE:
    case ITEM_BACKGROUND:
    case ITEM_IPCAM:
    case ITEM_PHOTO_CURRENCY:
      return true;
    default:
      return false;
  }
}

// The url of these items is given to the front end as written (a feed, a
// web-report base URL, a CSV source), so it gets no zone prefix.
bool url_kept_as_written(uint32_t type) {
  return type == ITEM_RSS || type == ITEM_CSV_CURRENCY || type == ITEM_IN_COUNT || type == ITEM_STAY_COUNT;
}

bool has_colours(uint32_t type) {
  return type == ITEM_MESSAGE || type == ITEM_RSS || type == ITEM_IN_COUNT || type == ITEM_STAY_COUNT;
}

void on_playlist_info(const char** atts) {
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    const char* a = atts[i];
    const char* v = atts[i + 1];
    if (std::strcmp(a, "version") == 0) {
      new_xml_is_in = std::strcmp(v, "1.5") == 0 ? 1 : 0;
      std::printf("version:%s\n", v);
    } else if (std::strcmp(a, "zone") == 0 || std::strcmp(a, "MVPWC") == 0) {
      xml_zone_presents = boxtext::to_int(v);
      std::printf("zone:%d\n", xml_zone_presents);
    } else if (std::strcmp(a, "rotation") == 0) {
      rotate_presents = boxtext::to_int(v);
      std::printf("rotation:%d\n", rotate_presents);
    }
    // "resolution" is read and ignored, as is everything else.
  }
}

void on_layout(const char** atts) {
  if (total_zone_num < INT_MAX) ++total_zone_num;
  int index = total_zone_num;
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    const char* a = atts[i];
    const char* v = atts[i + 1];
    ZoneLayoutRecord* rec = is_zone_record(index) ? &scenario_zone[index] : nullptr;
    if (std::strcmp(a, "name") == 0) {
      std::printf("name:%s\n", v);
      if (std::strcmp(v, "Zone98") == 0) index = 98;
      else if (std::strcmp(v, "Zone99") == 0) index = 99;
      else index = total_zone_num;
    } else if (std::strcmp(a, "x") == 0) {
      int n = boxtext::to_int(v);
      std::printf("x:%d\n", n);
      if (rec != nullptr) rec->x = n;
    } else if (std::strcmp(a, "y") == 0) {
      int n = boxtext::to_int(v);
      std::printf("y:%d\n", n);
      if (rec != nullptr) rec->y = n;
    } else if (std::strcmp(a, "width") == 0) {
      int n = boxtext::to_int(v);
      std::printf("w:%d\n", n);
      if (rec != nullptr) rec->width = n;
    } else if (std::strcmp(a, "height") == 0) {
      int n = boxtext::to_int(v);
      std::printf("h:%d\n", n);
      if (rec != nullptr) rec->height = n;
    } else if (std::strcmp(a, "FtpURL") == 0) {
      std::printf("FtpURL:%s\n", v);
      if (rec != nullptr) boxtext::copy_text(rec->FtpURL, v);
    }
  }
  if (!is_zone_record(index)) std::printf("Layout %d is beyond the zone table: ignored\n", index);
}

void on_content_list(const char** atts) {
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    if (std::strcmp(atts[i], "zonetype") != 0) continue;
    const char* v = atts[i + 1];
    if (std::strcmp(v, "VorP") == 0) xml_zone_sub_type = ZONE_SUB_VORP;
    else if (std::strcmp(v, "Image") == 0) xml_zone_sub_type = ZONE_SUB_IMAGE;
    else if (std::strcmp(v, "Message") == 0) xml_zone_sub_type = ZONE_SUB_MESSAGE;
    else if (std::strcmp(v, "QR") == 0) xml_zone_sub_type = ZONE_SUB_QR;
  }
}

void append_node(ContentItemNode* n) {
  if (ptrHeader == nullptr) {
    std::printf("ptrHeader == NULL\n");
    ptrHeader = n;
  } else {
    std::printf("ptrHeader != NULL\n");
    ptrNow->next = n;
    n->prev = ptrNow;
  }
  ptrNow = n;
}

void drop_last_node() {
  ContentItemNode* n = ptrNow;
  if (n == nullptr) return;
  ptrNow = n->prev;
  if (ptrNow != nullptr) ptrNow->next = nullptr;
  else ptrHeader = nullptr;
  std::free(n);
}

void on_content(const char** atts) {
  auto* n = static_cast<ContentItemNode*>(std::calloc(1, sizeof(ContentItemNode)));
  if (n == nullptr) {
    std::printf("no memory for a content item\n");
    return;
  }
  if (new_xml_is_in == 1 && is_zone_record(current_zone_num)) {
    const ZoneLayoutRecord& z = scenario_zone[current_zone_num];
    n->x = z.x;
    n->y = z.y;
    n->width = z.width;
    n->height = z.height;
  }
  append_node(n);

  bool standby_set = false;
  for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
    const char* a = atts[i];
    const char* v = atts[i + 1];
    if (std::strcmp(a, "type") == 0) {
      std::printf("Content-type:%s\n", v);
      if (std::strcmp(v, "photo") == 0) n->type = xml_zone_sub_type == ZONE_SUB_VORP ? ITEM_VIDEO : ITEM_PHOTO;
      else if (std::strcmp(v, "video") == 0) n->type = ITEM_VIDEO;
      else if (std::strcmp(v, "message") == 0) n->type = ITEM_MESSAGE;
      else if (std::strcmp(v, "background") == 0 || std::strcmp(v, "BackGround") == 0) n->type = ITEM_BACKGROUND;
      else if (std::strcmp(v, "rss") == 0 || std::strcmp(v, "RSS") == 0) n->type = ITEM_RSS;
      else if (std::strcmp(v, "in_count") == 0) n->type = ITEM_IN_COUNT;
      else if (std::strcmp(v, "stay_count") == 0) n->type = ITEM_STAY_COUNT;
      else if (std::strcmp(v, "ipcam") == 0) n->type = ITEM_IPCAM;
      else if (std::strcmp(v, "weather") == 0) n->type = ITEM_WEATHER;
      else if (std::strcmp(v, "photo_currency") == 0) n->type = ITEM_PHOTO_CURRENCY;
      else if (std::strcmp(v, "csv_currency") == 0) n->type = ITEM_CSV_CURRENCY;
    } else if (std::strcmp(a, "url") == 0) {
      std::printf("Content-url:%s\n", v);
      // The type read so far decides: a url written before its type is
      // taken as a zone file.
      if (new_xml_is_in == 1 && !url_kept_as_written(n->type))
        std::snprintf(n->text1, sizeof n->text1, "Zone%d/%s", current_zone_num, v);
      else
        boxtext::copy_text(n->text1, v);
      std::printf("filename is %s\n", n->text1);
    } else if (std::strcmp(a, "x") == 0) {
      n->x = boxtext::to_int(v);
      std::printf("x:%d\n", n->x);
    } else if (std::strcmp(a, "y") == 0) {
      n->y = boxtext::to_int(v);
      std::printf("y:%d\n", n->y);
    } else if (std::strcmp(a, "width") == 0) {
      n->width = boxtext::to_int(v);
      std::printf("w:%d\n", n->width);
    } else if (std::strcmp(a, "height") == 0) {
      n->height = boxtext::to_int(v);
      std::printf("h:%d\n", n->height);
    } else if (std::strcmp(a, "speed") == 0) {
      n->speed = boxtext::to_int(v);
      std::printf("speed:%d\n", n->speed);
    } else if (std::strcmp(a, "direction") == 0) {
      n->direction = boxtext::to_int(v);
      std::printf("direction:%d\n", n->direction);
    } else if (std::strcmp(a, "PlayTime") == 0) {
      n->play_time = boxtext::to_int(v);
      std::printf("PlayTime:%d\n", n->play_time);
    } else if (std::strcmp(a, "transition") == 0) {
      n->transition = boxtext::to_int(v);
      std::printf("transition:%d\n", n->transition);
    } else if (std::strcmp(a, "totalnum") == 0) {
      if (n->type == ITEM_MESSAGE) {
        int total = boxtext::to_int(v);
        if (total != 0) {
          n->transition = total;
        } else {
          n->transition = 1;
          n->text1[0] = '\0';
        }
        std::printf("total num on message :%d\n", total);
      }
    } else if (std::strcmp(a, "font_color") == 0) {
      if (has_colours(n->type)) {
        n->font_color = GetStrColor(v);
        std::printf("Font Color is 0x%x\n", n->font_color);
      }
    } else if (std::strcmp(a, "bg_color") == 0) {
      if (has_colours(n->type)) {
        n->bg_color = GetStrColor(v);
        std::printf("Rss Bg Color is 0x%x\n", n->bg_color);
      }
    } else if (std::strcmp(a, "city") == 0) {
      boxtext::copy_text(n->text2, v);
      std::printf("City:%s\n", n->text2);
      standby_set = false;
    } else if (std::strcmp(a, "cityid") == 0) {
      boxtext::copy_text(n->text1, v);
      std::printf("City ID:%s\n", n->text1);
    } else if (std::strcmp(a, "temperature") == 0) {
      if (std::strcmp(v, "C") == 0) {
        n->direction = 0;
        std::printf("Weather use C\n");
      } else {
        n->direction = 1;
      }
    } else if (std::strcmp(a, "ftp") == 0) {
      boxtext::copy_text(n->text2, v);
      std::printf("FTP URL:%s\n", n->text2);
      standby_set = false;
    } else if (std::strcmp(a, "stbyMsg") == 0) {
      if (std::snprintf(n->text2, sizeof n->text2, "%s/zone%d/%s", xml_scenario_folder, current_zone_num, v) >=
          int(sizeof n->text2))
        std::printf("standby message path cut to %s\n", n->text2);
      standby_set = true;
    }
    // "id" and every other attribute are ignored.
  }

  // A local file of the package must stay inside the package's storage: a
  // name that climbs out of /opt would hand the front end or the player a
  // file of the box itself. Such an item is dropped here, so the counts the
  // playback announces match the commands it sends.
  if (text1_is_local_media(n->type)) {
    char media[256];
    item_media_path(xml_scenario_folder, n->text1, media);
    if (!path_stays_in_opt(media)) {
      std::printf("Content refused: %s is outside /opt\n", media);
      drop_last_node();
      return;
    }
  }
  if (standby_set && n->text2[0] != '\0' && !path_stays_in_opt(n->text2)) {
    std::printf("Content refused: %s is outside /opt\n", n->text2);
    drop_last_node();
  }
}

void refuse_entity(void* user_data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                   const XML_Char*, const XML_Char*, const XML_Char*) {
  // Scenario and zone files never declare entities; a file that does is
  // refused before anything is expanded, so no document can make the parser
  // build texts of unbounded size.
  std::printf("entity %s declared in a description: refused\n", name != nullptr ? name : "");
  XML_StopParser(static_cast<XML_Parser>(user_data), XML_FALSE);
}

}  // namespace

void reset_parser_state() {
  total_zone_num = -1;
  xml_zone_sub_type = ZONE_SUB_NONE;
  new_xml_is_in = 0;
  current_zone_num = 0;
  xml_zone_presents = 0;
  rotate_presents = 0;
}

void free_content_list() {
  ContentItemNode* n = ptrHeader;
  while (n != nullptr) {
    ContentItemNode* next = n->next;
    std::free(n);
    n = next;
  }
  ptrHeader = nullptr;
  ptrNow = nullptr;
}

int content_list_length() {
  int count = 0;
  for (ContentItemNode* n = ptrHeader; n != nullptr; n = n->next) ++count;
  return count;
}

void start_element(void*, const char* name, const char** atts) {
  if (name == nullptr || atts == nullptr) return;
  if (std::strcmp(name, "PlaylistInfo") == 0) on_playlist_info(atts);
  else if (std::strcmp(name, "Layout") == 0) on_layout(atts);
  else if (std::strcmp(name, "ContentList") == 0) on_content_list(atts);
  else if (std::strcmp(name, "Content") == 0) on_content(atts);
}

void end_element(void*, const char*) {}

void handle_data(void*, const char*, int) {}

int parse_xml(char* buff, int len, const char* path) {
  if (buff == nullptr || len < 1 || path == nullptr) return 0;
  std::string host = box::path(path);
  FILE* f = std::fopen(host.c_str(), "rb");
  if (f == nullptr) {
    std::printf("Failed to open file:--%s--\n", path);
    return 0;
  }
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr) {
    std::printf("no memory for the XML parser (%s)\n", path);
    std::fclose(f);
    return 0;
  }
  XML_SetUserData(p, p);
  XML_SetElementHandler(p, start_element, end_element);
  XML_SetCharacterDataHandler(p, handle_data);
  XML_SetEntityDeclHandler(p, refuse_entity);
#if defined(XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
  // A second guard on expansion, should a declaration get past the handler.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 1u << 20);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 50.0f);
#endif

  std::memset(buff, 0, size_t(len));
  std::printf("strlen(buff) before parsing: %d\n", int(std::strlen(buff)));
  size_t got = std::fread(buff, 1, size_t(len) - 1, f);
  buff[got] = '\0';

  int result = 1;
  if (XML_Parse(p, buff, int(std::strlen(buff)), 1) == XML_STATUS_ERROR) {
    std::printf("Error: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    result = 0;
  }
  std::fclose(f);
  XML_ParserFree(p);
  return result;
}

uint32_t GetStrColor(const char* text) {
  constexpr uint32_t kFallback = 0xFF010101;
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  if (len != 7) {
    std::printf("The length for Color shall be 7 -->%d (%s)\n", int(len), text);
    return kFallback;
  }
  int r = Str2Hex(text[1], text[2]);
  int g = Str2Hex(text[3], text[4]);
  int b = Str2Hex(text[5], text[6]);
  if (r > 255 || g > 255 || b > 255) {
    std::printf("Error Translation...\n");
    return kFallback;
  }
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

void item_media_path(const char* folder, const char* text1, char (&out)[256]) {
  std::snprintf(out, sizeof out, "%s/%s", folder != nullptr ? folder : "", text1 != nullptr ? text1 : "");
}

bool path_stays_in_opt(const char* box_path) {
  if (box_path == nullptr || box_path[0] != '/') return false;
  std::vector<std::string> parts;
  const char* p = box_path;
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/') ++p;
    std::string part(start, size_t(p - start));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return !parts.empty() && parts.front() == "opt";
}
