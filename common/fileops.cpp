/*
 * Makes folder chains, copies files and reads size-limited text files through direct system calls.
 * copy_file opens both ends with open_retrying and passes each chunk to write_all; read_text_file
 * checks the opened descriptor before reading and returns a TextFile, which text_file_problem puts
 * into words. No state is kept between calls.
 */
#include "fileops.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {
namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller.
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// A FIFO's open waits for its other end and may be interrupted.
int open_retrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

bool make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // Starting at 1 skips a leading "/": "/a/b" makes "/a" at pos 2, then "/a/b" at npos.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    // A part ending in "/" comes from a doubled or closing slash, and its folder was handled in an
    // earlier round.
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  // EEXIST is also what mkdir gives for a plain file of that name, so the final test decides.
  return is_dir(path);
}

bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
  int in = open_retrying(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return false;
  // The source is already open, so a missing one has returned before O_TRUNC could empty the
  // target.
  int out = open_retrying(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return false;
  }
  // On the heap: copies also run on threads with the box's small stacks.
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !write_all(out, buf.get(), size_t(n))) {
      ok = false;
      break;
    }
  }
  int e = errno;
  close(in);
  // Some write errors surface only at close, so a failure here fails the copy; an earlier error
  // keeps its own errno.
  if (close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  errno = e;
  return ok;
}

TextFile read_text_file(const std::string& path, std::string* content, size_t limit) {
  // Cleared before anything can fail, so every result but Read leaves the text empty.
  content->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return TextFile::Missing;
  struct stat st;
  // Examining the descriptor and not the path means the file checked is the file read, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    close(fd);
    return TextFile::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return TextFile::NotRegular;
  }
  if (st.st_size < 0 || uint64_t(st.st_size) > limit) {
    close(fd);
    return TextFile::TooLarge;
  }
  // The size may grow while it is read: one byte beyond the limit tells.
  content->reserve(size_t(st.st_size));
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      content->clear();
      return TextFile::Failed;
    }
    if (n == 0) break;
    // Tested before the append: with a limit of 10000 and 8192 bytes held, a read of 2000 is
    // refused.
    if (content->size() + size_t(n) > limit) {
      close(fd);
      content->clear();
      content->shrink_to_fit();
      return TextFile::TooLarge;
    }
    content->append(buf, size_t(n));
  }
  close(fd);
  return TextFile::Read;
}

std::string text_file_problem(TextFile r, size_t limit) {
  switch (r) {
    case TextFile::Read: return "is read";
    case TextFile::Missing: return "cannot be opened";
    case TextFile::NotRegular: return "is not a regular file";
    case TextFile::TooLarge: return "is larger than " + std::to_string(limit) + " bytes";
    case TextFile::Failed: break;
  }
  return "cannot be read";
}

}  // namespace fileops
