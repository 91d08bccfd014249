// The picture reader: JPEG through libjpeg, PNG through libpng, the bytes
// through the SDK's file layer (or its HTTP client for http:// addresses).
#include "sp_bitmap.h"

#include "boxroot.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs stdio's FILE and size_t first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

// ---- common ------------------------------------------------------------------

int kind_of(const char* path) {
  // The kind comes from the last four characters alone, never from the content. "jpeg" stands
  // without its dot because ".jpeg" has five characters, and an address with anything after its
  // extension gives 0.
  const size_t n = std::strlen(path);
  // Shorter names would put the tail pointer before the start of the string.
  if (n < 4) return 0;
  const char* tail = path + n - 4;
  if (RMCompareAsciiCaseInsensitively(tail, ".jpg") || RMCompareAsciiCaseInsensitively(tail, "jpeg"))
    return RM_BITMAP_JPEG;
  if (RMCompareAsciiCaseInsensitively(tail, ".png")) return RM_BITMAP_PNG;
  return 0;
}

// The picture's bytes: an http:// address through the HTTP client, any
// other path as a box path through the file layer.
RMfile open_source(const char* path) {
  if (RMNCompareAsciiCaseInsensitively(path, "http://", 7)) {
    RMHttpFetch* fetch = fetchOpen(path, 0);
    if (fetch == nullptr) return nullptr;
    RMfile file = RMOpenFileCookie(fetch, RM_FILE_OPEN_READ, &httpFileOps);
    // If no file could be made around the fetch, it still belongs to this function and has to be
    // closed here.
    if (file == nullptr) fetchClose(fetch);
    return file;
  }
  RMnonAscii* name = RMnonAsciiFromAscii(box::path(path).c_str());
  if (name == nullptr) return nullptr;
  RMfile file = RMOpenFile(name, RM_FILE_OPEN_READ);
  // The converted name is only needed for the open call, so it is freed whether or not the file
  // opened.
  RMFreeNonAscii(name);
  return file;
}

// Destination row r of `target` rows comes from source row
// floor(r x source / target): an integer step and remainder.
struct RowStep {
  // For 10 source rows and 4 target rows, step is 2 and rem is 2, and the rows come out as 0, 2,
  // 5, 7. When enlarging, step is 0 and rows repeat: 2 onto 4 gives 0, 0, 1, 1. The target must
  // not be zero, which scaling() ensures for both decoders.
  int step, rem, target, acc = 0, row = 0;
  RowStep(int source, int target_rows) : step(source / target_rows), rem(source % target_rows), target(target_rows) {}
  int current() const { return row; }
  void next() {
    row += step;
    acc += rem;
    // Since rem is smaller than target, one subtraction is enough to bring acc back below target.
    if (acc >= target) {
      acc -= target;
      ++row;
    }
  }
};

// Both target sides must be set for a picture to be scaled; if either is zero, it is delivered in
// its own size.
bool scaling(int32_t tw, int32_t th, int32_t w, int32_t h) { return tw != 0 && th != 0 && (tw != w || th != h); }

void set_alpha(uint8_t* row, int pixels, uint8_t alpha) {
  for (int i = 0; i < pixels; ++i) row[size_t(i) * 4 + 3] = alpha;
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to pub, and the callbacks cast it to
  // the whole JpegError.
  jpeg_error_mgr pub;
  // Each function that calls libjpeg sets this again with its own setjmp, because a jump into a
  // function that has already returned is undefined.
  jmp_buf back;
  // Set by jpeg_note while decoding goes on; jpeg_decode turns it into a failure at the end, and
  // jpeg_close then aborts rather than finishes.
  bool truncated;
};

// Lives on the heap from jpeg_open to jpeg_release, since d keeps a pointer to err across the
// separate open, decode and close calls.
struct JpegState {
  jpeg_decompress_struct d;
  JpegError err;
};

// libjpeg does not expect its error exit to return, so control goes back to the most recent setjmp
// of the running function.
void jpeg_fail(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->output_message)(c);
  longjmp(e->back, 1);
}

