// libfont on FreeType: registered faces, the current font, character map,
// scale and weight, and 1-bit glyphs made by FreeType's monochrome
// rasteriser. One recursive mutex guards the whole state (FreeType faces are
// not safe between threads); it is also the run lock of the header.
#include "fontengine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
// FSS_init points this at the Engine, cast to the opaque type, and FSS_exit sets it back to null.
// The calls below test g_engine instead, so a program that clears this pointer does not stop the
// engine.
FS_STATE* FS_state_ptr = nullptr;
}
// A program may leave Font_list undefined.
#pragma weak Font_list

namespace {

// The id goes into Style, so glyphs cached for one face are not mistaken for those of another. Ids
// count up from 1, which leaves 0 in Style for no face chosen.
struct Face {
  std::string name;
  FT_Face face = nullptr;
  unsigned id = 0;
};

// What a glyph depends on besides its character.
struct Style {
  unsigned face_id = 0;
  FS_FIXED s00 = 0, s01 = 0, s10 = 0, s11 = 0;
  FS_FIXED bold = 0, stroke = 0;
  FS_ULONG flags = 0;
  // A negative platform means that no character map was asked for; apply_cmap then leaves the one
  // FreeType picked when it opened the face.
  int cmap_platform = -1, cmap_encoding = -1;
  // FSS_get_bitmap finds a cache by this comparison, so a new setting that changes the look of a
  // glyph has to be compared here too, or glyphs drawn under its old value come back.
  bool operator==(const Style& o) const {
    return face_id == o.face_id && s00 == o.s00 && s01 == o.s01 && s10 == o.s10 && s11 == o.s11 && bold == o.bold &&
           stroke == o.stroke && flags == o.flags && cmap_platform == o.cmap_platform &&
           cmap_encoding == o.cmap_encoding;
  }
};

// A rendered glyph kept for the next request of the same character in the
// same style: its record fields and its rows.
struct Cached {
  FS_SHORT lo_x, hi_y, i_dx, width, height, bpl;
  bool has_glyph;  // false: the character has no glyph (remembered too)
  std::vector<FS_BYTE> bits;
};

struct Engine {
  FT_Library lib = nullptr;
  std::list<Face> faces;  // stable addresses
  Face* current = nullptr;
  unsigned next_id = 1;
  Style style;
  // A limit that the two counters below are checked against, not a block set aside.
  size_t heap = 0;
  // Bytes of glyphs handed out and not yet given back, and of the cache.
  size_t out_bytes = 0;
  // Equals the sum of bytes over caches; code that adds or drops glyphs has to change both
  // together.
  size_t cache_bytes = 0;
  // Glyphs of the last few styles (threads drawing at several sizes take
  // turns), most recently used first.
  struct StyleCache {
    Style style;
    std::unordered_map<FS_ULONG, Cached> glyphs;
    size_t bytes = 0;  // what its glyphs count against the heap
  };
  std::list<StyleCache> caches;
  // The face, scale and transform last given to FreeType.
  FT_Face sized_face = nullptr;
  FS_FIXED sized_s00 = 0, sized_s01 = 0, sized_s10 = 0, sized_s11 = 0;
};

std::recursive_mutex& engine_lock() {
  // Allocated once and not freed, so the lock still exists for calls made while static objects are
  // destroyed at exit.
  static auto* m = new std::recursive_mutex;
  return *m;
}

Engine* g_engine = nullptr;
thread_local FS_LONG t_error = FS_SUCCESS;

FS_LONG fail(FS_LONG code) {
  t_error = code;
  return code;
}

FS_LONG ok() {
  t_error = FS_SUCCESS;
  return FS_SUCCESS;
}

void destroy(Engine* e) {
  if (e == nullptr) return;
  // The faces go first, because FT_Done_FreeType closes whatever is still open and their handles
  // would then be dead. Glyphs already handed out are separate malloc blocks and outlive the
  // engine.
  for (Face& f : e->faces) FT_Done_Face(f.face);
  e->faces.clear();
  if (e->lib != nullptr) FT_Done_FreeType(e->lib);
  delete e;
}

Face* find_face(Engine* e, const char* name) {
  for (Face& f : e->faces) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Selects the wanted character map on a face; false when it has none.
bool apply_cmap(FT_Face face, int platform, int encoding) {
  if (platform < 0) return true;
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (cm->platform_id == platform && cm->encoding_id == encoding) return FT_Set_Charmap(face, cm) == 0;
  }
  return false;
}

FS_LONG add_face(Engine* e, const char* name, const char* path, const void* memory, FS_ULONG size) {
  if (name == nullptr || *name == '\0' || (memory == nullptr && (path == nullptr || *path == '\0')))
    return fail(FS_ERR_BAD_ARGUMENT);
  if (find_face(e, name) != nullptr) return fail(FS_ERR_NAME_IN_USE);
  FT_Face face = nullptr;
  FT_Error err;
  if (memory != nullptr) {
    // FreeType reads from the caller's memory without copying it, for as long as the face is open.
    // Index 0 takes the first face of a collection.
    err = FT_New_Memory_Face(e->lib, static_cast<const FT_Byte*>(memory), FT_Long(size), 0, &face);
  } else {
    // Opening the file first tells a path that cannot be opened from a file that is not a usable
    // font.
    FILE* probe = std::fopen(path, "rb");
    if (probe == nullptr) return fail(FS_ERR_FILE_OPEN);
    std::fclose(probe);
    err = FT_New_Face(e->lib, path, 0, &face);
  }
  if (err == FT_Err_Out_Of_Memory) return fail(FS_ERR_MALLOC_FAIL);
  if (err != 0 || face == nullptr) return fail(FS_ERR_BAD_FONT);
  // A font with nothing but bitmap strikes is refused, since render works on outlines. The face is
  // not in the list yet, so destroy would not reach it and it is closed here.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return fail(FS_ERR_BAD_FONT);
  }
  // The result is not checked: a font without the wanted map is still registered, and FSS_set_font
  // reports the missing map when the font is chosen.
  apply_cmap(face, e->style.cmap_platform, e->style.cmap_encoding);
  e->faces.push_back(Face{name, face, e->next_id++});
  if (e->current == nullptr) {
    e->current = &e->faces.back();
    e->style.face_id = e->current->id;
  }
  return ok();
}

