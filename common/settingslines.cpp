/*
 * Turns settings text into an ordered list of key and value pairs, and such a list back into text.
 * read_file passes what it loads to parse, which cuts at each "\n" and lets split_line divide the
 * pieces; find and format work on the list.
 */
#include "settingslines.h"

#include "fileops.h"

#include <cstdio>

namespace settings {

bool split_line(std::string_view line, std::string* key, std::string* value) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Nothing is trimmed: "A = b=c" gives the key "A " and the value " b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key->assign(line.substr(0, eq));
  value->assign(line.substr(eq + 1));
  return true;
}

std::vector<Entry> parse(std::string_view text) {
  std::vector<Entry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string k, v;
    if (split_line(line, &k, &v)) out.emplace_back(std::move(k), std::move(v));
    // A last line without "\n" has been added by now, and there is nothing after it.
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

bool read_file(const std::string& path, std::vector<Entry>* entries) {
  entries->clear();
  std::string text;
  fileops::TextFile r = fileops::read_text_file(path, &text);
  if (r != fileops::TextFile::Read) {
    if (r != fileops::TextFile::Missing)
      std::printf("settings: %s %s: taken as damaged\n", path.c_str(), fileops::text_file_problem(r).c_str());
    return false;
  }
  *entries = parse(text);
  return true;
}

bool find(const std::vector<Entry>& entries, std::string_view key, std::string* value) {
  for (const auto& e : entries) {
    // With duplicate keys the earliest wins; the later ones stay in the list and format writes
    // them out again.
    if (e.first == key) {
      *value = e.second;
      return true;
    }
  }
  return false;
}

std::string format(const std::vector<Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += e.first;
    out += '=';
    out += e.second;
    out += '\n';
  }
  return out;
}

bool value_is_storable(std::string_view value) {
  // Unsigned, so that UTF-8 bytes from 0x80 up pass instead of comparing as negative.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace settings
