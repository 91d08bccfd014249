#include "atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace atomicfile {
namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t mode_for(const std::string& path, Kind kind) {
  switch (kind) {
    case Kind::Secret: return 0600;
    case Kind::Script: return 0755;
    case Kind::Plain: break;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return (st.st_mode & 07777) & ~mode_t(022);
  return 0644;
}

bool write_all(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

}  // namespace

int write(const std::string& path, std::string_view content, Kind kind) {
  mode_t mode = mode_for(path, kind);
  std::string tmpl = path + ".tmpXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  int saved = 0;
  if (fchmod(fd, mode) != 0 || !write_all(fd, content) || fsync(fd) != 0) saved = errno;
  if (close(fd) != 0 && saved == 0) saved = errno;
  if (saved == 0 && rename(name.data(), path.c_str()) != 0) saved = errno;
  if (saved != 0) {
    unlink(name.data());
    errno = saved;
    return -1;
  }
  int dfd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

bool read(const std::string& path, std::string* content, size_t limit) {
  content->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  while (content->size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - content->size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    content->append(buf, size_t(n));
  }
  close(fd);
  return true;
}

}  // namespace atomicfile