bool scale_ok(FS_FIXED s) { return s > 0 && s <= FS_FIXED(FS_MAX_PIXELS) * 65536; }

// Gives FreeType the current scale (and shear) for a face.
bool size_face(Engine* e, FT_Face face) {
  // At 72 dpi a point is a pixel, so 24 pixels (1572864 in 16.16) go to FreeType as 1572864 >> 10
  // = 1536 = 24 x 64.
  const Style& s = e->style;
  if (e->sized_face == face && e->sized_s00 == s.s00 && e->sized_s01 == s.s01 && e->sized_s10 == s.s10 &&
      e->sized_s11 == s.s11)
    return true;
  // 16.16 pixels to 26.6.
  if (FT_Set_Char_Size(face, FT_F26Dot6(s.s00 >> 10), FT_F26Dot6(s.s11 >> 10), 72, 72) != 0) return false;
  if (s.s01 != 0 || s.s10 != 0) {
    // The sizes are in the char size; the rest of the matrix is shear.
    FT_Matrix m;
    m.xx = 0x10000;
    m.yy = 0x10000;
    // The shear is divided by the size because FreeType applies the matrix to an outline already
    // scaled. With s01 at 6 pixels and s11 at 24 this gives 0x4000, a quarter. The shift needs 64
    // bits, and the divisors are not 0 because FSS_get_bitmap refuses such a scale.
    m.xy = FT_Fixed((int64_t(s.s01) << 16) / s.s11);
    m.yx = FT_Fixed((int64_t(s.s10) << 16) / s.s00);
    FT_Set_Transform(face, &m, nullptr);
  } else {
    // A transform stays on the face until it is replaced, so upright text has to clear it or it
    // would keep the slant of an earlier run.
    FT_Set_Transform(face, nullptr, nullptr);
  }
  e->sized_face = face;
  e->sized_s00 = s.s00;
  e->sized_s01 = s.s01;
  e->sized_s10 = s.s10;
  e->sized_s11 = s.s11;
  return true;
}

