// Argument checks of the board tools' register and I2C modules. A failed
// check prints the chip maker's line with the check's line and the module's
// source path; the caller decides whether it goes on (a count or a flag it
// can live with) or gives up (a pointer it must not use).
#pragma once

#include <cstdio>

namespace boardtools {

inline bool check_passed(bool ok, int line, const char* module_path) {
  if (!ok) std::printf("**** ASSERT failed: line %d in %s\r\n", line, module_path);
  return ok;
}

}  // namespace boardtools

// True when `cond` holds; else prints the line and gives false.
#define BOARD_CHECK(cond, module_path) (::boardtools::check_passed((cond), __LINE__, (module_path)))
