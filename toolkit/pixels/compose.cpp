// The compositor's drawing: the blend rule and the transitions.
//
// A transition is a sequence of steps (rows, columns, diagonals, strips of
// the picture). The pause between steps is what makes the effect visible,
// so the steps that lie between two pauses are drawn together, each pixel
// as often as its steps name it, and row by row: the picture and the screen
// are then read in the order they lie in memory, whatever the effect. The
// stop test runs after such a run of steps, before the pause.
#include "compose.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace pk {

namespace {

// Four pixels at a time, written with the compiler's generic vectors (no
// processor's own instructions): 16 bytes, or two halves of eight 16-bit
// lanes where products need the room.
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));

// One pixel by the rule.
inline void blend_pixel(uint8_t* d, const uint8_t* s) {
  uint32_t sv, dv;
  std::memcpy(&sv, s, 4);
  std::memcpy(&dv, d, 4);
  const uint32_t a = sv >> 24, ia = 256 - a;
  // Red and blue share one product: a channel times at most 256 stays
  // below 65536, so the two never reach into each other.
  const uint32_t rb = (((dv & 0xFF00FFu) * ia + (sv & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
  const uint32_t g = (((dv & 0xFF00u) * ia + (sv & 0xFF00u) * a) >> 8) & 0xFF00u;
  const uint32_t da = dv >> 24;
  const uint32_t out = (da > a ? da : a) << 24 | rb | g;
  std::memcpy(d, &out, 4);
}

// Two pixels in 16-bit lanes: (screen x (256 - a) + source x a) >> 8 for
// the colours, the larger alpha for the alpha lanes.
inline u16x8 blend_lanes(u16x8 d, u16x8 s) {
  const u16x8 a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
  const u16x8 k256 = {256, 256, 256, 256, 256, 256, 256, 256};
  const u16x8 mixed = (d * (k256 - a) + s * a) >> 8;
  const u16x8 d_larger = (u16x8)(d > s);
  const u16x8 larger = (d & d_larger) | (s & ~d_larger);
  const u16x8 alpha_lanes = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
  return (mixed & ~alpha_lanes) | (larger & alpha_lanes);
}

// Four pixels of any alpha.
inline void blend4(uint8_t* screen, const uint8_t* picture) {
  u8x16 s, d;
  std::memcpy(&s, picture, 16);
  std::memcpy(&d, screen, 16);
  const u16x8 slo = __builtin_convertvector(__builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7), u16x8);
  const u16x8 shi = __builtin_convertvector(__builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15), u16x8);
  const u16x8 dlo = __builtin_convertvector(__builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7), u16x8);
  const u16x8 dhi = __builtin_convertvector(__builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15), u16x8);
  const u8x8 lo = __builtin_convertvector(blend_lanes(dlo, slo), u8x8);
  const u8x8 hi = __builtin_convertvector(blend_lanes(dhi, shi), u8x8);
  const u8x16 out = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  std::memcpy(screen, &out, 16);
}

// Opaque pixels, four at a time: (d + 255 s) >> 8 is s, less one where the
// screen is below it; the alpha becomes 255.
inline void opaque_run(uint8_t* __restrict screen, const uint8_t* __restrict picture, int quads) {
  const u8x16 alpha_bytes = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
#pragma GCC unroll 4
  for (int q = 0; q < quads; ++q) {
    u8x16 s, d;
    std::memcpy(&s, picture + size_t(q) * 16, 16);
    std::memcpy(&d, screen + size_t(q) * 16, 16);
    const u8x16 out = (s + (u8x16)(d < s)) | alpha_bytes;
    std::memcpy(screen + size_t(q) * 16, &out, 16);
  }
}

// Whether every pixel of the quads is opaque, and whether any is not clear.
inline bool all_opaque(const uint8_t* picture, int quads) {
  u32x4 acc = ~u32x4{};
#pragma GCC unroll 4
  for (int q = 0; q < quads; ++q) {
    u32x4 v;
    std::memcpy(&v, picture + size_t(q) * 16, 16);
    acc &= v;
  }
  return ((acc[0] & acc[1] & acc[2] & acc[3]) >> 24) == 255;
}

