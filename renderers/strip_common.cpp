/*
 * Turns the raw arguments and text bytes of the strip renderers into checked values. A renderer
 * checks its colours, sizes and path first, then takes one line at a time from LineReader::next
 * and hands it to decode_utf8, whose codes go on to the layout. Bad input stops nothing here: it
 * comes back as a fallback colour, a false result or a cut flag, and the caller decides what to
 * do.
 */
#include "strip_common.h"

#include "boxroot.h"

#include <cstring>

namespace strips {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t parse_colour(const char* text, uint32_t or_mask) {
  size_t n = text == nullptr ? 0 : std::strlen(text);
  uint32_t v = 0;
  // Eight digits of four bits fill v exactly, so the length limit also keeps the shift from losing
  // digits.
  bool ok = n >= 1 && n <= 8;
  for (size_t i = 0; ok && i < n; ++i) {
    int d = hex_digit(text[i]);
    if (d < 0) ok = false;
    else v = (v << 4) | uint32_t(d);
  }
  if (!ok) {
    std::printf("Error Translation...\n");
    return kBadColour;
  }
  // The text's top byte is masked off before the OR: "80123456" with or_mask 0xFF010101 gives
  // 0xFF133557.
  uint32_t colour = 0xFF000000u | or_mask | (v & 0x00FFFFFFu);
  std::printf(" COLOR Presentation is 0x%x \n", colour);
  return colour;
}

bool decode_utf8(const std::string& line, size_t max_chars, std::vector<uint16_t>* codes) {
  codes->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  size_t n = line.size();
  for (size_t i = 0; i < n;) {
    // Tested only when another character follows, so a line of exactly max_chars still returns
    // true.
    if (codes->size() >= max_chars) return false;
    unsigned b = s[i];
    size_t more = 0;
    if (b >= 0xC0 && b <= 0xDF) more = 1;
    else if (b >= 0xE0 && b <= 0xEF) more = 2;
    // The last byte needed is at i + more, so it must lie below n. For E2 82 alone, 0 + 2 >= 2
    // ends the line with one 0.
    if (i + more >= n && more > 0) {
      codes->push_back(0);  // cut by the end of the line: read no further
      return true;
    }
    // For E2 82 AC the three parts are 0x2000, 0x80 and 0x2C, together 0x20AC.
    uint16_t code;
    if (b < 0x80) code = uint16_t(b);
    else if (b < 0xC0 || b >= 0xF0) code = 0;
    else if (more == 1) code = uint16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
    else code = uint16_t(((b << 12) & 0xFFFF) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
    codes->push_back(code);
    i += 1 + more;
  }
  return true;
}

bool LineReader::next(std::string* line, bool* cut) {
  line->clear();
  *cut = false;
  int c = std::fgetc(f_);
  if (c == EOF) return false;
  // Reading goes on to the newline even when the line is full, so the next call starts on a fresh
  // line.
  while (c != EOF && c != '\n') {
    if (line->size() < kLineBytes) line->push_back(char(c));
    else *cut = true;
    c = std::fgetc(f_);
  }
  return true;
}

bool size_ok(long v, long min) { return v >= min && v <= kMaxSize; }

bool output_path(const std::string& text_path, std::string* jpeg_path) {
  if (text_path.size() >= 256) return false;
  size_t slash = text_path.rfind('/');
  size_t from = slash == std::string::npos ? 0 : slash + 1;
  size_t txt = text_path.find(".txt", from);
  if (txt == std::string::npos) *jpeg_path = text_path + ".jpg";
  else *jpeg_path = text_path.substr(0, txt) + ".jpg" + text_path.substr(txt + 4);
  return true;
}

std::string host_path(const std::string& arg) { return box::path(arg); }

}  // namespace strips