// Copies FreeType's bitmap (any pitch sign) into a cache entry.
void take_bitmap(const FT_Bitmap& bm, int left, int top, long advance_26_6, Cached* c) {
  c->has_glyph = true;
  c->lo_x = FS_SHORT(left);
  c->hi_y = FS_SHORT(top);
  // Rounds to the nearest pixel: 621 (9.7 pixels) gives 653 >> 6 = 10.
  c->i_dx = FS_SHORT((advance_26_6 + 32) >> 6);
  c->width = FS_SHORT(bm.width);
  c->height = FS_SHORT(bm.rows);
  // A negative pitch means that the bottom row comes first in memory. The loop turns such a bitmap
  // top down: with 3 rows and a pitch of -2, row 0 is read from byte 4. A bitmap of 0 rows leaves
  // bits empty while has_glyph stays true, which tells a space from a missing character.
  const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  c->bpl = FS_SHORT(pitch);
  c->bits.assign(size_t(pitch) * bm.rows, 0);
  for (unsigned r = 0; r < bm.rows; ++r) {
    const unsigned char* src = bm.pitch >= 0 ? bm.buffer + size_t(r) * size_t(pitch)
                                             : bm.buffer + size_t(bm.rows - 1 - r) * size_t(pitch);
    std::memcpy(&c->bits[size_t(r) * size_t(pitch)], src, size_t(pitch));
  }
}

// Renders one character in the current style; FS_SUCCESS with *c filled
// (has_glyph false when the font has no glyph for it).
FS_LONG render(Engine* e, FS_ULONG code, Cached* c) {
  c->has_glyph = false;
  FT_Face face = e->current->face;
  FT_UInt gi = code == 0 ? 0 : FT_Get_Char_Index(face, code);
  // Index 0 is the font's missing glyph. It counts as success here so that FSS_get_bitmap caches
  // the answer and does not ask the font again.
  if (gi == 0) return FS_SUCCESS;
  if (!size_face(e, face)) return FS_ERR_RENDER;
  const Style& s = e->style;
  const bool hinted = (s.flags & FLAGS_HINTED) != 0;
  // Embedded bitmaps are passed over because the bold and stroke steps below need an outline.
  FT_Int32 load = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, gi, load) != 0) return FS_ERR_RENDER;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return FS_ERR_RENDER;
  long advance = slot->advance.x;
  if (s.bold > 0) {
    // pct (16.16) of the horizontal size (16.16 pixels), in 26.6.
    FT_Pos strength = FT_Pos((int64_t(s.bold) * int64_t(s.s00)) >> 26);
    // With 24 pixels and a bold of 0x1000 (1/16) the strength is 96, or 1.5 pixels, and rounds to
    // 128. A strength below 32 rounds to 0 and the glyph is left as it is.
    if (hinted) strength = (strength + 32) & ~63;  // whole pixels keep the grid
    if (strength > 0) {
      FT_Outline_EmboldenXY(&slot->outline, strength, strength);
      // Emboldening grows the outline up and to the right; moving it down by half the strength
      // spreads the added height above and below. The advance grows as well, so thick letters do
      // not run together.
      FT_Outline_Translate(&slot->outline, 0, -strength / 2);
      advance += strength;
    }
  }
  if ((s.flags & FLAGS_OUTLINED) != 0) {
    FT_Pos width = FT_Pos((int64_t(s.stroke) * int64_t(s.s00)) >> 26);
    // At least one pixel wide, so that a small size or a stroke of 0 still leaves a visible line.
    if (width < 64) width = 64;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(slot, &glyph) != 0) return FS_ERR_RENDER;
    FT_Stroker stroker = nullptr;
    FT_Error err = FT_Stroker_New(e->lib, &stroker);
    if (err == 0) {
      FT_Stroker_Set(stroker, width / 2, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
      // The last argument makes FreeType free the source glyph when it succeeds and put the new
      // one in its place; the bitmap conversion below does the same. On failure the old glyph
      // stays, so one FT_Done_Glyph is right on either path.
      err = FT_Glyph_Stroke(&glyph, stroker, 1);
      FT_Stroker_Done(stroker);
    }
    if (err == 0) err = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_MONO, nullptr, 1);
    if (err != 0) {
      FT_Done_Glyph(glyph);
      return FS_ERR_RENDER;
    }
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    take_bitmap(bg->bitmap, bg->left, bg->top, advance, c);
    FT_Done_Glyph(glyph);
    return FS_SUCCESS;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return FS_ERR_RENDER;
  // The slot's bitmap belongs to the face and is overwritten by the next load, hence the copy.
  take_bitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, advance, c);
  return FS_SUCCESS;
}

}  // namespace

