// The virtual-table slot of a member function, for tests of the slot order
// that separately built programs rely on.
#pragma once

#include <cstddef>
#include <cstring>

// Pointer-to-virtual-member in the Itanium ABI: 1 + the byte offset of the
// slot in the virtual table.
template <typename F>
long Slot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
  ptrdiff_t raw[2];
  std::memcpy(raw, &f, sizeof(raw));
  return static_cast<long>((raw[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}
