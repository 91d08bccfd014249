// The SDK's TrueType reader, and the graphics engine's glyph rasteriser, on
// FreeType. Glyph parts are handed to the engine by 32-bit addresses that
// stand for (font, glyph, offset) records kept here.
#include "mrua.h"
#include "mrua_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

using mrua_detail::sdk_lock;
using Guard = std::lock_guard<std::recursive_mutex>;

FT_Library g_lib = nullptr;

struct Reader {
  FT_Face face = nullptr;
  RMuint16 charmap[256] = {};
};

struct Part {
  Reader* reader;
  FT_UInt glyph;
  FT_Pos dx, dy;  // font units
};

std::map<RMuint32, Part>& parts() {
  static auto* m = new std::map<RMuint32, Part>;
  return *m;
}
std::map<std::tuple<Reader*, FT_UInt, FT_Pos, FT_Pos>, RMuint32>& part_ids() {
  static auto* m = new std::map<std::tuple<Reader*, FT_UInt, FT_Pos, FT_Pos>, RMuint32>;
  return *m;
}
RMuint32 g_next_part = 0xF0000010;

bool library() {
  if (g_lib == nullptr && FT_Init_FreeType(&g_lib) != 0) g_lib = nullptr;
  return g_lib != nullptr;
}

Reader* reader_of(RMTTFont* font) { return font != nullptr ? static_cast<Reader*>(font->reader) : nullptr; }

// Loads a glyph unscaled without following its components.
bool load_unscaled(Reader* r, FT_UInt glyph, bool recurse) {
  FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
  if (!recurse) flags |= FT_LOAD_NO_RECURSE;
  return FT_Load_Glyph(r->face, glyph, flags) == 0;
}

struct Component {
  FT_UInt glyph;
  FT_Pos dx, dy;
  bool has_matrix;
  FT_Matrix matrix;  // 16.16
};

// The parts of a glyph (empty for one without an outline).
bool components(Reader* r, FT_UInt glyph, std::vector<Component>* out) {
  out->clear();
  if (!load_unscaled(r, glyph, false)) return false;
  FT_GlyphSlot slot = r->face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_COMPOSITE) {
    for (FT_UInt i = 0; i < slot->num_subglyphs; ++i) {
      FT_Int index;
      FT_UInt flags;
      FT_Int a1, a2;
      FT_Matrix m;
      if (FT_Get_SubGlyph_Info(slot, i, &index, &flags, &a1, &a2, &m) != 0) return false;
      Component c;
      c.glyph = FT_UInt(index);
      const bool xy = (flags & FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES) != 0;
      c.dx = xy ? a1 : 0;
      c.dy = xy ? a2 : 0;
      c.has_matrix = (flags & (FT_SUBGLYPH_FLAG_SCALE | FT_SUBGLYPH_FLAG_XY_SCALE | FT_SUBGLYPH_FLAG_2X2)) != 0;
      c.matrix = m;
      out->push_back(c);
    }
    return true;
  }
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0)
    out->push_back(Component{glyph, 0, 0, false, FT_Matrix{0x10000, 0, 0, 0x10000}});
  return true;
}

