// The one UTF-8 decoder of the box's programs. It reads a character at a
// time, so that each user keeps what its own callers expect of the cases it
// cannot take: a byte that begins no whole character (a stray continuation
// byte, a sequence cut short, a lead byte of no sequence) is reported as such
// with U+FFFD, and a four-byte sequence (beyond the 16-bit plane that the
// box's screen text holds) is reported whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

constexpr uint32_t kReplacement = 0xFFFD;

enum class Kind {
  Char,   // a one-, two- or three-byte sequence: a character of the 16-bit plane
  Wide,   // a whole four-byte sequence: a character beyond the 16-bit plane
  Stray,  // a byte that begins no whole sequence; code U+FFFD, length 1
};

struct Step {
  Kind kind;
  uint32_t code;
  size_t length;  // bytes taken, at least 1
};

// Decodes the character at the front of `text`, which holds `size` bytes
// (more than 0). A 0 byte inside a sequence cuts it short.
Step decode(const unsigned char* text, size_t size);

// Decodes a whole text into 16-bit units: every character of the 16-bit
// plane is one unit, anything else one U+FFFD per byte it holds.
std::u16string to_units(std::string_view text);

}  // namespace utf8
