// What the SDK services' own files share.
#pragma once

#include "mrua.h"

#include <mutex>

namespace mrua_detail {

// One lock for the SDK's state (instances, memory, engines, fonts).
std::recursive_mutex& sdk_lock();

// The host bytes of a DRAM range inside one block (locked or not); null
// when it is not inside one.
RMuint8* dram_bytes(RMuint32 address, RMuint32 size);

// Rasterises a glyph part into `image` (the command's target, mapped).
// `matrix` is null when no matrix was sent for the part. RM_OK or RM_ERROR.
RMstatus render_glyph(const RMGFXGlyphCommand& cmd, const RMGFXGlyphMatrix* matrix, RMuint8* image);

// The output size of a glyph cell.
RMGFXGlyphSize glyph_size(const RMGFXGlyphSizeQuery& q);

}  // namespace mrua_detail
