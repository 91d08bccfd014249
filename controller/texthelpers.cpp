#include "texthelpers.h"

#include "boxclock.h"

#include <cstring>

int Char2Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

int Str2Hex(char high, char low) {
  int h = Char2Hex(high), l = Char2Hex(low);
  if (h > 15 || l > 15) return 256;
  return h * 16 + l;
}

const char* Rstrchr(const char* text, char c) {
  if (text == nullptr || *text == '\0') return nullptr;
  return std::strrchr(text, c);
}

const char* Output_Resolution(int mode) {
  static const char* const names[] = {"VGA_640x480", "VGA_1024x768", "VGA_1280x768", "VGA_1366x768",
                                      "HDMI_480p",   "HDMI_720p",    "HDMI_1080i",   "HDMI_1080p"};
  return mode >= 0 && mode < 8 ? names[mode] : "Not_Available";
}

int UTF8to16(const char* utf8, Utf16Record* out, int room) {
  if (utf8 == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  int n = 0;
  while (*p != 0) {
    unsigned c = *p;
    uint32_t code;
    int len;
    if (c < 0x80) {
      code = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      code = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      code = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
      p += 4;  // outside the 16-bit plane: skipped
      continue;
    } else {
      // A stray byte: its record is left unwritten, but it counts.
      ++n;
      ++p;
      continue;
    }
    if (n < room) {
      out[n].high = code >> 8;
      out[n].code = code;
    }
    ++n;
    p += len;
  }
  return 2 * n;
}

int timeOut(int start) {
  int now = int(boxclock::now());
  return start == 0 ? now : now - start;
}