FS_LONG FSS_init(FS_ULONG heap_size) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  // The old engine goes before the new one is made, so a failed start leaves no engine at all and
  // later calls report FS_ERR_NOT_INITIALISED.
  destroy(g_engine);
  g_engine = nullptr;
  FS_state_ptr = nullptr;
  auto* e = new Engine;
  if (FT_Init_FreeType(&e->lib) != 0) {
    destroy(e);
    return fail(FS_ERR_MALLOC_FAIL);
  }
  e->heap = heap_size;
  g_engine = e;
  FS_state_ptr = reinterpret_cast<FS_STATE*>(e);
  // The weak symbol has a null address when the program defines no table.
  if (&Font_list != nullptr) {
    for (const FONT_LIST* f = Font_list; f->name != nullptr || f->path != nullptr; ++f) {
      if (f->name != nullptr && f->path != nullptr) add_face(e, f->name, f->path, nullptr, 0);
    }
  }
  // Also clears the error that a table entry which did not load has left behind.
  return ok();
}

FS_LONG FSS_error() { return t_error; }

FS_LONG FSS_exit() {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  destroy(g_engine);
  g_engine = nullptr;
  FS_state_ptr = nullptr;
  return ok();
}

FS_LONG FSS_add_font(const char* name, const char* path, const void* memory, FS_ULONG size) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  if (g_engine == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  return add_face(g_engine, name, path, memory, size);
}

FS_LONG FSS_set_font(const char* name) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  Engine* e = g_engine;
  if (e == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  if (name == nullptr) return fail(FS_ERR_BAD_ARGUMENT);
  Face* f = find_face(e, name);
  if (f == nullptr) return fail(FS_ERR_FONT_NOT_FOUND);
  e->current = f;
  e->style.face_id = f->id;
  // The font is already current at this point: a missing character map is reported, but the switch
  // stays.
  if (!apply_cmap(f->face, e->style.cmap_platform, e->style.cmap_encoding)) return fail(FS_ERR_CMAP_NOT_FOUND);
  return ok();
}

FS_LONG FSS_set_cmap(FS_USHORT platform, FS_USHORT encoding) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  Engine* e = g_engine;
  if (e == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  // Stored before any check, so the choice also holds for fonts added later, even when this call
  // returns an error.
  e->style.cmap_platform = platform;
  e->style.cmap_encoding = encoding;
  for (Face& f : e->faces) apply_cmap(f.face, platform, encoding);
  if (e->current == nullptr) return fail(FS_ERR_NO_CURRENT_FONT);
  if (!apply_cmap(e->current->face, platform, encoding)) return fail(FS_ERR_CMAP_NOT_FOUND);
  return ok();
}

FS_LONG FSS_set_scale(FS_FIXED s00, FS_FIXED s01, FS_FIXED s10, FS_FIXED s11) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  Engine* e = g_engine;
  if (e == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  // scale_ok runs first and bounds s00 and s11, so the products with 4 reach at most 2^30 and do
  // not overflow.
  if (!scale_ok(s00) || !scale_ok(s11) || s01 < -s11 * 4 || s01 > s11 * 4 || s10 < -s00 * 4 || s10 > s00 * 4)
    return fail(FS_ERR_BAD_SCALE);
  e->style.s00 = s00;
  e->style.s01 = s01;
  e->style.s10 = s10;
  e->style.s11 = s11;
  return ok();
}

FS_LONG FSS_set_bold_pct(FS_FIXED pct) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  if (g_engine == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  // 0x8000 is one half in 16.16.
  if (pct < 0 || pct > 0x8000) return fail(FS_ERR_BAD_ARGUMENT);
  g_engine->style.bold = pct;
  return ok();
}

FS_LONG FSS_set_stroke_pct(FS_FIXED pct) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  if (g_engine == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  if (pct < 0 || pct > 0x8000) return fail(FS_ERR_BAD_ARGUMENT);
  g_engine->style.stroke = pct;
  return ok();
}

FS_LONG FSS_set_flags(FS_ULONG flags) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  if (g_engine == nullptr) return fail(FS_ERR_NOT_INITIALISED);
  g_engine->style.flags = flags;
  return ok();
}