inline bool any_visible(const uint8_t* picture, int quads) {
  u32x4 acc = {};
  for (int q = 0; q < quads; ++q) {
    u32x4 v;
    std::memcpy(&v, picture + size_t(q) * 16, 16);
    acc |= v;
  }
  return ((acc[0] | acc[1] | acc[2] | acc[3]) >> 24) != 0;
}

}  // namespace

void blend_row_8888(uint8_t* screen, const uint8_t* picture, int pixels) {
  // Runs of 64 pixels are looked at first: all opaque (photos) or all
  // clear take their short ways.
  constexpr int kRun = 16;  // four-pixel groups
  const int quads = pixels / 4;
  for (int q0 = 0; q0 < quads; q0 += kRun) {
    const int n = quads - q0 < kRun ? quads - q0 : kRun;
    uint8_t* d = screen + size_t(q0) * 16;
    const uint8_t* s = picture + size_t(q0) * 16;
    if (all_opaque(s, n)) {
      opaque_run(d, s, n);
    } else if (any_visible(s, n)) {
      for (int q = 0; q < n; ++q) blend4(d + size_t(q) * 16, s + size_t(q) * 16);
    }
  }
  for (int i = quads * 4; i < pixels; ++i) blend_pixel(screen + size_t(i) * 4, picture + size_t(i) * 4);
}

