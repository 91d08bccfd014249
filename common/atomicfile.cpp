#include "atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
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

// Saves of one file are serialised within the process (the command loop
// and the menus both save config.ini): each path has its own lock.
std::mutex& lock_of(const std::string& path) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> l(table_lock);
  std::unique_ptr<std::mutex>& m = locks[path];
  if (m == nullptr) m = std::make_unique<std::mutex>();
  return *m;
}

}  // namespace

std::string temporary_of(const std::string& path) { return path + ".tmp"; }

int write(const std::string& path, std::string_view content, Kind kind) {
  std::lock_guard<std::mutex> one_save(lock_of(path));
  mode_t mode = mode_for(path, kind);
  // One temporary file per file, made afresh by each save: a save that was
  // killed leaves at most this one behind, and the next save replaces it.
  // It is made readable by its owner only, so a secret is never readable by
  // others, not even while it is being written.
  const std::string tmp = temporary_of(path);
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return -1;
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  int saved = 0;
  if (!write_all(fd, content) || fsync(fd) != 0 || fchmod(fd, mode) != 0) saved = errno;
  if (close(fd) != 0 && saved == 0) saved = errno;
  if (saved == 0 && rename(tmp.c_str(), path.c_str()) != 0) saved = errno;
  if (saved != 0) {
    unlink(tmp.c_str());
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
