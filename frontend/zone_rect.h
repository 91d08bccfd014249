// The edges of a zone's rectangle as the command records carry it (x, y,
// width, height, each a 32-bit field that a package or a peer fills): sums
// are worked out in 64 bits and held to int, so no value of the fields can
// overflow. The drawing primitives clip what they are given to the screen.
#pragma once

#include <climits>
#include <cstdint>

// The last column (or row) of a zone that starts at `start` and is `size`
// wide (or high), as the primitives' inclusive end points take it.
inline int zone_last(int32_t start, int32_t size) {
  const long long v = (long long)start + size - 1;
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}

// A point `offset` past `start` within a zone, held to int the same way.
inline int zone_offset(int32_t start, long long offset) {
  const long long v = (long long)start + offset;
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}
