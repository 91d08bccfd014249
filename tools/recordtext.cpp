/*
 * Turns the four queue record types into a line of text and sets their fields from name=value
 * text. The describe functions format the numbers, look up names for coded values in the tables
 * and escape the character arrays. The set_field functions split the assignment, match the name
 * and convert the value to suit the field. An unknown name or a missing equals sign leaves the
 * record as it was. Nothing is kept between calls; the records belong to the caller.
 */
#include "recordtext.h"

#include "utf8.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace recordtext {
namespace {

// The position in the table is the code: code 6 prints CMD_CONTENT_PAUSE. A name inserted in the
// middle shifts every name after it, so the order has to follow the numbering of the codes.
const char* const kContent[] = {
    "CMD_CONTENT_START", "CMD_CONTENT_END", "CMD_CONTENT_DELETE", "CMD_Media", "CMD_Msg_Media",
    "CMD_CONTENT_PLAY", "CMD_CONTENT_PAUSE", "CMD_BACKTO_MENU", "CMD_SCHEDULE_TRY", "CMD_VGA_640_480",
    "CMD_VGA_1024_768", "CMD_VGA_1280_768", "CMD_VGA_1366_768", "CMD_HDMI_480p", "CMD_HDMI_720p",
    "CMD_HDMI_1080i", "CMD_HDMI_1080p", "CMD_REPLY_MSG", "CMD_ADD_CAM_IP", "CMD_PGD_CAM_IP",
    "CMD_PGU_CAM_IP", "CMD_ADD_OVERTXT", "CMD_CLR_OVERTXT", "CMD_VOL_UP", "CMD_VOL_DW", "CMD_VOL_MUTE",
    "CMD_LOCK_RELEASE", "CMD_SET_POWER", "CMD_CMS_TXTINFO", "CMD_CMS_FW_UPGRADE", "CMD_LOAD_DEFAULT",
    "CMD_BOX_LOCATION_CHANGE", "CMD_CLR_MSG_MEDIA", "CMD_BG_Media", "CMD_Msg_Rss_Media",
    "CMD_Msg_Rss_WebReport_in_count", "CMD_Msg_Rss_WebReport_stay_count", "CMD_Live_Nvr_Media",
    "CMD_Weather_Media", "CMD_Msg_Media_New", "CMD_Msg_Rss_Media_New", "CMD_Media_Currency",
    "CMD_Media_CurrencyCSV"};
const char* const kState[] = {"play_state", "try_to_play", "menu_state", "config_state", "Schedule_try",
                              "Scan_state", "try_scan_play", "test_state", "lock_state", "power_off_state",
                              "download_change_state", "remove_content_state", "devicename_change_state"};
const char* const kConfig[] = {
    "CFG_STORAGE_USB", "CFG_STORAGE_SD", "CFG_STORAGE_HDD", "CFG_POWER_ON_OFF", "CFG_SPLASH_INTERVAL",
    "CFG_DHCPC_LAN", "CFG_STATIC_LAN", "CFG_STATIC_GATEWAY", "CFG_STATIC_NETMASK", "CFG_STATIC_DNS",
    "CFG_CMS_IP", "CFG_CAM_USERNAME", "CFG_CAM_PASSWD", "CFG_OUTPUT_MODE", "CFG_TRANS_MODE", "CFG_LOOP_MODE",
    "CFG_FIRMWARE_VER", "CFG_CMS_PORT", "CFG_BOX_LOCATION", "CFG_LOOP_RATIO", "CFG_START", "CFG_END",
    "CFG_DHCPC_WLAN", "CFG_LANGUAGE", "CFG_TIMEZONE"};
// The "?" holds place 0, which makes PLAY_MODE code 1.
const char* const kPlayback[] = {"?", "PLAY_MODE", "MENU_MODE", "POWER_OFF", "PLAY_FILE", "CONTENT_SWITCH",
                                 "PLAY_FILE_END"};

// The table is taken by reference so that N is its real length and the bound follows when a name
// is added. The code is unsigned, so a negative value turns into a large one and gives "?".
template <size_t N>
const char* name_of(const char* const (&t)[N], uint32_t code) {
  return code < N ? t[code] : "?";
}

std::string quoted(const char* field, size_t n) {
  std::string out = "\"";
  // A full field has no terminating zero, so the length is bounded by the field's size.
  size_t len = strnlen(field, n);
  for (size_t i = 0; i < len; ++i) {
    // As a signed char, a byte from 0x80 up would be negative and pass the c < 0x20 test.
    // Unsigned, UTF-8 bytes go through unchanged.
    unsigned char c = static_cast<unsigned char>(field[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char b[8];
      // Two digits are written even for small values because unescape reads at most two. Byte 1
      // followed by "A" prints as \x01A and reads back as the same two characters.
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else out += char(c);
  }
  return out + "\"";
}

// Prints a field of 16-bit units, low byte first, as UTF-8 in quotes. It ends at a zero unit or at
// the end of the field; an odd last byte is ignored.
std::string utf8_of_units(const char* bytes, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i + 1 < n; i += 2) {
    // Putting the unit together from bytes works at any alignment and on any host byte order: E9
    // 00 gives 0x00E9.
    unsigned u = static_cast<unsigned char>(bytes[i]) | (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (u == 0) break;
    if (u == '\n') out += "\\n";
    else if (u == '"' || u == '\\') {
      out += '\\';
      out += char(u);
    } else if (u < 0x80) out += char(u);
    else if (u < 0x800) {
      // Two bytes, five bits and then six: 0xE9 becomes C3 A9.
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      // Three bytes, four bits and then six and six: 0x4E2D becomes E4 B8 AD.
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out + "\"";
}

std::string timeb_text(const timeb32& t) {
  char b[96];
  // Milliseconds are padded to three digits, so 12 s and 5 ms print as 12.005, which set_timeb
  // reads back as the same time.
  std::snprintf(b, sizeof b, "%d.%03u/tz%d/dst%d", t.time, unsigned(t.millitm), t.timezone, t.dstflag);
  return b;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char n = v[++i];
    if (n == 'n') out += '\n';
    else if (n == 't') out += '\t';
    else if (n == 'r') out += '\r';
    else if (n == 'x' && i + 1 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1]))) {
      // One or two hex digits.
      size_t digits = i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 2])) ? 2 : 1;
      // strtol gets only the digits counted above; given the rest of the text it would read
      // "\x41b" as one number instead of "A" and "b".
      out += char(std::strtol(v.substr(i + 1, digits).c_str(), nullptr, 16));
      // i stands on the x here; this moves it to the last digit, and the loop steps past that.
      i += digits;
    } else out += n;
  }
  return out;
}

