// Font access for 8-bit text on the media processor's graphics engine: the
// engine rasterises the TrueType outlines of /kyx/SDK/Vera.ttf (read by the
// SDK's TrueType reader) into 1-bit glyph images in engine memory, which are
// copied into string buffers here.
//
// One lock covers each sequence of engine commands (a glyph's size, a
// string's matrices, glyphs and their images), so that threads measuring
// and rendering strings at once do not mix their commands.
#include "sp_font.h"

#include "pk_private.h"

#include "boxroot.h"
#include "mrua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The state shared by the functions here, read and changed only under font_lock(). A freshly built
// Backend stands for "closed", which is what close_locked() puts back at its end.
struct Backend {
  RUA* rua = nullptr;             // pRUA
  RMTTFont* font = nullptr;       // rmfont
  RMuint32 gfx = 0;               // gfxID
  // Kept after opening because it holds the two engine memory addresses that close_locked() has to
  // free.
  RMGFXOpenProfile profile{};     // profile
  // True once an engine has accepted the profile, even if the font then fails to load, so `font`
  // is tested separately.
  bool open = false;
};

Backend g;

// Recursive because sp_get_string_buffer_em862x holds it while calling sp_get_string_size_em862x,
// which takes it again; a plain mutex would deadlock there. It is never deleted, so it stays
// usable while static objects are destroyed at exit.
std::recursive_mutex& font_lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}
using Guard = std::lock_guard<std::recursive_mutex>;

// A busy engine is asked again at once; one that stays busy this long has
// failed.
constexpr int kBusyTries = 100000;

// Gives back the last status seen. An engine that stays busy through all the tries yields
// RM_PENDING, which callers treat as failure because they compare with RM_OK.
RMstatus exchange(RMuint32 module, RMuint32 prop, const void* in, RMuint32 in_size, void* out, RMuint32 out_size) {
  RMstatus st = RM_PENDING;
  for (int i = 0; i < kBusyTries && st == RM_PENDING; ++i)
    st = RUAExchangeProperty(g.rua, module, prop, in, in_size, out, out_size);
  return st;
}

RMstatus set(RMuint32 module, RMuint32 prop, const void* in, RMuint32 in_size) {
  RMstatus st = RM_PENDING;
  for (int i = 0; i < kBusyTries && st == RM_PENDING; ++i) st = RUASetProperty(g.rua, module, prop, in, in_size, nullptr, 0);
  return st;
}

// Codes 32 to 126 are drawn as themselves, every other one as "?".
RMuint8 printable(int code) {
  // Only the low byte counts: 0x141 becomes 0x41 and is drawn as "A", while -1 becomes 255 and is
  // drawn as "?".
  unsigned c = unsigned(code) & 0xFFu;
  return c >= 32 && c <= 126 ? RMuint8(c) : RMuint8('?');
}

// Engine scale for a size, rounded down: size 24 with 1000 units per em gives 24 * 2048 / 1000 =
// 49. Sizes above 4096 count as 4096; a size of zero or less, or no usable font, gives 0.
RMuint32 scale_of(int size) {
  if (size <= 0 || g.font == nullptr || g.font->units_per_em == 0) return 0;
  if (size > 4096) size = 4096;
  return RMuint32(RMuint64(size) * 2048 / g.font->units_per_em);
}

// Ends the whole program with status 1, so the code after each check in the opening sequence can
// rely on that step having succeeded.
[[noreturn]] void setup_failed() {
  std::fflush(stdout);
  std::exit(1);
}

// Metrics and output size of one character; false after printing why.
bool measure(RMuint8 code, int size, RMTTGlyphMetrics* m, RMGFXGlyphSize* out) {
  // A null font is possible with the engine open, when the font file could not be read; every
  // measurement then ends here.
  if (g.font == nullptr || RMTTGetGlyphMetrics(g.font, code, m) != RM_OK) {
    std::printf("Could not retrieve size( char_index %d)\n", code);
    return false;
  }
  // The metrics go over in font units and the engine works out the pixel size. The scale has to be
  // the one later put in the drawing command, or the image would not match its measured cell.
  RMGFXGlyphSizeQuery q{};
  q.advance = m->advance;
  q.lsb = m->lsb;
  q.x_min = m->x_min;
  q.y_min = m->y_min;
  q.x_max = m->x_max;
  q.y_max = m->y_max;
  q.units_per_em = g.font->units_per_em;
  q.ascender = g.font->ascender;
  q.descender = g.font->descender;
  q.line_gap = g.font->line_gap;
  q.scale = scale_of(size);
  if (exchange(g.gfx, RUA_GFX_GLYPH_SIZE, &q, sizeof q, out, sizeof *out) != RM_OK) {
    std::printf("Cannot get glyph output size\n");
    return false;
  }
  return true;
}

