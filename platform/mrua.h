// The media processor's SDK services (MRUA) as the box's programs use them:
// the SDK instance and its module properties, engine memory (DRAM blocks
// that are locked and mapped to be read or written), the graphics engine
// that rasterises TrueType glyph outlines into 1-bit images, and the SDK's
// TrueType reader. The file and HTTP layer is in rmfile.h, the I2C service
// in rmi2c.h, the register bus in gbus.h.
//
// On a host these are our own: the graphics engine and the TrueType reader
// work on FreeType, engine memory is host memory behind 32-bit DRAM
// addresses. Tests steer failures and busy answers through mrua_sim.h.
//
// Results: RM_OK (6) success; property calls may answer RM_PENDING (7),
// busy, and the caller asks again at once.
#pragma once

#include <cstdint>

typedef uint8_t RMuint8;
typedef int8_t RMint8;
typedef uint16_t RMuint16;
typedef int16_t RMint16;
typedef uint32_t RMuint32;
typedef int32_t RMint32;
typedef uint64_t RMuint64;
typedef int64_t RMint64;
typedef int RMbool;
typedef int RMstatus;

constexpr RMbool RM_FALSE = 0;
constexpr RMbool RM_TRUE = 1;

enum : RMstatus {
  RM_OK = 6,
  RM_PENDING = 7,
  RM_ERROR = 9,
  RM_ERRORENDOFFILE = 11,
  RM_INVALIDPARAMETER = 12,
  RM_NOTIMPLEMENTED = 13,
};

// ---- instance and properties --------------------------------------------------

struct RUA;

// Creates an SDK instance (index 0) into *instance. RM_OK or RM_ERROR.
RMstatus RUACreateInstance(RUA** instance, RMuint32 index);
// Destroys an instance made by RUACreateInstance (engines it opened are
// closed, its memory is freed).
RMstatus RUADestroyInstance(RUA* instance);

// Module properties: RM_OK (done), RM_PENDING (busy: ask again) or an error.
RMstatus RUASetProperty(RUA* instance, RMuint32 module, RMuint32 property, const void* in, RMuint32 in_size,
                        void* out, RMuint32 out_size);
RMstatus RUAExchangeProperty(RUA* instance, RMuint32 module, RMuint32 property, const void* in, RMuint32 in_size,
                             void* out, RMuint32 out_size);

// Modules.
constexpr RMuint32 RUA_MODULE_ENUMERATOR = 1;
constexpr RMuint32 RUA_MODULE_GFX_ENGINE = 32;  // engine n is ((n << 8) & 0xFFFF) | 32
constexpr RMuint32 RUA_MODULE_I2C = 287;

inline RMuint32 RUAGfxEngineModule(RMuint32 index) { return ((index << 8) & 0xFFFF) | RUA_MODULE_GFX_ENGINE; }

// Enumerator property: in the module category (RMuint32), out the number of
// such modules (RMuint32).
constexpr RMuint32 RUA_ENUM_MODULE_COUNT = 1;

// Graphics engine properties.
constexpr RMuint32 RUA_GFX_DRAM_SIZE = 4292;     // exchange: in RMuint32 profile kind, out RMGFXDramSize
constexpr RMuint32 RUA_GFX_OPEN = 4293;          // set: RMGFXOpenProfile
constexpr RMuint32 RUA_GFX_CLOSE = 4294;         // set: nothing
constexpr RMuint32 RUA_GFX_GLYPH = 4331;         // set: RMGFXGlyphCommand
constexpr RMuint32 RUA_GFX_GLYPH_MATRIX = 4332;  // set: RMGFXGlyphMatrix
constexpr RMuint32 RUA_GFX_GLYPH_SIZE = 4334;    // exchange: in RMGFXGlyphSizeQuery, out RMGFXGlyphSize

constexpr RMuint32 RUA_GFX_PROFILE_KIND = 10;

struct RMGFXDramSize {
  RMuint32 size0;
  RMuint32 size1;
};
static_assert(sizeof(RMGFXDramSize) == 8, "two sizes");

// The engine's open profile: kind 10, version 1, then the two DRAM buffers
// (address 0 for a size of 0).
struct RMGFXOpenProfile {
  RMuint32 kind;
  RMuint32 version;
  RMuint32 dram0_address;
  RMuint32 dram0_size;
  RMuint32 dram1_address;
  RMuint32 dram1_size;
};
static_assert(sizeof(RMGFXOpenProfile) == 24, "six words");

// A glyph's output size at a scale: its cell is the advance wide and the
// font's ascender to descender high. scale = pixel size x 2048 / units per em.
struct RMGFXGlyphSizeQuery {
  RMuint16 advance;  // glyph metrics, font units
  RMint16 lsb;
  RMint16 x_min;
  RMint16 y_min;
  RMint16 x_max;
  RMint16 y_max;
  RMuint16 units_per_em;  // font header values
  RMint16 ascender;
  RMint16 descender;
  RMint16 line_gap;
  RMuint32 scale;
};
static_assert(sizeof(RMGFXGlyphSizeQuery) == 24, "glyph size query");

