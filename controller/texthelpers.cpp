/*
 * Turns hex digits, UTF-8 text, mode numbers and clock readings into plain values, keeping no
 * state between calls; bad hex input comes back as a number just past the valid range, which the
 * caller must test.
 */
#include "texthelpers.h"

#include "boxclock.h"
#include "utf8.h"

#include <cstring>

int Char2Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

int Str2Hex(char high, char low) {
  int h = Char2Hex(high), l = Char2Hex(low);
  // The check comes before the sum because a bad low digit could pass unnoticed: '1' and 'G' would
  // give 16 + 16 = 32. A valid pair reaches 255 at most.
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
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  size_t left = std::strlen(utf8);
  int n = 0;
  while (left > 0) {
    utf8::Step s = utf8::decode(p, left);
    // The loop ends only if each step consumes at least one byte and no more than left.
    p += s.length;
    left -= s.length;
    if (s.kind == utf8::Kind::Wide) continue;  // outside the 16-bit plane: skipped
    // A stray byte counts, but its record is left unwritten.
    if (s.kind == utf8::Kind::Char && n < room) {
      out[n].high = s.code >> 8;
      out[n].code = s.code;
    }
    // Counting goes on past room: five ASCII letters with room 2 fill two records but return 10.
    ++n;
  }
  return 2 * n;
}

int timeOut(int start) {
  int now = int(boxclock::now());
  return start == 0 ? now : now - start;
}