// Base 0 takes 0x10 as 16 but also 010 as octal 8. Text without a number gives 0 and no error. The
// wide result holds an unsigned 32-bit value such as 0xFF000000 until the caller narrows it.
long long number(const std::string& v) { return std::strtoll(v.c_str(), nullptr, 0); }

// Clears the whole field first, so nothing of a longer old text stays behind a shorter new one. A
// text of n bytes or more is cut to n and fills the field with no terminating zero.
void set_text(char* field, size_t n, const std::string& v) {
  std::string t = unescape(v);
  std::memset(field, 0, n);
  std::memcpy(field, t.data(), t.size() < n ? t.size() : n);
}

void set_text16(char* field, size_t n, const std::string& utf8) {
  std::memset(field, 0, n);
  size_t o = 0;
  // Escapes are resolved on the UTF-8 bytes, before the conversion to units.
  for (char16_t unit : utf8::to_units(unescape(utf8))) {
    // A unit that does not fit whole is left out, never half written.
    if (o + 2 > n) break;
    field[o++] = char(unit & 0xFF);
    field[o++] = char(unit >> 8);
  }
}

// Cuts at the first equals sign, so "filename=a=b" gives the name "filename" and the value "a=b".
// err must not be null.
bool split(const std::string& a, std::string* k, std::string* v, std::string* err) {
  size_t eq = a.find('=');
  if (eq == std::string::npos) {
    *err = "expected field=value: " + a;
    return false;
  }
  *k = a.substr(0, eq);
  *v = a.substr(eq + 1);
  return true;
}

