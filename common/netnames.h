// Names that reach the box's network tools.
#pragma once

namespace netnames {

// True for a name the interface tools take: letters, digits, "_", ".", ":"
// and "-", not beginning with "-" (it would read as an option) or ".", at
// most 15 characters (the kernel's limit).
bool is_interface_name(const char* text);

}  // namespace netnames