// The caller holds font_lock(). The engine is closed before the memory it was given is freed, and
// the instance goes last because the earlier calls need it. A failed close is printed and the
// release carries on.
void close_locked() {
  if (!g.open) return;
  if (g.font != nullptr) RMTTCloseFont(g.font);
  g.font = nullptr;
  if (set(g.gfx, RUA_GFX_CLOSE, nullptr, 0) != RM_OK) std::printf("Cannot close de gfx accelerator\n");
  if (g.profile.dram0_address != 0) RUAFree(g.rua, g.profile.dram0_address);
  if (g.profile.dram1_address != 0) RUAFree(g.rua, g.profile.dram1_address);
  RUADestroyInstance(g.rua);
  g = Backend{};
}

}  // namespace

// The path argument is ignored; the font file is fixed below. Engine trouble ends the program, but
// an unreadable font still returns 0 and shows up later as failed measurements.
int sp_open_font_em862x(const char*) {
  Guard l(font_lock());
  close_locked();  // a second opening starts again rather than taking a second engine
  RMstatus st = RUACreateInstance(&g.rua, 0);
  if (st != RM_OK) {
    std::fprintf(stderr, "Error creating RUA instance! %d\n", st);
    setup_failed();
  }
  RMuint32 kind = RUA_GFX_PROFILE_KIND;
  RMGFXDramSize sizes{};
  if (exchange(RUAGfxEngineModule(0), RUA_GFX_DRAM_SIZE, &kind, sizeof kind, &sizes, sizeof sizes) != RM_OK) {
    std::fprintf(stderr, "Error getting dram size for gfx engine\n");
    setup_failed();
  }
  g.profile.kind = RUA_GFX_PROFILE_KIND;
  g.profile.version = 1;
  g.profile.dram0_size = sizes.size0;
  g.profile.dram1_size = sizes.size1;
  // A size of 0 leaves the address at 0, which close_locked() takes as nothing to free.
  if (sizes.size0 != 0) g.profile.dram0_address = RUAMalloc(g.rua, 0, RUA_DRAM_UNCACHED, sizes.size0);
  if (sizes.size1 != 0) g.profile.dram1_address = RUAMalloc(g.rua, 0, RUA_DRAM_UNCACHED, sizes.size1);
  RMuint32 category = RUA_MODULE_GFX_ENGINE, count = 0;
  if (exchange(RUA_MODULE_ENUMERATOR, RUA_ENUM_MODULE_COUNT, &category, sizeof category, &count, sizeof count) !=
      RM_OK) {
    std::fprintf(stderr, "Error getting gfx engine count\n");
    setup_failed();
  }
  bool opened = false;
  // The first engine to accept the profile wins and g.gfx stays on it. With two engines and the
  // first one refusing, the loop ends with g.gfx naming engine 1.
  for (RMuint32 i = 0; i < count && !opened; ++i) {
    g.gfx = RUAGfxEngineModule(i);
    opened = set(g.gfx, RUA_GFX_OPEN, &g.profile, sizeof g.profile) == RM_OK;
  }
  if (!opened) {
    std::fprintf(stderr, "Cannot open a gfx engine [0..%lu[\n", static_cast<unsigned long>(count));
    setup_failed();
  }
  // Set before the font is loaded, so that close_locked() releases the engine even when loading
  // fails.
  g.open = true;
  // The mapped codes are the same 32 to 126 that printable() can return, so no unmapped code is
  // looked up.
  RMuint16 charmap[256] = {};
  for (int c = 32; c <= 126; ++c) charmap[c] = RMuint16(c);
  RMnonAscii* path = RMnonAsciiFromAscii(box::path("/kyx/SDK/Vera.ttf").c_str());
  st = RMTTOpenFont(path, charmap, &g.font);
  RMFreeNonAscii(path);
  if (st != RM_OK) {
    // Null is what measure(), scale_of() and close_locked() test for, whatever the failed call
    // left here.
    g.font = nullptr;
    std::printf("Error open /kyx/SDK/Vera.ttf\n");
  }
  return 0;
}

void sp_close_font_em862x() {
  Guard l(font_lock());
  close_locked();
}