FS_BITMAP* FSS_get_bitmap(FS_ULONG code) {
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  Engine* e = g_engine;
  if (e == nullptr) {
    fail(FS_ERR_NOT_INITIALISED);
    return nullptr;
  }
  if (e->current == nullptr) {
    fail(FS_ERR_NO_CURRENT_FONT);
    return nullptr;
  }
  // Both sizes start at 0, so a program has to call FSS_set_scale before its first glyph.
  if (e->style.s00 == 0 || e->style.s11 == 0) {
    fail(FS_ERR_BAD_SCALE);
    return nullptr;
  }
  auto sc = e->caches.begin();
  while (sc != e->caches.end() && !(sc->style == e->style)) ++sc;
  if (sc == e->caches.end()) {
    constexpr size_t kStyles = 4;
    if (e->caches.size() >= kStyles) {
      e->cache_bytes -= e->caches.back().bytes;
      e->caches.pop_back();
    }
    e->caches.push_front(Engine::StyleCache{e->style, {}, 0});
  } else if (sc != e->caches.begin()) {
    // Moves the list node to the front without copying its glyphs, so the back of the list is the
    // style unused for longest and the one dropped above.
    e->caches.splice(e->caches.begin(), e->caches, sc);
  }
  Engine::StyleCache& cache = e->caches.front();
  const Cached* c = nullptr;
  auto it = cache.glyphs.find(code);
  if (it != cache.glyphs.end()) {
    c = &it->second;
  } else {
    Cached fresh;
    FS_LONG r = render(e, code, &fresh);
    if (r != FS_SUCCESS) {
      fail(r);
      return nullptr;
    }
    size_t cost = fresh.bits.size() + sizeof(Cached) + 32;
    // The cache takes at most half of the engine's heap.
    if (e->cache_bytes + cost > e->heap / 2) {
      // Empties the glyph maps but keeps the list entries, because cache still refers to the front
      // one and receives the new glyph below.
      for (auto& other : e->caches) {
        other.glyphs.clear();
        other.bytes = 0;
      }
      e->cache_bytes = 0;
    }
    e->cache_bytes += cost;
    cache.bytes += cost;
    c = &cache.glyphs.emplace(code, std::move(fresh)).first->second;
  }
  if (!c->has_glyph) {
    fail(FS_ERR_NO_GLYPH);
    return nullptr;
  }
  // Header and rows share one block, and the caller gets a copy, so later cache clearing does not
  // touch it. FSS_free_char works out the same byte count from height and bpl, which the caller
  // must therefore leave unchanged.
  const size_t bytes = sizeof(FS_BITMAP) + c->bits.size();
  if (e->out_bytes + bytes > e->heap) {
    fail(FS_ERR_MALLOC_FAIL);
    return nullptr;
  }
  auto* g = static_cast<FS_BITMAP*>(std::malloc(bytes));
  if (g == nullptr) {
    fail(FS_ERR_MALLOC_FAIL);
    return nullptr;
  }
  g->lo_x = c->lo_x;
  g->hi_y = c->hi_y;
  g->i_dx = c->i_dx;
  g->width = c->width;
  g->height = c->height;
  g->bpl = c->bpl;
  g->bits = reinterpret_cast<FS_BYTE*>(g + 1);
  g->code = code;
  if (!c->bits.empty()) std::memcpy(g->bits, c->bits.data(), c->bits.size());
  e->out_bytes += bytes;
  ok();
  return g;
}

FS_LONG FSS_free_char(FS_BITMAP* glyph) {
  if (glyph == nullptr) return ok();
  std::lock_guard<std::recursive_mutex> l(engine_lock());
  size_t bytes = sizeof(FS_BITMAP) + size_t(glyph->height > 0 ? glyph->height : 0) * size_t(glyph->bpl > 0 ? glyph->bpl : 0);
  // A glyph may come back after FSS_init has restarted the engine with a count of 0; the minimum
  // keeps the unsigned counter from wrapping.
  if (g_engine != nullptr) g_engine->out_bytes -= std::min(g_engine->out_bytes, bytes);
  std::free(glyph);
  return ok();
}

// Each lock needs its own unlock on the same thread, since the mutex counts nested locks.
void FSS_lock() { engine_lock().lock(); }
void FSS_unlock() { engine_lock().unlock(); }
