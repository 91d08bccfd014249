// The SDK instance, module properties, engine memory and the graphics
// engine, on a host.
#include "mrua.h"
#include "mrua_private.h"
#include "mrua_sim.h"

#include "boxroot.h"
#include "settingslines.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// engines_open mirrors Engine::owner: opening an engine inserts its index, closing erases it, and
// RUADestroyInstance resets whatever is still listed.
struct RUA {
  RMuint32 index = 0;
  std::set<RMuint32> engines_open;  // engine indices this instance opened
};

namespace mrua_detail {

// Recursive because locked code locks again: property() holds it while engine_property() calls
// failing() and dram_bytes(), which would deadlock on a plain mutex. It is never deleted, so it
// stays usable while static objects are destroyed at exit.
std::recursive_mutex& sdk_lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

}  // namespace mrua_detail

namespace {

using mrua_detail::sdk_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

// One allocation. locks counts RUALock calls not yet undone by RUAUnLock, and RUAMap refuses a
// block while it is 0. Only owner can free the block through RUAFree.
struct Block {
  RMuint32 size = 0;
  std::vector<RMuint8> bytes;
  int locks = 0;
  RUA* owner = nullptr;
};

// Engine memory: blocks by address, inside a 32-bit DRAM window, 64-byte
// aligned, with a gap of 64 bytes after each block so that blocks never
// touch. Freed ranges are handed out again, as the box's allocator does: a
// program that allocates and frees a scratch block per string it draws
// never uses up the window.
std::map<RMuint32, Block>& blocks() {
  // The ordering by start address matters: free_address() walks the gaps in ascending order and
  // find_block() searches by neighbour.
  static auto* m = new std::map<RMuint32, Block>;
  return *m;
}
constexpr RMuint64 kDramStart = 0x10000000, kDramEnd = 0xF0000000, kDramGap = 64;

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128. The 64-bit type keeps
// sizes near 4 GiB from wrapping to 0.
RMuint64 round64(RMuint64 n) { return (n + 63) & ~RMuint64(63); }

// The lowest free address for `size` bytes (first fit), or 0 when the window
// has no room.
RMuint32 free_address(RMuint32 size) {
  // The gap is part of the need, so a hole must hold the rounded block and its 64 bytes. With one
  // block of 100 bytes at 0x10000000, the next candidate is 0x10000000 + 128 + 64 = 0x100000C0.
  const RMuint64 need = round64(size) + kDramGap;
  RMuint64 at = kDramStart;
  for (const auto& [address, block] : blocks()) {
    if (at + need <= address) break;
    at = std::max(at, RMuint64(address) + round64(block.size) + kDramGap);
  }
  return at + need <= kDramEnd ? RMuint32(at) : 0;
}

// State of one graphics engine. engines() creates entries on first use, and a default entry is a
// closed engine, so assigning Engine{} is how an engine is closed.
struct Engine {
  bool open = false;
  RUA* owner = nullptr;
  bool has_matrix = false;
  RMGFXGlyphMatrix matrix{};
};
std::map<RMuint32, Engine>& engines() {
  static auto* m = new std::map<RMuint32, Engine>;
  return *m;
}

// The mask and the engine count are changed under sdk_lock(); the two counters are atomic because
// mrua_sim sets or reads them without the lock.
unsigned g_fail_mask = 0;
std::atomic<int> g_busy{0};
std::atomic<int> g_calls{0};
RMuint32 g_engine_count = 2;

// The block holding [address, address + size), or null.
Block* find_block(RMuint32 address, RMuint32 size, RMuint32* offset) {
  auto& m = blocks();
  // upper_bound gives the first block that starts beyond the address, so the one before it is the
  // only block that can hold it.
  auto it = m.upper_bound(address);
  if (it == m.begin()) return nullptr;
  --it;
  RMuint64 off = RMuint64(address) - it->first;
  // Computed in 64 bits, so a huge size cannot wrap past the check. In a 100-byte block, offset 96
  // with size 4 fits and with size 8 does not.
  if (off + size > it->second.size) return nullptr;
  if (offset != nullptr) *offset = RMuint32(off);
  return &it->second;
}

// The engine index of a module id, or -1.
int engine_index(RMuint32 module) {
  // The low byte names the kind and the next byte the index: 0x120 is engine 1. RUA_MODULE_I2C is
  // 0x11F, whose low byte is 31, so it is not taken for an engine.
  if ((module & 0xFF) != RUA_MODULE_GFX_ENGINE) return -1;
  RMuint32 index = (module >> 8) & 0xFF;
  return index < g_engine_count ? int(index) : -1;
}

// Runs with sdk_lock() held by property(). Each case checks the exact parameter sizes before
// copying, and copies with memcpy because the untyped pointers promise no alignment.
RMstatus engine_property(RUA* rua, RMuint32 module, RMuint32 property, const void* in, RMuint32 in_size,
                         void* out, RMuint32 out_size) {
  int index = engine_index(module);
  if (index < 0) return RM_ERROR;
  Engine& e = engines()[RMuint32(index)];
  switch (property) {
    case RUA_GFX_DRAM_SIZE: {
      if (in == nullptr || in_size != 4 || out == nullptr || out_size != sizeof(RMGFXDramSize)) return RM_INVALIDPARAMETER;
      RMuint32 kind;
      std::memcpy(&kind, in, 4);
      if (kind != RUA_GFX_PROFILE_KIND) return RM_INVALIDPARAMETER;
      // A second size of 0 needs no second buffer: RUA_GFX_OPEN skips the range check for a size
      // of 0.
      RMGFXDramSize s{0x20000, 0};
      std::memcpy(out, &s, sizeof s);
      return RM_OK;
    }
    case RUA_GFX_OPEN: {
      if (in == nullptr || in_size != sizeof(RMGFXOpenProfile)) return RM_INVALIDPARAMETER;
      if (mrua_sim::failing(mrua_sim::FAIL_GFX) || e.open) return RM_ERROR;
      RMGFXOpenProfile p;
      std::memcpy(&p, in, sizeof p);
      if (p.kind != RUA_GFX_PROFILE_KIND || p.version != 1) return RM_INVALIDPARAMETER;
      // The buffers only have to lie inside allocated blocks; their addresses are not kept in the
      // engine.
      if (p.dram0_size != 0 && find_block(p.dram0_address, p.dram0_size, nullptr) == nullptr) return RM_ERROR;
      if (p.dram1_size != 0 && find_block(p.dram1_address, p.dram1_size, nullptr) == nullptr) return RM_ERROR;
      e = Engine{};
      e.open = true;
      e.owner = rua;
      rua->engines_open.insert(RMuint32(index));
      return RM_OK;
    }
    case RUA_GFX_CLOSE:
      // Only the instance that opened the engine can close it.
      if (!e.open || e.owner != rua) return RM_ERROR;
      e = Engine{};
      rua->engines_open.erase(RMuint32(index));
      return RM_OK;
    case RUA_GFX_GLYPH_SIZE: {
      if (!e.open || in == nullptr || in_size != sizeof(RMGFXGlyphSizeQuery) || out == nullptr ||
          out_size != sizeof(RMGFXGlyphSize))
        return RM_INVALIDPARAMETER;
      RMGFXGlyphSizeQuery q;
      std::memcpy(&q, in, sizeof q);
      RMGFXGlyphSize s = mrua_detail::glyph_size(q);
      std::memcpy(out, &s, sizeof s);
      return RM_OK;
    }
    case RUA_GFX_GLYPH_MATRIX:
      if (!e.open || in == nullptr || in_size != sizeof(RMGFXGlyphMatrix)) return RM_INVALIDPARAMETER;
      std::memcpy(&e.matrix, in, sizeof e.matrix);
      e.has_matrix = true;
      return RM_OK;
    case RUA_GFX_GLYPH: {
      if (!e.open || in == nullptr || in_size != sizeof(RMGFXGlyphCommand)) return RM_INVALIDPARAMETER;
      RMGFXGlyphCommand cmd;
      std::memcpy(&cmd, in, sizeof cmd);
      const bool had_matrix = e.has_matrix;
      // Cleared before the target is checked, so a command that fails from here on still uses up
      // its matrix, while one refused for its parameters above leaves it in place.
      e.has_matrix = false;  // a matrix serves one part
      // A width of 65 takes 16 bytes a row, so 10 rows need 160 bytes, all inside one block. Width
      // and height are 16-bit, so the product is at most 8192 x 65535 and fits 32 bits.
      RMuint32 bytes = RMGFXGlyphRowBytes(cmd.width) * cmd.height;
      RMuint8* image = bytes != 0 ? mrua_detail::dram_bytes(cmd.target, bytes) : nullptr;
      if (bytes != 0 && image == nullptr) return RM_ERROR;
      if ((cmd.flags & RM_GFX_GLYPH_CLEAR) != 0 && image != nullptr) std::memset(image, 0, bytes);
      // An image without area succeeds without a valid target, and nothing is rendered.
      if (bytes == 0) return RM_OK;
      return mrua_detail::render_glyph(cmd, had_matrix ? &e.matrix : nullptr, image);
    }
    default: return RM_NOTIMPLEMENTED;
  }
}

RMstatus property(RUA* rua, RMuint32 module, RMuint32 prop, const void* in, RMuint32 in_size, void* out,
                  RMuint32 out_size) {
  if (rua == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  // Counted before the request is looked at, so busy answers and refused requests count too; only
  // a null instance does not.
  ++g_calls;
  if (module == RUA_MODULE_ENUMERATOR) {
    if (prop != RUA_ENUM_MODULE_COUNT || in == nullptr || in_size != 4 || out == nullptr || out_size != 4)
      return RM_INVALIDPARAMETER;
    RMuint32 category;
    std::memcpy(&category, in, 4);
    RMuint32 n = category == RUA_MODULE_GFX_ENGINE ? g_engine_count : category == RUA_MODULE_I2C ? 1 : 0;
    std::memcpy(out, &n, 4);
    return RM_OK;
  }
  if ((module & 0xFF) == RUA_MODULE_GFX_ENGINE) {
    // Each engine call uses up one busy answer, before its parameters are checked: after
    // set_busy_answers(2), two calls get RM_PENDING and the third is carried out. A failed
    // exchange reloads busy, so the loop goes on with the current count. Enumerator calls use up
    // none.
    int busy = g_busy.load();
    while (busy > 0) {
      if (g_busy.compare_exchange_weak(busy, busy - 1)) return RM_PENDING;
    }
    return engine_property(rua, module, prop, in, in_size, out, out_size);
  }
  return RM_NOTIMPLEMENTED;
}

// Turns a comma-separated list into a failure mask: "gfx, memory" gives FAIL_GFX | FAIL_MEMORY.
// Spaces around a word are dropped, and unknown or empty words are ignored.
unsigned parse_failures(const std::string& text) {
  unsigned mask = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string w = text.substr(pos, end - pos);
    while (!w.empty() && w.front() == ' ') w.erase(w.begin());
    while (!w.empty() && w.back() == ' ') w.pop_back();
    if (w == "instance") mask |= mrua_sim::FAIL_INSTANCE;
    else if (w == "memory") mask |= mrua_sim::FAIL_MEMORY;
    else if (w == "gfx") mask |= mrua_sim::FAIL_GFX;
    else if (w == "i2c") mask |= mrua_sim::FAIL_I2C;
    else if (w == "gbus") mask |= mrua_sim::FAIL_GBUS;
    pos = end + 1;
  }
  return mask;
}

}  // namespace

