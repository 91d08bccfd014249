/*
 * Makes standard output line-buffered and reads the debug switch once, so later environment
 * changes have no effect.
 */
#include "boxlog.h"

#include <cstdlib>
#include <cstring>

namespace boxlog {

void init() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

bool debug_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("BOX_DEBUG");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return on;
}

}  // namespace boxlog