RMint16 clamp16(FT_Pos v) { return RMint16(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

namespace mrua_detail {

RMGFXGlyphSize glyph_size(const RMGFXGlyphSizeQuery& q) {
  RMGFXGlyphSize s{0, 0};
  const RMint64 scale = q.scale;
  s.width = RMuint32((RMint64(q.advance) * scale + 1024) / 2048);
  RMint64 span = RMint64(q.ascender) - RMint64(q.descender);
  if (span < 0) span = 0;
  s.height = RMuint32((span * scale + 2047) / 2048);
  return s;
}

RMstatus render_glyph(const RMGFXGlyphCommand& cmd, const RMGFXGlyphMatrix* matrix, RMuint8* image) {
  Guard l(sdk_lock());
  auto it = parts().find(cmd.glyph);
  if (it == parts().end() || image == nullptr || !library()) return RM_ERROR;
  const Part& p = it->second;
  if (!load_unscaled(p.reader, p.glyph, true)) return RM_ERROR;
  FT_GlyphSlot slot = p.reader->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return RM_ERROR;
  FT_Outline* o = &slot->outline;
  if (o->n_points == 0) return RM_OK;
  if (matrix != nullptr) {
    // 2.14 to 16.16.
    FT_Matrix m{FT_Fixed(matrix->xx) * 4, FT_Fixed(matrix->xy) * 4, FT_Fixed(matrix->yx) * 4,
                FT_Fixed(matrix->yy) * 4};
    FT_Outline_Transform(o, &m);
  }
  FT_Outline_Translate(o, p.dx, p.dy);
  // Font units to 26.6 pixels: x scale / 2048 x 64.
  FT_Matrix s{FT_Fixed(cmd.scale) * 2048, 0, 0, FT_Fixed(cmd.scale) * 2048};
  FT_Outline_Transform(o, &s);
  // The bitmap's bottom row is y = 0; the baseline lies `ascender` below the
  // top row.
  const FT_Pos top = FT_Pos(cmd.height) * 64;
  const FT_Pos ascent = (FT_Pos(cmd.ascender) * FT_Pos(cmd.scale)) / 32;
  FT_Outline_Translate(o, 0, top - ascent);
  FT_Bitmap bm;
  std::memset(&bm, 0, sizeof bm);
  bm.rows = cmd.height;
  bm.width = cmd.width;
  bm.pitch = int(RMGFXGlyphRowBytes(cmd.width));
  bm.buffer = image;
  bm.num_grays = 2;
  bm.pixel_mode = FT_PIXEL_MODE_MONO;
  return FT_Outline_Get_Bitmap(g_lib, o, &bm) == 0 ? RM_OK : RM_ERROR;
}

}  // namespace mrua_detail

RMstatus RMTTOpenFont(const RMnonAscii* path, const RMuint16 charmap[256], RMTTFont** font) {
  if (font == nullptr) return RM_INVALIDPARAMETER;
  *font = nullptr;
  if (path == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  if (!library()) return RM_ERROR;
  auto* r = new Reader;
  if (FT_New_Face(g_lib, path, 0, &r->face) != 0 || !FT_IS_SFNT(r->face) || !FT_IS_SCALABLE(r->face)) {
    if (r->face != nullptr) FT_Done_Face(r->face);
    delete r;
    return RM_ERROR;
  }
  if (charmap != nullptr) std::memcpy(r->charmap, charmap, sizeof r->charmap);
  FT_Select_Charmap(r->face, FT_ENCODING_UNICODE);
  auto* f = new RMTTFont;
  f->units_per_em = r->face->units_per_EM;
  f->ascender = r->face->ascender;
  f->descender = r->face->descender;
  f->line_gap = clamp16(r->face->height - (r->face->ascender - r->face->descender));
  f->glyph_count = RMuint32(r->face->num_glyphs);
  f->reader = r;
  *font = f;
  return RM_OK;
}

RMstatus RMTTCloseFont(RMTTFont* font) {
  Reader* r = reader_of(font);
  if (r == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  for (auto it = parts().begin(); it != parts().end();) {
    if (it->second.reader == r) it = parts().erase(it);
    else ++it;
  }
  for (auto it = part_ids().begin(); it != part_ids().end();) {
    if (std::get<0>(it->first) == r) it = part_ids().erase(it);
    else ++it;
  }
  FT_Done_Face(r->face);
  delete r;
  delete font;
  return RM_OK;
}

RMstatus RMTTGetGlyphMetrics(RMTTFont* font, RMuint8 code, RMTTGlyphMetrics* metrics) {
  Reader* r = reader_of(font);
  if (r == nullptr || metrics == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  RMuint16 ch = r->charmap[code];
  if (ch == 0) return RM_ERROR;
  FT_UInt gi = FT_Get_Char_Index(r->face, ch);
  if (gi == 0 || !load_unscaled(r, gi, true)) return RM_ERROR;
  FT_GlyphSlot slot = r->face->glyph;
  FT_BBox box{0, 0, 0, 0};
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) FT_Outline_Get_CBox(&slot->outline, &box);
  metrics->code = code;
  metrics->glyph_index = gi;
  metrics->advance = RMuint16(slot->metrics.horiAdvance < 0 ? 0 : slot->metrics.horiAdvance > 65535 ? 65535 : slot->metrics.horiAdvance);
  metrics->lsb = clamp16(slot->metrics.horiBearingX);
  metrics->x_min = clamp16(box.xMin);
  metrics->y_min = clamp16(box.yMin);
  metrics->x_max = clamp16(box.xMax);
  metrics->y_max = clamp16(box.yMax);
  return RM_OK;
}

RMstatus RMTTGetCompoundCount(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32* count) {
  Reader* r = reader_of(font);
  if (r == nullptr || metrics == nullptr || count == nullptr) return RM_INVALIDPARAMETER;
  Guard l(sdk_lock());
  std::vector<Component> c;
  if (!components(r, metrics->glyph_index, &c)) return RM_ERROR;
  *count = RMuint32(c.size());
  return RM_OK;
}

RMbool RMTTGetScaleMatrix(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32 part, RMTTScaleMatrix* matrix) {
  Reader* r = reader_of(font);
  if (r == nullptr || metrics == nullptr) return RM_FALSE;
  Guard l(sdk_lock());
  std::vector<Component> c;
  if (!components(r, metrics->glyph_index, &c) || part >= c.size() || !c[part].has_matrix) return RM_FALSE;
  if (matrix != nullptr) {
    // 16.16 to 2.14.
    const FT_Matrix& m = c[part].matrix;
    matrix->xx = clamp16(m.xx / 4);
    matrix->xy = clamp16(m.xy / 4);
    matrix->yx = clamp16(m.yx / 4);
    matrix->yy = clamp16(m.yy / 4);
  }
  return RM_TRUE;
}

RMuint32 RMTTGetGlyphPointer(RMTTFont* font, const RMTTGlyphMetrics* metrics, RMuint32 part) {
  Reader* r = reader_of(font);
  if (r == nullptr || metrics == nullptr) return 0;
  Guard l(sdk_lock());
  std::vector<Component> c;
  if (!components(r, metrics->glyph_index, &c) || part >= c.size()) return 0;
  auto key = std::make_tuple(r, c[part].glyph, c[part].dx, c[part].dy);
  auto found = part_ids().find(key);
  if (found != part_ids().end()) return found->second;
  if (g_next_part >= 0xFFFFFFF0u) return 0;
  RMuint32 id = g_next_part;
  g_next_part += 16;
  parts().emplace(id, Part{r, c[part].glyph, c[part].dx, c[part].dy});
  part_ids().emplace(key, id);
  return id;
}
