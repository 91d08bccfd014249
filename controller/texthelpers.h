// Small text helpers of the controller.
#pragma once

#include <cstdint>

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 16 for anything else.
int Char2Hex(char c);

// high * 16 + low, or 256 when either is not a hex digit.
int Str2Hex(char high, char low);

// The last occurrence of c in text, or nullptr (also for an empty text).
const char* Rstrchr(const char* text, char c);

// "VGA_640x480" ... "HDMI_1080p" for 0-7, "Not_Available" otherwise.
const char* Output_Resolution(int mode);

// One record per decoded character: the high byte of the 16-bit code and
// the code. Three-byte sequences at most; four-byte sequences are skipped.
struct Utf16Record {
  uint32_t high;
  uint32_t code;
};
// Converts UTF-8 text into records (at most `room` of them); returns twice
// the number of characters counted, as the box's callers expect. A stray
// continuation byte leaves its record unwritten but counts.
int UTF8to16(const char* utf8, Utf16Record* out, int room);

// With 0: the current time in seconds; else the seconds since `start`.
int timeOut(int start);