// Returns -1 on failure with both outputs untouched; either output may be null.
int sp_get_char_size_em862x(int code, int size, int* width, int* height) {
  Guard l(font_lock());
  RMTTGlyphMetrics m{};
  RMGFXGlyphSize s{};
  if (!g.open || !measure(printable(code), size, &m, &s)) return -1;
  if (width != nullptr) *width = int(s.width);
  if (height != nullptr) *height = int(s.height);
  return 0;
}

// Widths add up and the tallest glyph sets the height: cells of 10x20, 4x20 and 12x18 give 26x20.
// Empty text succeeds with 0x0, even with no engine open, because the checks sit inside the loop.
int sp_get_string_size_em862x(const char* text, int size, int* width, int* height) {
  if (text == nullptr) return -1;
  Guard l(font_lock());
  long long w = 0;
  int h = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    RMTTGlyphMetrics m{};
    RMGFXGlyphSize s{};
    if (!g.open || !measure(printable(static_cast<unsigned char>(*p)), size, &m, &s)) return -1;
    w += s.width;
    if (int(s.height) > h) h = int(s.height);
  }
  // The sum is kept in 64 bits and capped at 16777216 pixels, so the conversion to int below
  // cannot overflow.
  if (w > 1 << 24) return -1;
  if (width != nullptr) *width = int(w);
  if (height != nullptr) *height = h;
  return 0;
}

