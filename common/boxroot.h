// The box root: every absolute path of the box (/tmp, /kyx, /opt, /dev/...)
// is mapped through here. On the box the root is "/" and paths stay as they
// are; on a host BOX_ROOT names a folder that stands for "/".
#pragma once

#include <string>
#include <sys/types.h>

namespace box {

// The current root, canonical, without a trailing slash; "/" on the box.
std::string root();

// True when running under a root other than "/".
bool under_root();

// Maps an absolute box path into the root. Relative paths are returned as
// they are.
std::string path(const std::string& box_path);

// The folder where programs are looked up under a root (<root>/bin).
std::string bin_dir();

// The System V key of box queue `id`: ftok(<root>/tmp, id). -1 on failure.
key_t queue_key(int id);

// Replaces the root for this process (tests and tools). An empty text
// means "/". The value is canonicalised when the folder exists.
void set_root(const std::string& root);

}  // namespace box
