/*
 * Formats each system-log line into a fixed buffer, settles the destination under a mutex, and
 * writes after that mutex is released. The first line picks the root's journal or syslog(3), and
 * later lines reuse that descriptor until MgmtSyslogToFile replaces it.
 */
#include "mgmt_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "boxroot.h"

namespace {

// The file the lines go to (kept open), or -1 for syslog(3). Chosen at the
// first line: the root's journal under a root.
std::mutex g_fileLock;
int g_fd = -1;
bool g_chosen = false;

const char* PriorityName(int priority) {
  // The mask drops the facility bits, so LOG_USER | LOG_ERR still gives "err".
  switch (priority & LOG_PRIMASK) {
    case LOG_EMERG: return "emerg";
    case LOG_ALERT: return "alert";
    case LOG_CRIT: return "crit";
    case LOG_ERR: return "err";
    case LOG_WARNING: return "warning";
    case LOG_NOTICE: return "notice";
    case LOG_INFO: return "info";
    default: return "debug";
  }
}

int OpenLog(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); }

void AppendLine(int fd, int priority, const char* text) {
  char line[2200];
  int n = std::snprintf(line, sizeof line, "%s\t%s\n", PriorityName(priority), text);
  if (n > 0) {
    // snprintf returns the length it wanted, so the clamp keeps write inside the buffer. The
    // longest text from MgmtSyslog, 2047 characters, needs 2056 bytes with "warning", the tab and
    // the newline.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // One write, so that the lines of two threads never mix.
    ssize_t w = write(fd, line, len);
    (void)w;
  }
}

}  // namespace

void MgmtSyslog(int priority, const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  int fd;
  {
    std::lock_guard<std::mutex> l(g_fileLock);
    if (!g_chosen) {
      g_chosen = true;
      if (box::under_root()) g_fd = OpenLog(box::path("/journal/syslog.log"));
    }
    fd = g_fd;
  }
  if (fd >= 0) {
    AppendLine(fd, priority, text);
  } else if (!box::under_root()) {
    syslog(priority, "%s", text);
  }
}

void MgmtSyslogToFile(const char* path) {
  std::lock_guard<std::mutex> l(g_fileLock);
  if (g_fd >= 0) close(g_fd);
  g_fd = path != nullptr ? OpenLog(path) : -1;
  // Null clears the choice, so the next line picks the default destination again.
  g_chosen = path != nullptr;
}
