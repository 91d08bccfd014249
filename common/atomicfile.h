// Whole-file replacement that a power cut cannot tear: the new text goes to
// a temporary file in the same folder, is synced, and is renamed over the old
// file; the folder is synced after the rename.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace atomicfile {

enum class Kind {
  Plain,   // keeps the old file's mode less group/other write; new files 0644
  Secret,  // always 0600 (keys, passwords)
  Script,  // always 0755 (generated scripts)
};

// 0 on success, -1 on failure (errno set; the old file is untouched).
// The new text is written to the file's one temporary file (its path and
// ".tmp"), made afresh and readable by its owner only until it is renamed
// over the file with its final mode; saves of one file within a process
// take turns.
int write(const std::string& path, std::string_view content, Kind kind = Kind::Plain);

// The temporary file of a file's saves.
std::string temporary_of(const std::string& path);

// Reads a whole file, or its first `limit` bytes. False when it cannot be
// opened or read.
bool read(const std::string& path, std::string* content, size_t limit = SIZE_MAX);

}  // namespace atomicfile
