// The SDK's memory helpers, on the C library.
#include "sp_bitmap.h"

#include <cstdlib>
#include <cstring>

// Passes heap and memory calls to the C library; the two allocators raise a zero size or count to
// 1, so null from them means the allocation failed.
void* RMMalloc(RMuint32 size) { return std::malloc(size != 0 ? size : 1); }

void* RMCalloc(RMuint32 count, RMuint32 size) { return std::calloc(count != 0 ? count : 1, size != 0 ? size : 1); }

void RMFree(void* pointer) { std::free(pointer); }

void* RMMemset(void* destination, RMuint8 value, RMuint32 size) { return std::memset(destination, value, size); }

void* RMMemcpy(void* destination, const void* source, RMuint32 size) {
  return std::memcpy(destination, source, size);
}
