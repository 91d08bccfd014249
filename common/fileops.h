// Folder and file operations that the box's programs share, done in process
// on host paths (callers map box paths through the box root first).
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace fileops {

// Makes a folder and every missing folder above it, as "mkdir -p" does; new
// folders get `mode`. True when the folder exists at the end.
bool make_dirs(const std::string& path, mode_t mode = 0755);

// Copies the bytes of a file into `to`, which is created with `mode` (less
// the umask) or truncated. Reads and writes interrupted by a signal are
// retried and a short write goes on with the rest, so the copy is whole or
// reported as failed. False on any failure (errno set).
bool copy_file(const std::string& from, const std::string& to, mode_t mode = 0644);

// A settings or text file as the box's programs read them (config.ini,
// network.ini, the other settings files, the package record): opened
// without waiting, so that a FIFO in its place cannot hold a program up;
// taken only when it is a regular file (not a device, a FIFO or a folder,
// whatever a link in its place points to); and read whole only when it
// holds at most `limit` bytes, far above any real one: a larger file is
// refused, never cut, and never read into memory.
constexpr size_t kTextFileLimit = 1 << 20;

enum class TextFile {
  Read,        // the whole text is in *content
  Missing,     // it cannot be opened (no such file, no right to it)
  NotRegular,  // a FIFO, a device, a folder, a socket
  TooLarge,    // more than the limit
  Failed,      // reading it failed
};

TextFile read_text_file(const std::string& path, std::string* content, size_t limit = kTextFileLimit);

// What a refusal says: "is not a regular file", "is larger than 1048576
// bytes", "cannot be read", "cannot be opened".
std::string text_file_problem(TextFile r, size_t limit = kTextFileLimit);

}  // namespace fileops
