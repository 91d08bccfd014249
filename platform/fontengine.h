// libfont: the box's font engine. One engine state serves the whole
// process: a program starts it once (FSS_init), registers its font files
// under names (FSS_add_font), picks a font, a character map, a scale and a
// weight, and then asks for one glyph at a time (FSS_get_bitmap), each glyph
// a 1-bit bitmap that is given back with FSS_free_char after drawing.
//
// On a host the engine renders TrueType and OpenType files (and font
// collections: their first face) with FreeType.
//
// Threads: every call is safe on its own, and a thread that draws a run of
// text (sets the scale, then fetches every glyph of the run) holds the run
// lock for the whole run (FSS_lock / FSS_unlock, or an FSS_run_lock), so that
// another thread's scale or font never gets into the middle of it. The lock
// is recursive; FSS_ calls made while holding it simply go on.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t FS_LONG;
typedef uint32_t FS_ULONG;
typedef int16_t FS_SHORT;
typedef uint16_t FS_USHORT;
typedef uint8_t FS_BYTE;
typedef int32_t FS_FIXED;  // 16.16 fixed point

// A glyph: a 1-bit bitmap, most significant bit leftmost, `height` rows of
// `bpl` bytes, placed `lo_x` pixels right of the pen and `hi_y` rows above
// the baseline (its top row). The pen then moves `i_dx` pixels right.
struct FS_BITMAP {
  FS_SHORT lo_x;    // left offset of the bitmap from the pen
  FS_SHORT hi_y;    // rows above the baseline
  FS_SHORT i_dx;    // advance in pixels
  FS_SHORT width;   // pixels in a row
  FS_SHORT height;  // rows
  FS_SHORT bpl;     // bytes per row
  FS_BYTE* bits;    // height x bpl bytes (inside the same allocation)
  FS_ULONG code;    // the character it was made for
};

// Result codes (FSS_error and the calls that return one). 0 is success.
enum : FS_LONG {
  FS_SUCCESS = 0,
  FS_ERR_NOT_INITIALISED = 201,  // FSS_init has not run
  FS_ERR_MALLOC_FAIL = 202,      // the engine's memory (the heap size given to FSS_init) ran out
  FS_ERR_FILE_OPEN = 203,        // the font file cannot be opened or read
  FS_ERR_BAD_FONT = 204,         // the file is not a font the engine reads
  FS_ERR_NAME_IN_USE = 205,      // FSS_add_font of a name already registered
  FS_ERR_FONT_NOT_FOUND = 206,   // FSS_set_font of a name never registered
  FS_ERR_NO_CURRENT_FONT = 207,  // no font selected yet
  FS_ERR_CMAP_NOT_FOUND = 208,   // the font has no character map of that platform and encoding
  FS_ERR_BAD_SCALE = 209,        // a scale of 0, below 0 or above FS_MAX_PIXELS
  FS_ERR_BAD_ARGUMENT = 210,
  FS_ERR_NO_GLYPH = 211,         // the character has no glyph in the current font
  FS_ERR_RENDER = 212,           // the glyph could not be rasterised
};

// The largest glyph size the engine renders, in pixels.
constexpr int FS_MAX_PIXELS = 4096;

// Flags (FSS_set_flags); other bits are kept and have no effect.
enum : FS_ULONG {
  FLAGS_OUTLINED = 0x0010,  // glyphs are drawn as their outline, FSS_set_stroke_pct wide
  FLAGS_HINTED = 0x2000,    // outlines are fitted to the pixel grid before rasterising
};

// Engine state pointer. A program may set it to null before FSS_init (the
// box's programs do); FSS_init makes it point at the engine's state.
struct FS_STATE;
extern "C" FS_STATE* FS_state_ptr;

// A font table a program may define for the engine to read: {registered
// name, file path} pairs ended by a pair of nulls. FSS_init registers each
// pair that loads; one that does not load is left out without an error.
struct FONT_LIST {
  const char* name;
  const char* path;
};
extern "C" const FONT_LIST Font_list[];

// Starts (or restarts) the engine with `heap_size` bytes for its fonts and
// glyphs. Every font registered before is forgotten. 0 or an error code.
FS_LONG FSS_init(FS_ULONG heap_size);

// The last error of this thread's FSS_ calls, 0 = none.
FS_LONG FSS_error();

// Stops the engine and releases everything (0). Not needed at the end of a
// program.
FS_LONG FSS_exit();

// Registers a font file under `name`. With `memory` set, the font is read
// from those `size` bytes (kept by the caller while the engine runs) and
// `path` is not used. 0 or an error code; the first font registered becomes
// the current one.
FS_LONG FSS_add_font(const char* name, const char* path, const void* memory, FS_ULONG size);

// Selects a registered font; an unknown name keeps the current one.
FS_LONG FSS_set_font(const char* name);

// Selects the character map of the current font (and of every font selected
// later): platform 3, encoding 1 is Unicode BMP, the box's choice.
FS_LONG FSS_set_cmap(FS_USHORT platform, FS_USHORT encoding);

// The glyph scale as a 16.16 matrix: s00 horizontal and s11 vertical size
// in pixels, s01 and s10 shear (0 for upright text). One value for the
// process; text runs set it again before they draw.
FS_LONG FSS_set_scale(FS_FIXED s00, FS_FIXED s01, FS_FIXED s10, FS_FIXED s11);

// Weight: each glyph is thickened by `pct` (16.16, a fraction of the
// horizontal size) before it is rasterised; 0 for none.
FS_LONG FSS_set_bold_pct(FS_FIXED pct);
// Width of the outline of FLAGS_OUTLINED glyphs (16.16, a fraction of the
// horizontal size). Without that flag it is kept and has no effect.
FS_LONG FSS_set_stroke_pct(FS_FIXED pct);
FS_LONG FSS_set_flags(FS_ULONG flags);

// The glyph of a character code in the current font, character map, scale
// and weight; null when the character has no glyph (FSS_error tells why).
// A character without ink (a space) has a glyph of 0 rows.
FS_BITMAP* FSS_get_bitmap(FS_ULONG code);

// Gives a glyph back (null is ignored).
FS_LONG FSS_free_char(FS_BITMAP* glyph);

// The run lock (see above).
void FSS_lock();
void FSS_unlock();

class FSS_run_lock {
 public:
  FSS_run_lock() { FSS_lock(); }
  ~FSS_run_lock() { FSS_unlock(); }
  FSS_run_lock(const FSS_run_lock&) = delete;
  FSS_run_lock& operator=(const FSS_run_lock&) = delete;
};