namespace mrua_detail {

// The pointer goes into the block's own storage and is good only while the block exists.
// engine_property() keeps the lock while drawing, so RUAFree on another thread cannot take the
// block away meanwhile.
RMuint8* dram_bytes(RMuint32 address, RMuint32 size) {
  Guard l(sdk_lock());
  RMuint32 off = 0;
  Block* b = find_block(address, size, &off);
  return b != nullptr ? b->bytes.data() + off : nullptr;
}

}  // namespace mrua_detail

namespace mrua_sim {

void set_failures(unsigned mask) {
  Guard l(sdk_lock());
  g_fail_mask = mask;
}

// Combines the mask set by the test with the one in the root's settings file, so the file can add
// failures but not remove them. The file is read on every call, so an edit takes effect at the
// next check.
unsigned failures() {
  unsigned mask;
  {
    Guard l(sdk_lock());
    mask = g_fail_mask;
  }
  if (box::under_root()) {
    std::vector<settings::Entry> e;
    std::string v;
    if (settings::read_file(box::path("/etc/standin.conf"), &e) && settings::find(e, "MRUA_FAIL", &v))
      mask |= parse_failures(v);
  }
  return mask;
}

bool failing(Failure f) { return (failures() & f) != 0; }

void set_busy_answers(int n) { g_busy = n < 0 ? 0 : n; }
int property_calls() { return g_calls.load(); }

void set_engine_count(RMuint32 n) {
  Guard l(sdk_lock());
  // The index takes one byte of the module id, which limits the count.
  g_engine_count = n > 255 ? 255 : n;
}

}  // namespace mrua_sim