// On success the caller owns the returned buffer, W * H * bytes_per_pixel bytes from calloc, and
// releases it with free(). Width and height are stored before drawing starts, so they may be set
// even when null comes back.
uint8_t* sp_get_string_buffer_em862x(const char* text, int size, uint32_t foreground, uint32_t background,
                                     int bytes_per_pixel, int* width, int* height) {
  const int B = bytes_per_pixel;
  if (B != 4 && B != 2 && B != 1) return nullptr;
  if (text == nullptr) return nullptr;
  Guard l(font_lock());
  int W = 0, H = 0;
  if (sp_get_string_size_em862x(text, size, &W, &H) != 0) {
    std::printf("sp_get_string_size_em862x FAIL\n");
    return nullptr;
  }
  const size_t bytes = size_t(W) * size_t(H) * size_t(B);
  // At least one byte is requested, since calloc may return null for zero bytes and empty text
  // would then look like lack of memory.
  auto* buf = static_cast<uint8_t*>(std::calloc(bytes != 0 ? bytes : 1, 1));
  if (buf == nullptr) {
    std::printf("Could not allocate %d bytes for font_base \n\n", int(bytes));
    return nullptr;
  }
  if (width != nullptr) *width = W;
  if (height != nullptr) *height = H;
  // Past this point the text is not empty, so measuring it has already proved that the engine is
  // open and the font loaded.
  if (bytes == 0) return buf;
  // One scratch image serves every glyph in turn. It is sized for the whole string at a byte per
  // pixel, with the width rounded up to 64: W 100 and H 20 give 128 * 20 = 2560 bytes.
  const RMuint32 scratch_size = RMuint32(((W + 63) / 64) * 64) * RMuint32(H);
  const RMuint32 scratch = RUAMalloc(g.rua, 0, RUA_DRAM_UNCACHED, scratch_size);
  if (scratch == 0) {
    std::printf("scratch could not allocate 0x%08lX bytes for uncached DRAM\n", static_cast<unsigned long>(scratch_size));
    std::free(buf);
    return nullptr;
  }
  // Shared exit for errors once both the scratch memory and the buffer exist; earlier failures
  // must not use it.
  auto fail = [&]() -> uint8_t* {
    RUAFree(g.rua, scratch);
    std::free(buf);
    return nullptr;
  };
  const pk::surface out_px = pk::surface::buffer(buf, W, H, B);
  const uint32_t fg = out_px.pixel(foreground), bg = out_px.pixel(background);
  int x = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const RMuint8 code = printable(static_cast<unsigned char>(*p));
    RMTTGlyphMetrics m{};
    RMGFXGlyphSize s{};
    // Measured again for this glyph's metrics and cell. The lock has been held since the first
    // measurement, so the font cannot change in between and the cells add up to W.
    if (!measure(code, size, &m, &s)) return fail();
    const int gw = int(s.width), gh = int(s.height);
    RMuint32 parts = 0;
    if (RMTTGetCompoundCount(g.font, &m, &parts) != RM_OK) parts = 0;
    if (parts == 0 || gw == 0 || gh == 0) {
      // A glyph without parts (a space): its cell in the background.
      out_px.fill(pk::rect::at(x, 0, gw, gh), bg);
      x += gw;
      continue;
    }
    const RMuint32 image_bytes = RMGFXGlyphRowBytes(RMuint32(gw)) * RMuint32(gh);
    // A compound glyph is built up in the scratch image: only part 0 asks for it to be cleared.
    // The cell is copied out after each part, so the last copy shows them all.
    for (RMuint32 part = 0; part < parts; ++part) {
      RMTTScaleMatrix sm{};
      // The matrix must reach the engine before the glyph command for the same part.
      if (RMTTGetScaleMatrix(g.font, &m, part, &sm)) {
        RMGFXGlyphMatrix gm{sm.xx, sm.xy, sm.yx, sm.yy, 0};
        if (set(g.gfx, RUA_GFX_GLYPH_MATRIX, &gm, sizeof gm) != RM_OK) {
          std::printf("Error sending command matrix (char code %ld)\n", long(code));
          return fail();
        }
      }
      RMGFXGlyphCommand cmd{};
      cmd.glyph = RMTTGetGlyphPointer(g.font, &m, part);
      cmd.target = scratch;
      cmd.width = RMuint16(gw);
      cmd.height = RMuint16(gh);
      cmd.scale = scale_of(size);
      cmd.ascender = g.font->ascender;
      cmd.flags = part == 0 ? RM_GFX_GLYPH_CLEAR : 0;
      if (set(g.gfx, RUA_GFX_GLYPH, &cmd, sizeof cmd) != RM_OK) {
        std::printf("Error sending command glyph (char code %ld)\n", long(code));
        return fail();
      }
      // Lock, map, read, unmap, unlock: each failure undoes what was already taken before fail()
      // frees the scratch memory.
      if (RUALock(g.rua, scratch, image_bytes) != RM_OK) {
        std::printf("Error locking OSD buffer at 0x%08lX (0x%08lX bytes) on sp_get_string_buffer_em862x\n",
                    static_cast<unsigned long>(scratch), static_cast<unsigned long>(image_bytes));
        return fail();
      }
      const RMuint8* img = RUAMap(g.rua, scratch, image_bytes);
      if (img == nullptr) {
        std::printf("Error mapping OSD buffer at 0x%08lX (0x%08lX bytes) on sp_get_string_buffer_em862x\n",
                    static_cast<unsigned long>(scratch), static_cast<unsigned long>(image_bytes));
        RUAUnLock(g.rua, scratch, image_bytes);
        return fail();
      }
      const RMuint32 pitch = RMGFXGlyphRowBytes(RMuint32(gw));
      // The cell starts at row 0 and x is never negative, so buffer row r is image row r and the
      // first column written is image column 0.
      const pk::rect cell = out_px.visible(x, 0, gw, gh);
      for (int r = cell.y0; r < cell.y1; ++r) {
        const RMuint8* bits = img + size_t(r) * pitch;
        uint8_t* out = out_px.at(cell.x0, r);
        // The leftmost pixel is the top bit of each byte: column 10 is in byte 1 under mask 0x80
        // >> 2 = 0x20. Clear bits write the background, so the copy replaces whatever the cell
        // held.
        for (int c = 0; c < cell.w(); ++c, out += B) out_px.put(out, (bits[c >> 3] & (0x80 >> (c & 7))) ? fg : bg);
      }
      RUAUnMap(g.rua, const_cast<RMuint8*>(img), image_bytes);
      if (RUAUnLock(g.rua, scratch, image_bytes) != RM_OK) {
        std::printf("Error unlocking OSD buffer at 0x%08lX (0x%08lX bytes) on sp_get_string_buffer_em862x\n",
                    static_cast<unsigned long>(scratch), static_cast<unsigned long>(image_bytes));
        return fail();
      }
    }
    x += gw;
  }
  RUAFree(g.rua, scratch);
  return buf;
}

// The path given here has no effect on which font is loaded.
int sp_open_font() {
  std::printf("open font *****************\n");
  int r = sp_open_font_em862x("/home/Vera.ttf");
  if (r == -1) std::printf("open font fail........\n");
  return r;
}

// With nothing open this does nothing and still returns 0.
int sp_close_font() {
  sp_close_font_em862x();
  return 0;
}

int sp_get_char_size(int code, int size, int* width, int* height) {
  return sp_get_char_size_em862x(code, size, width, height);
}

int sp_get_string_size(const char* text, int size, int* width, int* height) {
  return sp_get_string_size_em862x(text, size, width, height);
}

uint8_t* sp_get_string_buffer(const char* text, int size, uint32_t foreground, uint32_t background,
                              int bytes_per_pixel, int* width, int* height) {
  return sp_get_string_buffer_em862x(text, size, foreground, background, bytes_per_pixel, width, height);
}