struct RMGFXGlyphSize {
  RMuint32 width;
  RMuint32 height;
};
static_assert(sizeof(RMGFXGlyphSize) == 8, "width and height");

// The matrix of the next glyph part (2.14 fixed point), used by the next
// RUA_GFX_GLYPH command only.
struct RMGFXGlyphMatrix {
  RMint16 xx;
  RMint16 xy;
  RMint16 yx;
  RMint16 yy;
  RMuint32 reserved;
};
static_assert(sizeof(RMGFXGlyphMatrix) == 12, "glyph matrix");

// Rasterises one glyph part into a 1-bit image in DRAM: `height` rows of
// ((width + 63) / 64) * 8 bytes, most significant bit leftmost, the
// baseline `ascender` font units below the top row. Set bits are added to
// what the image holds (parts of a compound glyph build up one image);
// flag RM_GFX_GLYPH_CLEAR clears the image first.
struct RMGFXGlyphCommand {
  RMuint32 glyph;   // RMTTGetGlyphPointer
  RMuint32 target;  // DRAM address of the image
  RMuint16 width;
  RMuint16 height;
  RMuint32 scale;
  RMint16 ascender;
  RMuint16 flags;
  RMuint32 reserved;
};
static_assert(sizeof(RMGFXGlyphCommand) == 24, "glyph command");

constexpr RMuint16 RM_GFX_GLYPH_CLEAR = 1;

// Bytes of one row of a glyph image of `width` pixels.
inline RMuint32 RMGFXGlyphRowBytes(RMuint32 width) { return ((width + 63) / 64) * 8; }

// ---- engine memory ----------------------------------------------------------------

constexpr RMuint32 RUA_DRAM_UNCACHED = 57;

// A DRAM block of `size` bytes (cleared); its address, or 0.
RMuint32 RUAMalloc(RUA* instance, RMuint32 dram, RMuint32 kind, RMuint32 size);
void RUAFree(RUA* instance, RMuint32 address);
// A range inside one block: RM_OK, else RM_ERROR.
RMstatus RUALock(RUA* instance, RMuint32 address, RMuint32 size);
RMstatus RUAUnLock(RUA* instance, RMuint32 address, RMuint32 size);
// The range's bytes for the caller to read and write; null for a range that
// is not inside one locked block.
RMuint8* RUAMap(RUA* instance, RMuint32 address, RMuint32 size);
void RUAUnMap(RUA* instance, RMuint8* mapped, RMuint32 size);

// ---- paths --------------------------------------------------------------------------

// The SDK's own form of a file name, made from a plain one and released
// with RMFreeNonAscii. Null for a null path.
typedef char RMnonAscii;
RMnonAscii* RMnonAsciiFromAscii(const char* path);
void RMFreeNonAscii(RMnonAscii* path);

// ---- TrueType reader -------------------------------------------------------------

// An open font: its header values, for the engine's size and glyph commands.
struct RMTTFont {
  RMuint16 units_per_em;
  RMint16 ascender;
  RMint16 descender;
  RMint16 line_gap;
  RMuint32 glyph_count;
  void* reader;  // the reader's own
};

// Glyph metrics of a character, in font units.
struct RMTTGlyphMetrics {
  RMuint32 code;         // the 8-bit character asked for
  RMuint32 glyph_index;
  RMuint16 advance;
  RMint16 lsb;
  RMint16 x_min;
  RMint16 y_min;
  RMint16 x_max;
  RMint16 y_max;
};

struct RMTTScaleMatrix {
  RMint16 xx;  // 2.14 fixed point
  RMint16 xy;
  RMint16 yx;
  RMint16 yy;
};

// Opens a TrueType file with a character map of 256 entries: entry c holds
// the Unicode character that 8-bit code c shows, 0 for none.
RMstatus RMTTOpenFont(const RMnonAscii* path, const RMuint16 charmap[256], RMTTFont** font);
RMstatus RMTTCloseFont(RMTTFont* font);
// RM_OK, or RM_ERROR for a code the character map or the font has no glyph for.
RMstatus RMTTGetGlyphMetrics(RMTTFont* font, RMuint8 code, RMTTGlyphMetrics* metrics);
// The parts of a glyph: 0 for a glyph without an outline (a space), 1 for a
// simple glyph, the number of components of a compound one.
RMstatus RMTTGetCompoundCount(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32* count);
// RM_TRUE with *matrix filled when the part is scaled, turned or mirrored.
RMbool RMTTGetScaleMatrix(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32 part, RMTTScaleMatrix* matrix);
// The address of a part's outline for the engine's glyph command; 0 when
// there is no such part.
RMuint32 RMTTGetGlyphPointer(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32 part);
