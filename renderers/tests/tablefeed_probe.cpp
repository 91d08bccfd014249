// Reads the box root's currency table with tablefeed and prints what it
// handed back, one line each, with bytes outside printable ASCII (and "\")
// as \xHH: "records N", "columns N", then "field K <text>" for each element.
#include "tablefeed.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
  char* fields[TABLEFEED_MAX_FIELDS] = {};
  int records = -1, columns = -1;
  std::FILE* out = stdout;
  // tablefeed's own lines go to standard error here, apart from the result.
  std::fflush(stdout);
  int saved = dup(1);
  dup2(2, 1);
  int r = try_to_parser(fields, &records, &columns);
  std::fflush(stdout);
  dup2(saved, 1);
  std::fprintf(out, "result %d\nrecords %d\ncolumns %d\n", r, records, columns);
  for (int k = 0; k < TABLEFEED_MAX_FIELDS; ++k) {
    if (fields[k] == nullptr) continue;
    std::fprintf(out, "field %d ", k);
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(fields[k]); *p != 0; ++p) {
      if (*p >= 0x20 && *p < 0x7F && *p != '\\') std::fputc(*p, out);
      else std::fprintf(out, "\\x%02x", *p);
    }
    std::fputc('\n', out);
    std::free(fields[k]);
  }
  return 0;
}