// Negative levels are warnings, after which libjpeg carries on with made-up data; other levels are
// trace messages and are dropped.
void jpeg_note(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  // A picture whose data ends before its last row (the file is cut, or
  // its scan stops at a marker) is not a picture we show.
  if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER)) e->truncated = true;
  // Only the first warning is printed, but all of them are counted.
  if (level < 0 && c->err->num_warnings++ == 0) (*c->err->output_message)(c);
}

// Clearing the pointer makes a repeated call harmless: after a failed decode, jpeg_close finds
// null and has nothing left to do.
void jpeg_release(RMBitmapFile* h) {
  auto* s = static_cast<JpegState*>(h->jpeg.decompressor);
  if (s == nullptr) return;
  jpeg_destroy_decompress(&s->d);
  delete s;
  h->jpeg.decompressor = nullptr;
}

RMstatus jpeg_open(RMBitmapFile* h) {
  auto* s = new (std::nothrow) JpegState;
  if (s == nullptr) return RM_BITMAP_FAIL;
  // Starts truncated as false and leaves the decoder's memory manager null, so jpeg_release can
  // also run if creating the decoder fails.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  h->jpeg.decompressor = s;
  jpeg_decompress_struct& d = s->d;
  // jpeg_std_error fills in all callbacks, so the two replacements have to follow it. All of this,
  // and the setjmp, must precede jpeg_create_decompress, which can already report an error.
  d.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = jpeg_fail;
  s->err.pub.emit_message = jpeg_note;
  if (setjmp(s->err.back)) {
    jpeg_release(h);
    return RM_BITMAP_FAIL;
  }
  jpeg_create_decompress(&d);
  // What the decoder may hold at once (a progressive picture's coefficients).
  d.mem->max_memory_to_use = long(SP_BITMAP_MAX_HELD);
  jpeg_stdio_src_rm_file(&d, h->file);
  jpeg_read_header(&d, TRUE);
  // Checked on the header's size, before jpeg_start_decompress allocates its working buffers.
  if (d.image_width > JDIMENSION(SP_BITMAP_MAX_SIDE) || d.image_height > JDIMENSION(SP_BITMAP_MAX_SIDE)) {
    jpeg_release(h);
    return RM_BITMAP_FAIL;
  }
  jpeg_calc_output_dimensions(&d);
  if (d.output_width == 0 || d.output_height == 0) {
    std::fprintf(stderr, "illegal image size: %d x %d pixel\n", int(d.output_width), int(d.output_height));
    jpeg_release(h);
    return RM_BITMAP_FAIL;
  }
  // Red, green and blue as the decoder converts them, stored blue, green,
  // red, alpha: the pixel order of the buffers.
  d.out_color_space = JCS_EXT_BGRA;
  d.scale_num = 1;
  d.scale_denom = 1;
  d.dct_method = JDCT_ISLOW;
  d.quantize_colors = FALSE;
  jpeg_start_decompress(&d);
  // The size is copied to the handle only after the start call, when the output dimensions are
  // final.
  h->jpeg.output_width = int32_t(d.output_width);
  h->jpeg.output_height = int32_t(d.output_height);
  h->jpeg.rows_read = 0;
  return RM_BITMAP_OK;
}