void blend_row_565(uint8_t* screen, const uint8_t* picture, int pixels) {
  for (int i = 0; i < pixels; ++i) {
    uint32_t s;
    uint16_t d16;
    std::memcpy(&s, picture + size_t(i) * 4, 4);
    std::memcpy(&d16, screen + size_t(i) * 2, 2);
    // A widened pixel narrows back to itself, so alpha 0 changes nothing.
    const uint32_t d = argb_of_565(d16);
    const uint32_t a = s >> 24, ia = 256 - a;
    const uint32_t rb = (((d & 0xFF00FFu) * ia + (s & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
    const uint32_t g = (((d & 0xFF00u) * ia + (s & 0xFF00u) * a) >> 8) & 0xFF00u;
    const uint16_t out = uint16_t(pixel_of(rb | g, 2));
    std::memcpy(screen + size_t(i) * 2, &out, 2);
  }
}

namespace {

// The picture on the surface: which of its pixels may be used.
struct Placement {
  const surface& s;
  const uint8_t* pic;
  int x, y, w, h;
  int c0, r0, c1, r1;  // picture columns c0 <= c < c1, rows r0 <= r < r1 on the surface

  Placement(const surface& sf, const uint8_t* p, int px, int py, int pw, int ph)
      : s(sf), pic(p), x(px), y(py), w(pw), h(ph) {
    const rect v = sf.visible(px, py, pw, ph);
    c0 = int((long long)v.x0 - px);
    r0 = int((long long)v.y0 - py);
    c1 = int((long long)v.x1 - px);
    r1 = int((long long)v.y1 - py);
    if (v.empty()) c0 = r0 = c1 = r1 = 0;
  }

  // Blends the picture's pixels of columns [a, b) of row r.
  void span(int r, int a, int b) const {
    if (r < r0 || r >= r1) return;
    a = std::max(a, c0);
    b = std::min(b, c1);
    if (a >= b) return;
    blend_row_8888(s.at(x + a, y + r), pic + (size_t(r) * size_t(w) + size_t(a)) * 4, b - a);
  }
  // Columns [a, b) of rows [ra, rb).
  void block(int a, int ra, int b, int rb) const {
    ra = std::max(ra, r0);
    rb = std::min(rb, r1);
    for (int r = ra; r < rb; ++r) span(r, a, b);
  }
};

// Runs `count` steps: the steps up to a pause (or, without pauses, all of
// them) are drawn at once under the lock by draw(first, end); then the stop
// test when one of them asks for it; then the pause.
template <class PauseAfter, class TestAfter, class Draw>
bool run_steps(int count, const compose_hooks& hk, PauseAfter pause_after, TestAfter test_after, Draw draw) {
  // Without pauses but with a stop test, runs stay short enough for the
  // test to answer within a fraction of a millisecond.
  const int cap = hk.pause == nullptr && hk.stop != nullptr ? 64 : INT_MAX;
  int first = 0;
  bool test = false;
  for (int i = 0; i < count; ++i) {
    test = test || test_after(i);
    const bool pause = hk.pause != nullptr && pause_after(i);
    if (!pause && i + 1 < count && i + 1 - first < cap) continue;
    if (hk.lock != nullptr) hk.lock(hk.ctx);
    draw(first, i + 1);
    if (hk.unlock != nullptr) hk.unlock(hk.ctx);
    first = i + 1;
    if (test && hk.stop != nullptr && hk.stop(hk.ctx)) return false;
    test = false;
    if (pause) hk.pause(hk.ctx);
  }
  return true;
}

// Blends the picture's parts named by the rectangles (picture columns
// c0 <= c < c1, rows r0 <= r < r1), row after row: a pixel named twice is
// blended twice, and the order is the memory's.
void sweep(const Placement& p, std::vector<rect>& parts) {
  if (parts.empty()) return;
  std::sort(parts.begin(), parts.end(), [](const rect& a, const rect& b) { return a.y0 < b.y0; });
  std::vector<const rect*> active;
  size_t next = 0;
  int r = parts.front().y0;
  while (next < parts.size() || !active.empty()) {
    if (active.empty() && next < parts.size() && parts[next].y0 > r) r = parts[next].y0;
    bool added = false;
    while (next < parts.size() && parts[next].y0 <= r) {
      active.push_back(&parts[next++]);
      added = true;
    }
    // Left to right along the row.
    if (added) std::sort(active.begin(), active.end(), [](const rect* a, const rect* b) { return a->x0 < b->x0; });
    for (const rect* q : active) p.span(r, q->x0, q->x1);
    ++r;
    active.erase(std::remove_if(active.begin(), active.end(), [r](const rect* q) { return q->y1 <= r; }),
                 active.end());
  }
}

// Inward clockwise spiral of strips T thick.
bool spiral(const Placement& p, int N, const compose_hooks& hk) {
  const int w = p.w, h = p.h;
  const int T = std::max(1, std::max(w, h) / 8);
  struct Strip {
    int side, a, b, len;  // a = rT, b = (r + 1)T
    long long first;      // the strip's first step among all steps
  };
  // The strips up to the one before which every pixel has been counted (or
  // a ring with none left).
  std::vector<Strip> strips;
  long long counted = 0, steps = 0;
  for (long long r = 0; counted < (long long)w * h; ++r) {
    bool any = false;
    for (int side = 0; side < 4 && counted < (long long)w * h; ++side) {
      const long long a = r * T, b = (r + 1) * T;
      const long long len = side == 0 ? w - 2 * a : side == 1 ? h - b - a : side == 2 ? w - b - a : h - 2 * b;
      if (len <= 0) continue;
      any = true;
      strips.push_back(Strip{side, int(a), int(b), int(len), steps});
      steps += len;
      counted += len * T;
    }
    if (!any) break;
  }
  if (steps > INT_MAX) return true;
  auto strip_of = [&](long long g) {
    return std::upper_bound(strips.begin(), strips.end(), g, [](long long v, const Strip& s) { return v < s.first; }) -
           1;
  };
  // Step k of a strip draws its index k (top, right) or len - 1 - k (bottom,
  // left); a pause follows an index that is a multiple of 3N, the stop test
  // the strip's last step.
  auto pause_after = [&](int g) {
    const Strip& s = *strip_of(g);
    const int k = int(g - s.first), index = s.side < 2 ? k : s.len - 1 - k;
    return index % (3 * N) == 0;
  };
  auto test_after = [&](int g) {
    const Strip& s = *strip_of(g);
    return g - s.first == s.len - 1;
  };
  std::vector<rect> parts;
  auto draw = [&](int g0, int g1) {
    parts.clear();
    for (auto it = strip_of(g0); it != strips.end() && it->first < g1; ++it) {
      const Strip& s = *it;
      const int k0 = int(std::max<long long>(g0, s.first) - s.first);
      const int k1 = int(std::min<long long>(g1, s.first + s.len) - s.first);
      // Indices [i0, i1) of the strip.
      const int i0 = s.side < 2 ? k0 : s.len - k1, i1 = s.side < 2 ? k1 : s.len - k0;
      switch (s.side) {
        case 0: parts.push_back(rect{s.a + i0, s.a, s.a + i1, s.b}); break;      // columns of rows rT ..
        case 1: parts.push_back(rect{w - s.b, s.b + i0, w - s.a, s.b + i1}); break;  // rows of columns w-(r+1)T ..
        case 2: parts.push_back(rect{s.a + i0, h - s.b, s.a + i1, h - s.a}); break;  // columns of rows h-(r+1)T ..
        default: parts.push_back(rect{s.a, s.b + i0, s.b, s.b + i1}); break;       // rows of columns rT ..
      }
    }
    sweep(p, parts);
  };
  return run_steps(int(steps), hk, pause_after, test_after, draw);
}

}  // namespace

bool draw_transition(const surface& screen, const uint8_t* picture, int x, int y, int w, int h, int transition,
                     const compose_hooks& hk) {
  const Placement p(screen, picture, x, y, w, h);
  if (p.c0 >= p.c1 || p.r0 >= p.r1 || w <= 0 || h <= 0) return true;
  const int H = screen.height();
  const int N = std::max(1, H / h);
  // Rows of the picture down to the screen's bottom edge, and columns to its
  // right edge (the left and top edges clip, but still count steps).
  const int vh = int(std::min<long long>(h, (long long)H - y));
  const int vw = int(std::min<long long>(w, (long long)screen.width() - x));
  auto every_N = [N](int index) { return index % N == 0; };
  auto always = [](int) { return true; };
  switch (transition) {
    case 0:
      if (hk.lock != nullptr) hk.lock(hk.ctx);
      p.block(0, 0, w, h);
      if (hk.unlock != nullptr) hk.unlock(hk.ctx);
      return true;
    case 1:  // top down
      return run_steps(vh, hk, every_N, always, [&](int a, int b) { p.block(0, a, vw, b); });
    case 2:  // bottom up: step i is row vh - 1 - i
      return run_steps(
          vh, hk, [&](int i) { return every_N(vh - 1 - i); }, always,
          [&](int a, int b) { p.block(0, vh - b, vw, vh - a); });
    case 3:  // left to right
      return run_steps(w, hk, every_N, always, [&](int a, int b) { p.block(a, 0, b, h); });
    case 4:  // right to left: step i is column w - 1 - i
      return run_steps(
          w, hk, [&](int i) { return every_N(w - 1 - i); }, always,
          [&](int a, int b) { p.block(w - b, 0, w - a, h); });
    case 5: {  // diagonals d = row + column
      const long long steps = (long long)w + h - 1;
      if (steps > INT_MAX) return true;
      return run_steps(int(steps), hk, every_N, always, [&](int a, int b) {
        for (int r = p.r0; r < p.r1; ++r) p.span(r, int(std::max<long long>(INT_MIN, (long long)a - r)), b - r);
      });
    }
    case 6:  // shutters: rows s and h - 1 - s, s = 0 .. h / 2
      return run_steps(h / 2 + 1, hk, every_N, always, [&](int a, int b) {
        p.block(0, a, vw, b);
        p.block(0, h - b, vw, h - a);
      });
    case 7: {  // blinds: row k of every band of b rows
      const int band = (vh + 6) / 7;
      return run_steps(
          band, hk, [](int k) { return k % 2 == 0; }, always,
          [&](int a, int b) {
            for (long long start = 0; start < vh; start += band)
              p.block(0, int(start + a), vw, int(std::min<long long>(start + b, h)));
          });
    }
    case 8: return spiral(p, N, hk);
    default: return true;
  }
}

int draw_buffer(const surface& screen, int color_mode, const uint8_t* buffer, int x, int y, int w, int h,
                int transition, bool saved_copy, const compose_hooks& hooks, bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  if (buffer == nullptr) return -1;
  const rect v = screen.visible(x, y, w, h);
  if (v.empty()) return -1;
  if (color_mode == COLOR_MODE_RGB565) {
    if (screen.bpp != 2) return -1;
    if (hooks.lock != nullptr) hooks.lock(hooks.ctx);
    if (saved_copy) {
      screen.blit_from(buffer, x, y, w, h, size_t(w) * 2);
    } else {
      const size_t row = size_t(w) * 4;
      for (int sy = v.y0; sy < v.y1; ++sy)
        blend_row_565(screen.at(v.x0, sy),
                      buffer + size_t((long long)sy - y) * row + size_t((long long)v.x0 - x) * 4, v.w());
    }
    if (hooks.unlock != nullptr) hooks.unlock(hooks.ctx);
    return 0;
  }
  if (color_mode != COLOR_MODE_ARGB8888 || screen.bpp != 4) return -1;
  if (transition < 0 || transition > 8) return 0;
  const bool done = draw_transition(screen, buffer, x, y, w, h, transition, hooks);
  if (stopped != nullptr) *stopped = !done;
  return 0;
}

void blend_color(const surface& screen, const rect& r, uint32_t color) {
  const rect v = screen.drawable() ? r.intersect(screen.clip) : rect{};
  if (v.empty() || (color >> 24) == 0 || screen.bpp != 4) return;
  // One row of the colour, blended onto every row.
  uint32_t line[256];
  std::fill(line, line + 256, color);
  for (int y = v.y0; y < v.y1; ++y) {
    for (int x = v.x0; x < v.x1; x += 256) {
      const int n = std::min(256, v.x1 - x);
      blend_row_8888(screen.at(x, y), reinterpret_cast<const uint8_t*>(line), n);
    }
  }
}

void blend_screen_picture(const surface& screen, const uint8_t* picture, size_t pixels, const rect& r, bool outside) {
  if (!screen.drawable() || picture == nullptr || (screen.bpp != 4 && screen.bpp != 2)) return;
  const int W = screen.width(), H = screen.height();
  auto span = [&](int row, int a, int b, int avail) {
    a = std::max(a, 0);
    b = std::min(b, avail);
    if (a >= b) return;
    const uint8_t* src = picture + (size_t(row) * size_t(W) + size_t(a)) * 4;
    if (screen.bpp == 4) blend_row_8888(screen.at(a, row), src, b - a);
    else blend_row_565(screen.at(a, row), src, b - a);
  };
  for (int row = 0; row < H; ++row) {
    const size_t before = size_t(row) * size_t(W);
    if (before >= pixels) break;
    const int avail = int(std::min<size_t>(size_t(W), pixels - before));
    const bool in_rows = row >= r.y0 && row < r.y1 && !r.empty();
    if (!outside) {
      if (in_rows) span(row, r.x0, r.x1, avail);
    } else if (!in_rows) {
      span(row, 0, avail, avail);
    } else {
      span(row, 0, r.x0, avail);
      span(row, r.x1, avail, avail);
    }
  }
}

void fill_alpha_plane(uint8_t* plane, int W, int H, int x, int y, int w, int h, int value) {
  if (plane == nullptr || W < 2 || H <= 0) return;
  surface::buffer(plane, W / 2, H, 1).fill(rect::at(x / 2, y, w / 2, h), uint32_t(value) & 0xFFu);
}

}  // namespace pk