// Sets only the seconds and milliseconds; timezone and dstflag keep their values.
bool set_timeb(timeb32* t, const std::string& v) {
  // seconds[.millis]
  t->time = int32_t(std::strtol(v.c_str(), nullptr, 10));
  size_t dot = v.find('.');
  // The digits after the dot count milliseconds and are not a fraction: "12.050" and "12.50" both
  // mean 50 ms. Base 10 keeps a leading zero from meaning octal.
  t->millitm = dot == std::string::npos ? 0 : uint16_t(std::strtoul(v.c_str() + dot + 1, nullptr, 10));
  return true;
}

}  // namespace

const char* content_cmd_name(uint32_t c) { return name_of(kContent, c); }
const char* state_name(uint32_t c) { return name_of(kState, c); }
const char* config_item_name(uint32_t c) { return name_of(kConfig, c); }
const char* playback_name(uint32_t c) { return name_of(kPlayback, c); }

std::string describe(const MsgContentBuf& r) {
  char b[512];
  // The fixed buffer takes only numbers and a name from the table. The texts, whose length varies,
  // are appended to the string afterwards.
  std::snprintf(b, sizeof b,
                "content type=%ld cmdtype=%u(%s) x=%d y=%d width=%d height=%d time_interval=%d speed=%d "
                "direction=%d transition=%d bg=0x%08x fg=0x%08x",
                r.msgtype, r.cmdtype, content_cmd_name(r.cmdtype), r.x, r.y, r.width, r.height, r.time_interval,
                r.speed, r.direction, r.transition, r.rss_txt_bgColor, r.rss_txt_fgColor);
  std::string out = b;
  out += " page_name=" + quoted(r.page_name, sizeof r.page_name);
  // A pause record's file name is in 16-bit units. quoted would end at the first zero high byte,
  // after one letter of plain English text. The label filename16 is also the name set_field takes
  // for this form.
  if (r.cmdtype == CMD_CONTENT_PAUSE) out += " filename16=" + utf8_of_units(r.filename, sizeof r.filename);
  else out += " filename=" + quoted(r.filename, sizeof r.filename);
  return out;
}

std::string describe(const mymsgbuf& r) {
  char b[256];
  // cmdtype is a config item only under config_state. For other states sub is empty and the
  // brackets go with it.
  const char* sub = r.KeyVal == config_state ? config_item_name(r.cmdtype) : "";
  std::snprintf(b, sizeof b, "state type=%ld KeyVal=%u(%s) cmdtype=%u%s%s%s vp1=%u vp2=%u", r.msgtype, r.KeyVal,
                state_name(r.KeyVal), r.cmdtype, *sub ? "(" : "", sub, *sub ? ")" : "", r.vp1, r.vp2);
  return std::string(b) + " vp3=" + quoted(r.vp3, sizeof r.vp3);
}

std::string describe(const MsgPlayback& r) {
  char b[256];
  std::snprintf(b, sizeof b, "playback type=%ld KeyVal=%u cmdtype=%u(%s)", r.msgtype, r.KeyVal, r.cmdtype,
                playback_name(r.cmdtype));
  return std::string(b) + " t_start=" + timeb_text(r.t_start) + " t_end=" + timeb_text(r.t_end) +
         " filename=" + quoted(r.filename, sizeof r.filename);
}

std::string describe(const MsgRmfpBuf& r) {
  char b[256];
  // Both the cmd and the report part of u are printed, whatever kind says.
  std::snprintf(b, sizeof b, "rmfp type=%ld kind=%d value=%d port=%u", r.msgtype, r.kind, r.value,
                unsigned(r.u.cmd.port));
  return std::string(b) + " text=" + quoted(r.text, sizeof r.text) + " t_start=" + timeb_text(r.u.report.t_start) +
         " t_end=" + timeb_text(r.u.report.t_end);
}

