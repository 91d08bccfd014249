/*
 * Flattens a CSV table into one list of separately allocated strings. The file is chosen once,
 * before parsing; then each row's fields are printed and copied to the next places in the list,
 * with k carrying the position from row to row. Fields past the list's end are still printed and
 * counted, but not stored.
 */
#include "tablefeed.h"

#include "boxroot.h"
#include "csv_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char kLine[] = "====================================================================";

}  // namespace

extern "C" int try_to_parser(char** fields, int* records, int* columns) {
  std::string table = box::path("/opt/Scenario/http_input.csv");
  if (access(table.c_str(), R_OK) != 0) table = box::path("/opt/Scenario/example_input.csv");
  csv_parser parser;
  parser.init(table.c_str());
  parser.set_enclosed_char('"', csv_parser::ENCLOSURE_OPTIONAL);
  parser.set_field_term_char(',');
  parser.set_line_term_char('\n');
  int r = 1, k = 0, dropped = 0;
  while (parser.has_more_rows()) {
    csv_row row = parser.get_row();
    for (size_t c = 1; c <= row.size(); ++c) {
      const std::string& text = row[c - 1];
      std::printf("COLUMN %02d : %s\n", int(c), text.c_str());
      // k is the number of fields in earlier rows: after a first row of three, the second row's
      // first field goes to 3 + 1 - 1 = 3.
      int at = k + int(c) - 1;
      if (at >= TABLEFEED_MAX_FIELDS) {
        ++dropped;
        continue;
      }
      if (text.size() >= size_t(TABLEFEED_FIELD_SIZE))
        std::printf("field %d is longer than %d characters; it is cut\n", at, TABLEFEED_FIELD_SIZE - 1);
      char* s = static_cast<char*>(std::calloc(1, TABLEFEED_FIELD_SIZE));
      // The caller's element stays as it was, so callers set the list to null beforehand.
      if (s == nullptr) continue;
      // At most 255 bytes are copied into 256 zeroed ones, which leaves the ending zero in place.
      std::memcpy(s, text.data(), std::min(text.size(), size_t(TABLEFEED_FIELD_SIZE - 1)));
      fields[at] = s;
    }
    if (!row.empty() && columns != nullptr) *columns = int(row.size());
    k += int(row.size());
    std::printf("%s\nEND OF ROW %02d\n%s\n", kLine, r, kLine);
    ++r;
  }
  if (dropped > 0)
    std::printf("the table has %d fields past the first %d; they are left out\n", dropped, TABLEFEED_MAX_FIELDS);
  if (records != nullptr) *records = r;
  return 0;
}
