#include "xmlparser.h"

#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "texthelpers.h"

#include <expat.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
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

// The list's storage: nodes and their texts packed into blocks that are
// released together. A parse of hundreds of thousands of items costs its
// nodes and the bytes of their texts, and no allocation of its own per item.
class ItemStore {
 public:
  // `bytes` at a multiple of `align` (a power of two); texts need none.
  void* take(size_t bytes, size_t align) {
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at + bytes > kBlock) {
      blocks_.emplace_back(new (std::nothrow) char[std::max(bytes, kBlock)]);
      if (blocks_.back() == nullptr) {
        blocks_.pop_back();
        return nullptr;
      }
      at = 0;
    }
    void* p = blocks_.back().get() + at;
    used_ = at + bytes;
    return p;
  }
  const char* text(const std::string& t) {
    if (t.empty()) return "";
    auto* p = static_cast<char*>(take(t.size() + 1, 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, t.c_str(), t.size() + 1);
    return p;
  }
  void clear() {
    blocks_.clear();
    used_ = 0;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};
ItemStore g_store;

// The item being read: its fields and its texts at their full length. One
// draft serves every item, so reading an item allocates nothing once its
// texts have been as long before.
struct Draft {
  ContentItemNode node;
  std::string text1, text2;
  std::string media;  // scratch: a local file's full box path
};
Draft g_draft;

// Forgets what is known of the package's folders (file_stays_in_opt).
void forget_folder_verdicts();

void append_node(ContentItemNode* n) {
  if (ptrHeader == nullptr) {
    ptrHeader = n;
  } else {
    ptrNow->next = n;
    n->prev = ptrNow;
  }
  ptrNow = n;
}

void zone_path(std::string* out, int zone, const char* v) {
  out->assign("Zone");
  out->append(std::to_string(zone));
  out->push_back('/');
  out->append(v);
}

// The box path of a local file of the package: the scenario folder, "/" and
// the item's text.
const std::string& media_of(Draft& d, const std::string& text) {
  d.media.assign(xml_scenario_folder);
  d.media.push_back('/');
  d.media.append(text);
  return d.media;
}

// Whether the item may be listed: every text fits the record it goes into,
// and every local file it names lies inside the storage. A refused item is
// dropped, so the counts the playback announces match what it sends.
bool item_acceptable(Draft& d) {
  const uint32_t type = d.node.type;
  if (text1_is_local_media(type)) {
    const std::string& media = media_of(d, d.text1);
    if (media.size() > ITEM_TEXT_MAX) {
      std::printf("Content refused: %s is longer than the %zu bytes a record carries\n", media.c_str(), ITEM_TEXT_MAX);
      return false;
    }
    if (!file_stays_in_opt(media.c_str())) {
      std::printf("Content refused: %s is outside /opt\n", media.c_str());
      return false;
    }
  } else if (d.text1.size() > ITEM_TEXT_MAX) {
    std::printf("Content refused: %s is longer than the %zu bytes a record carries\n", d.text1.c_str(), ITEM_TEXT_MAX);
    return false;
  }
  if (d.text2.size() > ITEM_TEXT_MAX) {
    std::printf("Content refused: %s is longer than the %zu bytes a record carries\n", d.text2.c_str(), ITEM_TEXT_MAX);
    return false;
  }
  // An RSS item's second text is its standby message, a file the front end
  // copies and shows: whatever attribute wrote it last, it must be a file
  // of the package.
  if (type == ITEM_RSS && !d.text2.empty() && !file_stays_in_opt(d.text2.c_str())) {
    std::printf("Content refused: %s is outside /opt\n", d.text2.c_str());
    return false;
  }
  return true;
}

void on_content(const char** atts) {
  Draft& d = g_draft;
  std::memset(&d.node, 0, sizeof d.node);
  d.text1.clear();
  d.text2.clear();
  ContentItemNode* n = &d.node;
  if (new_xml_is_in == 1 && is_zone_record(current_zone_num)) {
    const ZoneLayoutRecord& z = scenario_zone[current_zone_num];
    n->x = z.x;
    n->y = z.y;
    n->width = z.width;
    n->height = z.height;
  }
  std::printf(ptrHeader == nullptr ? "ptrHeader == NULL\n" : "ptrHeader != NULL\n");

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
      if (new_xml_is_in == 1 && !url_kept_as_written(n->type)) zone_path(&d.text1, current_zone_num, v);
      else d.text1.assign(v);
      std::printf("filename is %s\n", d.text1.c_str());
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
          d.text1.clear();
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
      d.text2.assign(v);
      std::printf("City:%s\n", v);
    } else if (std::strcmp(a, "cityid") == 0) {
      d.text1.assign(v);
      std::printf("City ID:%s\n", v);
    } else if (std::strcmp(a, "temperature") == 0) {
      if (std::strcmp(v, "C") == 0) {
        n->direction = 0;
        std::printf("Weather use C\n");
      } else {
        n->direction = 1;
      }
    } else if (std::strcmp(a, "ftp") == 0) {
      d.text2.assign(v);
      std::printf("FTP URL:%s\n", v);
    } else if (std::strcmp(a, "stbyMsg") == 0) {
      d.text2.assign(xml_scenario_folder);
      d.text2.append("/zone");
      d.text2.append(std::to_string(current_zone_num));
      d.text2.push_back('/');
      d.text2.append(v);
    }
    // "id" and every other attribute are ignored.
  }

  if (!item_acceptable(d)) return;
  auto* stored = static_cast<ContentItemNode*>(g_store.take(sizeof(ContentItemNode), alignof(ContentItemNode)));
  const char* t1 = stored != nullptr ? g_store.text(d.text1) : nullptr;
  const char* t2 = t1 != nullptr ? g_store.text(d.text2) : nullptr;
  if (t2 == nullptr) {
    std::printf("no memory for a content item\n");
    return;
  }
  *stored = d.node;
  stored->text1 = t1;
  stored->text2 = t2;
  append_node(stored);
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
  g_store.clear();
  forget_folder_verdicts();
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

