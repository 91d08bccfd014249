/*
 * Formats a message into a fixed stack buffer and writes it as one line to standard output or
 * syslog.
 */
#include "debug_linux.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace {
constexpr int kTextSize = 2048;
}

void _PrintString(const char* prodtName, const char* funcName, const char* format, ...) {
  char text[kTextSize] = {};
  va_list ap;
  va_start(ap, format);
  // vsnprintf ends even a cut text with a NUL, so printing it with %s below stays inside the
  // buffer.
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  std::printf("%s::%s: %s\n", prodtName ? prodtName : "", funcName ? funcName : "", text);
}

void _SyslogString(const char* prodtName, const char* funcName, const char* format, ...) {
  char text[kTextSize] = {};
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  syslog(LOG_INFO, "%s::%s: %s\n", prodtName ? prodtName : "", funcName ? funcName : "", text);
}
