// Settings lines: "key=value", where the value is the rest of the line after
// the first "=" (so a value may itself hold "="). Line ends (\n, \r\n) are
// not part of the value.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings {

using Entry = std::pair<std::string, std::string>;

// Splits one line. False when it holds no "=" (key and value are then left
// alone).
bool split_line(std::string_view line, std::string* key, std::string* value);

// Splits a whole text into its entries, in order; lines without "=" are
// skipped.
std::vector<Entry> parse(std::string_view text);

// Reads and parses a settings file (fileops::read_text_file: without
// waiting, a regular file of at most 1 MiB). False when it cannot be read
// (entries empty); a file that is there but refused (a FIFO, a device, a
// folder, a larger file) is treated as damaged and reported with a line.
bool read_file(const std::string& path, std::vector<Entry>* entries);

// The value of the first entry with this key.
bool find(const std::vector<Entry>& entries, std::string_view key, std::string* value);

// Joins entries back into lines "key=value\n".
std::string format(const std::vector<Entry>& entries);

// True when the text may be stored as a value: no line break and no other
// control character (a line break would add keys to the file).
bool value_is_storable(std::string_view value);

}  // namespace settings
