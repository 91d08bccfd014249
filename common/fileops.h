// Folder and file operations that the box's programs share, done in process
// on host paths (callers map box paths through the box root first).
#pragma once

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

}  // namespace fileops