bool item_media_path(const char* folder, const char* text1, char (&out)[256]) {
  int n = std::snprintf(out, sizeof out, "%s/%s", folder != nullptr ? folder : "", text1 != nullptr ? text1 : "");
  return n >= 0 && size_t(n) < sizeof out;
}

namespace {

// Where a host path really lies: its canonical form, or "" with the reason
// when it cannot be resolved.
bool resolve(const std::string& host, std::string* out, int* err) {
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) {
    *err = errno;
    return false;
  }
  out->assign(real);
  std::free(real);
  return true;
}

bool under(const std::string& resolved, const std::string& top) {
  if (top == "/") return true;
  return resolved == top ||
         (resolved.size() > top.size() && resolved.compare(0, top.size(), top) == 0 && resolved[top.size()] == '/');
}

// What is known of the package's folders while one scenario is read: where
// /opt lies, and the last folders items named, each resolved once and
// listed once (every item of a zone lies in the same folder, so a zone of
// thousands of items costs one listing, not a look-up per item). Cleared
// with the item list.
struct FolderListing {
  std::string folder;  // box path
  bool inside = false;
  bool listed = false;                                   // the folder could be read
  bool missing = false;                                  // there is no such folder
  std::unordered_map<std::string, unsigned char> names;  // entry -> its d_type
};

struct FolderVerdicts {
  std::string top;  // the folder /opt resolves to; "" when it cannot be
  bool top_known = false;
  FolderListing listings[2];
  int next = 0;

  void clear() {
    top.clear();
    top_known = false;
    for (FolderListing& l : listings) l = FolderListing{};
    next = 0;
  }
  bool top_folder(std::string* out) {
    if (!top_known) {
      int err = 0;
      if (!resolve(box::path("/opt"), &top, &err)) top.clear();
      top_known = true;
    }
    *out = top;
    return !top.empty();
  }
};
FolderVerdicts g_verdicts;

void forget_folder_verdicts() { g_verdicts.clear(); }

// The verdict on a whole name, its links followed. A name that does not
// exist is judged as written; a link that leads nowhere is refused.
bool resolved_inside(const char* box_path, bool is_link = false) {
  std::string top, real;
  if (!g_verdicts.top_folder(&top)) return false;
  int err = 0;
  if (!resolve(box::path(box_path), &real, &err))
    return !is_link && (err == ENOENT || err == ENOTDIR) && path_stays_in_opt(box_path);
  return under(real, top);
}

const FolderListing& listing_of(const std::string& folder) {
  for (const FolderListing& l : g_verdicts.listings)
    if (l.folder == folder && !folder.empty()) return l;
  FolderListing& l = g_verdicts.listings[g_verdicts.next];
  g_verdicts.next = (g_verdicts.next + 1) % 2;
  l = FolderListing{};
  l.folder = folder;
  l.inside = resolved_inside(folder.c_str());
  if (DIR* d = opendir(box::path(folder).c_str())) {
    l.listed = true;
    while (const dirent* e = readdir(d)) l.names.emplace(e->d_name, e->d_type);
    closedir(d);
  } else {
    l.missing = errno == ENOENT || errno == ENOTDIR;
  }
  return l;
}

}  // namespace

bool file_stays_in_opt(const char* box_path) {
  if (box_path == nullptr || box_path[0] != '/') return false;
  const std::string path(box_path);
  const size_t slash = path.rfind('/');
  const std::string base = path.substr(slash + 1);
  if (slash == 0 || base.empty() || base == "." || base == "..") return resolved_inside(box_path);

  // The folder first, then the name in it: a name that is a link is
  // followed; one that does not exist is judged as written.
  const FolderListing& l = listing_of(path.substr(0, slash));
  if (l.missing) return path_stays_in_opt(box_path);
  if (!l.listed) return resolved_inside(box_path);
  auto it = l.names.find(base);
  if (it == l.names.end()) return path_stays_in_opt(box_path);
  if (it->second == DT_LNK) return resolved_inside(box_path, true);
  if (it->second == DT_UNKNOWN) {
    struct stat st;
    if (lstat(box::path(box_path).c_str(), &st) != 0) return path_stays_in_opt(box_path);
    if (S_ISLNK(st.st_mode)) return resolved_inside(box_path, true);
  }
  return l.inside;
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
