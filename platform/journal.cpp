/*
 * Appends one tab-separated line per call to a log under the current box root and parses the log
 * back into entries. Name and arguments are escaped on the way out and unescaped on the way in, so
 * a tab or newline inside them is never taken for a separator. Nothing is kept in memory: the path
 * is resolved on every call, and each read parses the whole file again.
 */
#include "journal.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace journal {

std::string file() { return box::path("/journal/calls.log"); }

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has no partner and is kept as it stands.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

void record(const std::string& name, const std::vector<std::string>& args) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  char head[64];
  // The padding keeps the fraction right: 5 microseconds become ".000005", where ".5" would read
  // back as half a second.
  std::snprintf(head, sizeof head, "%ld.%06ld\t%d\t", long(tv.tv_sec), long(tv.tv_usec), int(getpid()));
  std::string line = head + escape(name);
  for (const auto& a : args) line += "\t" + escape(a);
  line += "\n";
  int fd = open(file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n;
  // An interrupted write has written nothing, so repeating it cannot double the line.
  do {
    n = write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  close(fd);
}

std::vector<Entry> read_all() {
  std::vector<Entry> out;
  std::string text;
  if (!atomicfile::read(file(), &text)) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline is still parsed; pos then passes the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> cols;
    size_t c = 0;
    for (;;) {
      size_t t = line.find('\t', c);
      cols.push_back(line.substr(c, t == std::string::npos ? std::string::npos : t - c));
      if (t == std::string::npos) break;
      c = t + 1;
    }
    // Time, pid and name are required. A blank line splits into one empty column and is skipped.
    if (cols.size() < 3) continue;
    Entry e;
    e.time = std::atof(cols[0].c_str());
    e.pid = boxtext::to_int(cols[1].c_str());
    e.name = unescape(cols[2]);
    for (size_t i = 3; i < cols.size(); ++i) e.args.push_back(unescape(cols[i]));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Entry> of(const std::string& name) {
  std::vector<Entry> out;
  for (auto& e : read_all())
    if (e.name == name) out.push_back(std::move(e));
  return out;
}

}  // namespace journal
