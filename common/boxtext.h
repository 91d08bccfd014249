// Small text helpers that the box's programs share: copies into the fixed
// text fields of records, base names of paths, decimal numbers read the way
// the box's C code reads them (but never overflowing), and lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxtext {

// Copies a text into a fixed field, cut to fit and always terminated; the
// rest of the field is zeroed, so no old bytes stay behind the end. A null
// text copies "".
void copy_text(char* field, size_t field_size, const char* text);
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
  copy_text(field, N, text);
}

// Copies a text into a fixed field that it may fill whole: a text as long
// as the field or longer leaves no terminator (records whose readers take
// the field's size as its end). The rest of the field is zeroed; a null text
// copies "".
void copy_field(void* field, size_t field_size, const char* text);

// The text of a fixed field: up to its first 0 byte, or all of it.
std::string field_text(const char* field, size_t field_size);
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// What follows the last "/" of a path (the whole text when it has none).
std::string base_name(std::string_view path);

// The decimal number at the start of a text, read as strtol reads it
// (leading blanks, a sign, digits up to the first other character) and held
// at the ends of the int range instead of overflowing. Nothing when no digit
// was read, also for a null text.
std::optional<int> leading_int(const char* text);

// As leading_int, 0 when there is no number: atoi's result without its
// overflow.
int to_int(const char* text);

// A text that is one whole number and nothing else (leading blanks and a
// sign allowed, as strtoll takes them; base 0 takes the C prefixes 0x and
// 0). Nothing when a character is left over, no digit was read, or the value
// does not fit.
std::optional<long long> whole_number(std::string_view text, int base = 10);

// The lines of a text, without their line feeds; a last line without one
// counts, an empty text has none.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace boxtext