// Writes rows of four-byte pixels without gaps, in the target size or the picture's own. The
// decoder only moves forward, so rows are taken in rising order. A failure can leave the
// destination partly written.
RMstatus jpeg_decode(uint8_t* dst, RMBitmapFile* h) {
  auto* s = static_cast<JpegState*>(h->jpeg.decompressor);
  if (s == nullptr) return RM_BITMAP_FAIL;
  jpeg_decompress_struct& d = s->d;
  const int sw = h->jpeg.output_width, sh = h->jpeg.output_height;
  const int tw = h->jpeg.target_width, th = h->jpeg.target_height;
  const uint8_t alpha = h->jpeg.alpha;
  // Volatile because it changes after setjmp: without that its value would be indeterminate after
  // a longjmp, and the handler frees it.
  uint8_t* volatile line = nullptr;
  if (setjmp(s->err.back)) {
    std::free(line);
    // Only the decoder goes here; the file stays with the handle until RMCloseBitmapFile.
    jpeg_release(h);
    return RM_BITMAP_FAIL;
  }
  if (!scaling(tw, th, sw, sh)) {
    // Straight into the destination, a few rows a call.
    const size_t row = size_t(sw) * 4;
    while (d.output_scanline < d.output_height) {
      JSAMPROW rows[16];
      const int first = int(d.output_scanline);
      const int n = std::min<int>(16, sh - first);
      for (int i = 0; i < n; ++i) rows[i] = dst + size_t(first + i) * row;
      // The decoder may deliver fewer rows than asked for, so the loop takes its position from
      // output_scanline, not from n.
      const int got = int(jpeg_read_scanlines(&d, rows, JDIMENSION(n)));
      // The decoder already writes 255 into the alpha byte, so only another value needs a second
      // pass.
      if (alpha != 255)
        for (int i = 0; i < got; ++i) set_alpha(rows[i], sw, alpha);
      h->jpeg.rows_read = int(d.output_scanline);
      if (got == 0) break;
    }
  } else {
    // Source rows come in batches; the rows a destination row needs are
    // sampled from the batch, the others dropped with it.
    constexpr int kBatch = 16;
    const size_t in_row = size_t(sw) * 4;
    line = static_cast<uint8_t*>(std::malloc(in_row * kBatch));
    if (line == nullptr) return RM_BITMAP_FAIL;
    const size_t out_row = size_t(tw) * 4;
    RowStep rows(sh, th);
    int first = 0, count = 0;  // the source rows in the batch
    int last = -1;             // the source row of the previous destination row
    for (int r = 0; r < th; ++r, rows.next()) {
      uint8_t* out = dst + size_t(r) * out_row;
      const int want = rows.current();
      // When enlarging, neighbouring rows share a source row; the finished row above is copied,
      // its alpha included. last starts at -1, so the first row never takes this way.
      if (want == last) {
        std::memcpy(out, out - out_row, out_row);
        continue;
      }
      // With 100 rows onto 10, rows 0 and 10 come from batch 0 to 15, and row 20 makes the loop
      // read 16 to 31. Wanted rows never go down, so an overwritten batch is not needed again.
      while (want >= first + count && int(d.output_scanline) < sh) {
        first = int(d.output_scanline);
        JSAMPROW batch[kBatch];
        const int n = std::min(kBatch, sh - first);
        for (int i = 0; i < n; ++i) batch[i] = line + size_t(i) * in_row;
        count = 0;
        while (count < n) {
          JSAMPROW* at = batch + count;
          const int got = int(jpeg_read_scanlines(&d, at, JDIMENSION(n - count)));
          if (got == 0) break;
          count += got;
        }
        if (count == 0) break;
      }
      // May stay below the picture's height: in the case of 100 rows onto 10, the last wanted row
      // is 90 and reading stops after 96 rows, so jpeg_close aborts.
      h->jpeg.rows_read = int(d.output_scanline);
      const uint8_t* src = want >= first && want < first + count ? line + size_t(want - first) * in_row : line;
      sp_scale_line(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<uint32_t*>(out), sw, tw);
      if (alpha != 255) set_alpha(out, tw, alpha);
      last = want;
    }
    std::free(line);
    line = nullptr;
  }
  if (s->err.truncated) return RM_BITMAP_FAIL;
  return RM_BITMAP_OK;
}

void jpeg_close(RMBitmapFile* h) {
  auto* s = static_cast<JpegState*>(h->jpeg.decompressor);
  if (s == nullptr) return;
  // Finishing can read on to the end of the data and fail there; such an error lands here and goes
  // straight on to the release.
  if (setjmp(s->err.back) == 0) {
    // jpeg_finish_decompress treats unread rows as an error, so it is called only once all rows
    // were read; otherwise the decoder is aborted.
    if (h->jpeg.rows_read >= h->jpeg.output_height && !s->err.truncated) jpeg_finish_decompress(&s->d);
    else jpeg_abort_decompress(&s->d);
  }
  jpeg_release(h);
}