// filename and filename16 write the same bytes, so the later of the two wins. Neither looks at
// cmdtype, so the caller picks the form that suits the command.
bool set_field(MsgContentBuf* r, const std::string& a, std::string* err) {
  std::string k, v;
  if (!split(a, &k, &v, err)) return false;
  if (k == "type") r->msgtype = long(number(v));
  else if (k == "cmdtype") r->cmdtype = uint32_t(number(v));
  else if (k == "page_name") set_text(r->page_name, sizeof r->page_name, v);
  else if (k == "x") r->x = int32_t(number(v));
  else if (k == "y") r->y = int32_t(number(v));
  else if (k == "width") r->width = int32_t(number(v));
  else if (k == "height") r->height = int32_t(number(v));
  else if (k == "time_interval") r->time_interval = int32_t(number(v));
  else if (k == "speed") r->speed = int32_t(number(v));
  else if (k == "direction") r->direction = int32_t(number(v));
  else if (k == "transition") r->transition = int32_t(number(v));
  else if (k == "filename") set_text(r->filename, sizeof r->filename, v);
  else if (k == "filename16") set_text16(r->filename, sizeof r->filename, v);
  else if (k == "bg") r->rss_txt_bgColor = uint32_t(number(v));
  else if (k == "fg") r->rss_txt_fgColor = uint32_t(number(v));
  else {
    *err = "unknown content field " + k;
    return false;
  }
  return true;
}

bool set_field(mymsgbuf* r, const std::string& a, std::string* err) {
  std::string k, v;
  if (!split(a, &k, &v, err)) return false;
  if (k == "type") r->msgtype = long(number(v));
  else if (k == "KeyVal") r->KeyVal = uint32_t(number(v));
  else if (k == "cmdtype") r->cmdtype = uint32_t(number(v));
  else if (k == "vp1") r->vp1 = uint32_t(number(v));
  else if (k == "vp2") r->vp2 = uint32_t(number(v));
  else if (k == "vp3") set_text(r->vp3, sizeof r->vp3, v);
  else {
    *err = "unknown state field " + k;
    return false;
  }
  return true;
}

// The time fields go through set_timeb, so a record's timezone and dstflag cannot be set from
// text.
bool set_field(MsgPlayback* r, const std::string& a, std::string* err) {
  std::string k, v;
  if (!split(a, &k, &v, err)) return false;
  if (k == "type") r->msgtype = long(number(v));
  else if (k == "KeyVal") r->KeyVal = uint32_t(number(v));
  else if (k == "cmdtype") r->cmdtype = uint32_t(number(v));
  else if (k == "t_start") set_timeb(&r->t_start, v);
  else if (k == "t_end") set_timeb(&r->t_end, v);
  else if (k == "filename") set_text(r->filename, sizeof r->filename, v);
  else {
    *err = "unknown playback field " + k;
    return false;
  }
  return true;
}

// Setting port or a time does not touch kind; the caller assigns that separately.
bool set_field(MsgRmfpBuf* r, const std::string& a, std::string* err) {
  std::string k, v;
  if (!split(a, &k, &v, err)) return false;
  if (k == "type") r->msgtype = long(number(v));
  else if (k == "kind") r->kind = int32_t(number(v));
  else if (k == "text") set_text(r->text, sizeof r->text, v);
  else if (k == "value") r->value = int32_t(number(v));
  else if (k == "port") r->u.cmd.port = uint16_t(number(v));
  else if (k == "t_start") set_timeb(&r->u.report.t_start, v);
  else if (k == "t_end") set_timeb(&r->u.report.t_end, v);
  else {
    *err = "unknown rmfp field " + k;
    return false;
  }
  return true;
}

}  // namespace recordtext
