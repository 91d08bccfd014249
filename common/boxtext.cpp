/*
 * Moves text into and out of fixed-size record fields and reads numbers, base names and lines from
 * it. The functions share no state; to_int rests on leading_int, which clamps a value out of
 * range, while whole_number refuses one.
 */
#include "boxtext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace boxtext {

void copy_text(char* field, size_t field_size, const char* text) {
  if (field == nullptr || field_size == 0) return;
  if (text == nullptr) text = "";
  // One byte is held back for the terminator: in a field of 4, "abcdef" gives n = 3 and the memset
  // writes the last 0.
  size_t n = strnlen(text, field_size - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, field_size - n);
}

void copy_field(void* field, size_t field_size, const char* text) {
  if (field == nullptr || field_size == 0) return;
  if (text == nullptr) text = "";
  size_t n = strnlen(text, field_size);
  std::memcpy(field, text, n);
  std::memset(static_cast<char*>(field) + n, 0, field_size - n);
}

std::string field_text(const char* field, size_t field_size) {
  return field == nullptr ? std::string() : std::string(field, strnlen(field, field_size));
}

std::string base_name(std::string_view path) {
  size_t s = path.rfind('/');
  // A path ending in "/" gives an empty name.
  return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

std::optional<int> leading_int(const char* text) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text, &end, 10);
  if (end == text) return std::nullopt;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return int(n);
}

int to_int(const char* text) { return leading_int(text).value_or(0); }

std::optional<long long> whole_number(std::string_view text, int base) {
  std::string s(text);
  // strtoll stops at a 0 byte, so text after one would otherwise go unnoticed.
  if (s.empty() || s.find('\0') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(s.c_str(), &end, base);
  if (end == s.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return n;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(pos, end - pos));
    // Steps over the line feed: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
    pos = end + 1;
  }
  return out;
}

}  // namespace boxtext