// ---- PNG ----------------------------------------------------------------------

struct PngJump {
  jmp_buf back;
};

void png_fail(png_structp png, png_const_charp) {
  // libpng has already said what went wrong when it matters.
  longjmp(static_cast<PngJump*>(png_get_error_ptr(png))->back, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// libpng expects exactly length bytes or an error, so short reads are continued. Reaching the end
// of the file early is an error too, and png_error leaves through png_fail without returning.
void png_source(png_structp png, png_bytep data, size_t length) {
  auto file = static_cast<RMfile>(png_get_io_ptr(png));
  while (length > 0) {
    // Keeps each request within 32 bits where size_t is wider.
    const RMuint32 want = length > 0x10000000u ? 0x10000000u : RMuint32(length);
    RMuint32 got = 0;
    if (RMReadFile(file, data, want, &got) != RM_OK || got == 0) png_error(png, "Read Error!");
    data += got;
    length -= got;
  }
}

struct PngState {
  PngJump jump;
};

// Serves failed opens, failed decodes and the close alike; everything is nulled, so it can run
// twice. The palette goes too, so after a failed decode RMBitmapGetPalette fails.
void png_release(RMBitmapFile* h) {
  auto png = static_cast<png_structp>(h->png.read);
  auto info = static_cast<png_infop>(h->png.info);
  if (png != nullptr) {
    // The state is reachable only through the read struct, so it is fetched before that struct is
    // destroyed.
    delete static_cast<PngState*>(png_get_error_ptr(png));
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  h->png.read = nullptr;
  h->png.info = nullptr;
  std::free(h->png.palette_rgb);
  h->png.palette_rgb = nullptr;
  h->png.palette_entries = 0;
}

// Sets up conversions so that any PNG arrives as blue, green, red, alpha in 8 bits each. They must
// all be requested before png_read_update_info, which fixes the row layout.
RMstatus png_open(RMBitmapFile* h) {
  auto* state = new (std::nothrow) PngState;
  if (state == nullptr) return RM_BITMAP_FAIL;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, png_fail, png_quiet);
  if (png == nullptr) {
    delete state;
    return RM_BITMAP_FAIL;
  }
  // Stored at once so that png_release can find it on the failure paths below.
  h->png.read = png;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_release(h);
    return RM_BITMAP_FAIL;
  }
  h->png.info = info;
  if (setjmp(state->jump.back)) {
    png_release(h);
    return RM_BITMAP_FAIL;
  }
  png_set_read_fn(png, h->file, png_source);
  png_set_user_limits(png, SP_BITMAP_MAX_SIDE, SP_BITMAP_MAX_SIDE);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), hgt = png_get_image_height(png, info);
  if (w == 0 || hgt == 0 || w > png_uint_32(SP_BITMAP_MAX_SIDE) || hgt > png_uint_32(SP_BITMAP_MAX_SIDE)) {
    png_release(h);
    return RM_BITMAP_FAIL;
  }
  h->png.width = int32_t(w);
  h->png.height = int32_t(hgt);
  const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  // The palette is kept separately because the pixels themselves are expanded to full colours. If
  // the allocation fails, the picture still opens, with palette_entries at 0.
  if (type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &plte, &entries) != 0 && entries > 0) {
    h->png.palette_rgb = static_cast<uint8_t*>(std::malloc(size_t(entries) * 3));
    if (h->png.palette_rgb != nullptr) {
      for (int i = 0; i < entries; ++i) {
        h->png.palette_rgb[i * 3] = plte[i].red;
        h->png.palette_rgb[i * 3 + 1] = plte[i].green;
        h->png.palette_rgb[i * 3 + 2] = plte[i].blue;
      }
      h->png.palette_entries = entries;
    }
  }
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // The handle's alpha is used only for pictures with no transparency of their own. A 16-bit gray
  // picture, for instance, goes from 2 bytes a pixel to 1, then 3, and here to 4.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, h->png.alpha, PNG_FILLER_AFTER);
  // Interlaced pictures are put together from their passes.
  h->png.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // png_decode sizes its buffers and steps through the destination at four bytes a pixel; any
  // other row length would write past them.
  if (png_get_rowbytes(png, info) != size_t(w) * 4) {
    png_release(h);
    return RM_BITMAP_FAIL;
  }
  return RM_BITMAP_OK;
}