// On a simulated failure *instance is left null, not at its earlier value.
RMstatus RUACreateInstance(RUA** instance, RMuint32 index) {
  if (instance == nullptr) return RM_INVALIDPARAMETER;
  *instance = nullptr;
  if (mrua_sim::failing(mrua_sim::FAIL_INSTANCE)) return RM_ERROR;
  auto* r = new RUA;
  r->index = index;
  *instance = r;
  return RM_OK;
}

// Frees the instance's blocks even when they are still locked, so pointers obtained from RUAMap
// end with it.
RMstatus RUADestroyInstance(RUA* instance) {
  if (instance == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  for (RMuint32 e : instance->engines_open) engines()[e] = Engine{};
  auto& m = blocks();
  for (auto it = m.begin(); it != m.end();) {
    // erase returns the next element, which keeps the walk valid after a removal.
    if (it->second.owner == instance) it = m.erase(it);
    else ++it;
  }
  delete instance;
  return RM_OK;
}

RMstatus RUASetProperty(RUA* instance, RMuint32 module, RMuint32 prop, const void* in, RMuint32 in_size, void* out,
                        RMuint32 out_size) {
  // Set and exchange share one path; the property itself decides which of in and out it requires.
  return property(instance, module, prop, in, in_size, out, out_size);
}

RMstatus RUAExchangeProperty(RUA* instance, RMuint32 module, RMuint32 prop, const void* in, RMuint32 in_size,
                             void* out, RMuint32 out_size) {
  return property(instance, module, prop, in, in_size, out, out_size);
}

RMuint32 RUAMalloc(RUA* instance, RMuint32, RMuint32 kind, RMuint32 size) {
  if (instance == nullptr || size == 0 || kind != RUA_DRAM_UNCACHED) return 0;
  if (mrua_sim::failing(mrua_sim::FAIL_MEMORY)) return 0;
  // Held from the search to the insertion, so two threads cannot be given the same address.
  Guard l(sdk_lock());
  const RMuint32 address = free_address(size);
  if (address == 0) return 0;  // the window is used up
  Block b;
  b.size = size;
  b.owner = instance;
  // The block enters the map only after its bytes exist, so running out of host memory leaves the
  // map unchanged and is answered with 0.
  try {
    b.bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  blocks().emplace(address, std::move(b));
  return address;
}

// The address must be the start of a block, as RUAMalloc returned it. One inside a block, or a
// block of another instance, is silently ignored.
void RUAFree(RUA* instance, RMuint32 address) {
  if (instance == nullptr) return;
  Guard l(sdk_lock());
  auto it = blocks().find(address);
  if (it != blocks().end() && it->second.owner == instance) blocks().erase(it);
}

RMstatus RUALock(RUA* instance, RMuint32 address, RMuint32 size) {
  if (instance == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  Block* b = find_block(address, size, nullptr);
  if (b == nullptr) return RM_ERROR;
  // The count belongs to the whole block, not to the range: locking two ranges of one block makes
  // it 2, and two unlocks of any ranges inside it bring it back to 0.
  ++b->locks;
  return RM_OK;
}

RMstatus RUAUnLock(RUA* instance, RMuint32 address, RMuint32 size) {
  if (instance == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  Block* b = find_block(address, size, nullptr);
  if (b == nullptr || b->locks == 0) return RM_ERROR;
  --b->locks;
  return RM_OK;
}

// Needs a RUALock on the block first. The result points at the block's storage, with no copy made,
// so what the caller writes is what the engine sees.
RMuint8* RUAMap(RUA* instance, RMuint32 address, RMuint32 size) {
  if (instance == nullptr) return nullptr;
  Guard l(sdk_lock());
  RMuint32 off = 0;
  Block* b = find_block(address, size, &off);
  if (b == nullptr || b->locks == 0) return nullptr;
  return b->bytes.data() + off;
}

// Nothing to write back or release, since RUAMap hands out the storage itself.
void RUAUnMap(RUA*, RMuint8*, RMuint32) {}

// The copy includes the terminating zero and comes from malloc, so it has to be released with
// RMFreeNonAscii, which uses free. The result is also null when malloc fails.
RMnonAscii* RMnonAsciiFromAscii(const char* path) {
  if (path == nullptr) return nullptr;
  size_t n = std::strlen(path);
  auto* p = static_cast<RMnonAscii*>(std::malloc(n + 1));
  if (p != nullptr) std::memcpy(p, path, n + 1);
  return p;
}

void RMFreeNonAscii(RMnonAscii* path) { std::free(path); }
