// Small logging helpers shared by the box's programs. Ordinary lines go to
// standard output with printf, as the box's programs print them; lines that
// may spell out what a user types (keys, raw remote codes) are printed only
// when BOX_DEBUG is set to a value other than "0".
#pragma once

#include <cstdio>

namespace boxlog {

// Line-buffers standard output, so that lines reach a log file or a pipe as
// they are printed. Called at the start of each program.
void init();

bool debug_enabled();

}  // namespace boxlog

#define BOX_DEBUG_LOG(...)                    \
  do {                                        \
    if (::boxlog::debug_enabled()) {          \
      std::printf(__VA_ARGS__);               \
    }                                         \
  } while (0)