RMstatus png_decode(uint8_t* dst, RMBitmapFile* h) {
  auto png = static_cast<png_structp>(h->png.read);
  if (png == nullptr) return RM_BITMAP_FAIL;
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  const int sw = h->png.width, sh = h->png.height;
  const int tw = h->png.target_width, th = h->png.target_height;
  const bool scaled = scaling(tw, th, sw, sh);
  const size_t src_row = size_t(sw) * 4;
  // Volatile for the same reason as in jpeg_decode: the handler frees whichever of the three are
  // allocated at the time of the jump.
  png_bytep* volatile rows = nullptr;
  uint8_t* volatile whole = nullptr;
  uint8_t* volatile line = nullptr;
  if (setjmp(state->jump.back)) {
    std::free(rows);
    std::free(whole);
    std::free(line);
    png_release(h);
    return RM_BITMAP_FAIL;
  }
  // An interlaced row is complete only after the last pass, so it cannot be sampled while rows
  // stream in.
  if (!scaled || h->png.interlaced) {
    // The whole picture at once: into the destination, or (scaled) into a
    // picture of its own size that is then sampled.
    uint8_t* target = dst;
    if (scaled) {
      if (src_row * size_t(sh) > SP_BITMAP_MAX_HELD) return RM_BITMAP_FAIL;
      whole = static_cast<uint8_t*>(std::malloc(src_row * size_t(sh)));
      if (whole == nullptr) return RM_BITMAP_FAIL;
      target = whole;
    }
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(sh)));
    if (rows == nullptr) {
      std::free(whole);
      return RM_BITMAP_FAIL;
    }
    // Unscaled, these pointers lead directly into the destination and no pixel is copied again.
    for (int r = 0; r < sh; ++r) rows[r] = target + size_t(r) * src_row;
    png_read_image(png, rows);
    std::free(rows);
    rows = nullptr;
    if (scaled) {
      const size_t out_row = size_t(tw) * 4;
      RowStep step(sh, th);
      for (int r = 0; r < th; ++r, step.next())
        sp_scale_line(reinterpret_cast<const uint32_t*>(whole + size_t(step.current()) * src_row),
                      reinterpret_cast<uint32_t*>(dst + size_t(r) * out_row), sw, tw);
      std::free(whole);
      whole = nullptr;
    }
    return RM_BITMAP_OK;
  }
  line = static_cast<uint8_t*>(std::malloc(src_row));
  if (line == nullptr) return RM_BITMAP_FAIL;
  const size_t out_row = size_t(tw) * 4;
  RowStep step(sh, th);
  int have = -1;
  for (int r = 0; r < th; ++r, step.next()) {
    uint8_t* out = dst + size_t(r) * out_row;
    const int want = step.current();
    if (want == have && r > 0) {
      std::memcpy(out, out - out_row, out_row);
      continue;
    }
    // Rows in between are decoded into the same line and overwritten, since libpng cannot skip
    // them. With 10 rows onto 4 the wanted rows are 0, 2, 5, 7, and rows 8 and 9 are never read.
    while (have < want) {
      png_read_row(png, line, nullptr);
      ++have;
    }
    sp_scale_line(reinterpret_cast<const uint32_t*>(line), reinterpret_cast<uint32_t*>(out), sw, tw);
  }
  std::free(line);
  line = nullptr;
  return RM_BITMAP_OK;
}

}  // namespace

