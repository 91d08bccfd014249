/*
 * Turns UTF-8 bytes into code points and 16-bit units. The loop in to_units calls decode at each
 * position and moves on by the length it returns, which is at least 1, so it ends on any input.
 */
#include "utf8.h"

namespace utf8 {
namespace {

// The bounds test comes first, so a sequence cut short at the end is never read past size.
bool continues(const unsigned char* text, size_t size, size_t i) { return i < size && (text[i] & 0xC0) == 0x80; }

}  // namespace

Step decode(const unsigned char* text, size_t size) {
  const unsigned char b = text[0];
  if (b < 0x80) return {Kind::Char, b, 1};
  // For example, C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  if (b >= 0xC0 && b <= 0xDF && continues(text, size, 1))
    return {Kind::Char, uint32_t(b & 0x1F) << 6 | uint32_t(text[1] & 0x3F), 2};
  if (b >= 0xE0 && b <= 0xEF && continues(text, size, 1) && continues(text, size, 2))
    return {Kind::Char, uint32_t(b & 0x0F) << 12 | uint32_t(text[1] & 0x3F) << 6 | uint32_t(text[2] & 0x3F), 3};
  if (b >= 0xF0 && b <= 0xF7 && continues(text, size, 1) && continues(text, size, 2) && continues(text, size, 3))
    return {Kind::Wide,
            uint32_t(b & 0x07) << 18 | uint32_t(text[1] & 0x3F) << 12 | uint32_t(text[2] & 0x3F) << 6 |
                uint32_t(text[3] & 0x3F),
            4};
  return {Kind::Stray, kReplacement, 1};
}

std::u16string to_units(std::string_view text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    Step s = decode(p + i, text.size() - i);
    if (s.kind == Kind::Char) {
      out.push_back(char16_t(s.code));
    } else {
      // A Wide step adds four units here, a Stray step one.
      out.append(s.length, char16_t(kReplacement));
    }
    i += s.length;
  }
  return out;
}

}  // namespace utf8