RMstatus RMOpenBitmapFile(const char* path, RMBitmapFile* handle, const RMBitmapOptions* options) {
  if (handle == nullptr) return RM_BITMAP_FAIL;
  // Zeroed before the other checks, so after any failure the handle has kind 0 and
  // RMCloseBitmapFile answers that it is not open.
  std::memset(static_cast<void*>(handle), 0, sizeof *handle);
  if (path == nullptr) return RM_BITMAP_FAIL;
  const int kind = kind_of(path);
  if (kind == 0) return RM_BITMAP_FAIL;
  const uint8_t alpha = options != nullptr ? options->alpha : 255;
  const int32_t tw = options != nullptr ? options->target_width : 0;
  const int32_t th = options != nullptr ? options->target_height : 0;
  // A target the caller could not hold is refused before anything is read.
  if (tw < 0 || th < 0 || tw > SP_BITMAP_MAX_TARGET || th > SP_BITMAP_MAX_TARGET) return RM_BITMAP_FAIL;
  handle->file = open_source(path);
  if (handle->file == nullptr) return RM_BITMAP_FAIL;
  handle->kind = kind;
  RMstatus st;
  if (kind == RM_BITMAP_JPEG) {
    // The options go in before the decoder is opened; png_open already uses its alpha for the
    // filler.
    handle->jpeg.alpha = alpha;
    handle->jpeg.target_width = tw;
    handle->jpeg.target_height = th;
    st = jpeg_open(handle);
  } else {
    handle->png.alpha = alpha;
    handle->png.target_width = tw;
    handle->png.target_height = th;
    st = png_open(handle);
  }
  // The decoder's own open function has released its state by now, so only the file is left to
  // close.
  if (st != RM_BITMAP_OK) {
    RMCloseFile(handle->file);
    handle->file = nullptr;
    handle->kind = 0;
  }
  return st;
}

// No size is passed, so the destination must hold width x height x 4 bytes: of the target if both
// its sides are set, otherwise of the picture.
RMstatus RMBitmapToRaw(uint8_t* destination, RMBitmapFile* handle) {
  if (destination == nullptr || handle == nullptr) return RM_BITMAP_FAIL;
  if (handle->kind == RM_BITMAP_JPEG) return jpeg_decode(destination, handle);
  if (handle->kind == RM_BITMAP_PNG) return png_decode(destination, handle);
  return RM_BITMAP_FAIL;
}

RMstatus RMCloseBitmapFile(RMBitmapFile* handle) {
  if (handle == nullptr) return RM_BITMAP_NOT_OPEN;
  if (handle->kind == RM_BITMAP_JPEG) jpeg_close(handle);
  else if (handle->kind == RM_BITMAP_PNG) png_release(handle);
  else return RM_BITMAP_NOT_OPEN;
  // A second close then reports not open instead of closing the file again. The decoder has gone
  // first because it reads from that file.
  handle->kind = 0;
  RMstatus st = handle->file != nullptr ? RMCloseFile(handle->file) : RM_ERROR;
  handle->file = nullptr;
  return st;
}

// Works between a successful open and the close, and only for PNG pictures with a palette. At most
// 256 entries are written, and those beyond the picture's own count are left untouched.
RMstatus RMBitmapGetPalette(uint32_t* palette, RMBitmapFile* handle) {
  if (palette == nullptr || handle == nullptr || handle->kind != RM_BITMAP_PNG || handle->png.palette_entries <= 0)
    return RM_BITMAP_FAIL;
  // With alpha 255, an entry of red 0x10, green 0x20, blue 0x30 becomes 0xFF102030.
  const uint32_t a = uint32_t(handle->png.alpha) << 24;
  const uint8_t* p = handle->png.palette_rgb;
  for (int i = 0; i < handle->png.palette_entries && i < 256; ++i)
    palette[i] = a | uint32_t(p[i * 3]) << 16 | uint32_t(p[i * 3 + 1]) << 8 | uint32_t(p[i * 3 + 2]);
  return RM_BITMAP_OK;
}
