// The transitions against a model of their table: the screen after every
// pause and at the end equals the model's steps applied pixel by pixel in
// the table's order, for odd sizes, pictures reaching past every edge of
// the screen and pictures taller and shorter than it; a stop ends the
// drawing after the steps before it.
#include "compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pixels the drawing puts down together. The order in px matters, since a pixel listed twice is
// blended twice. The two flags say what follows the step: pause calls the pause hook, test marks a
// place where the stop hook is asked.
struct Step {
  std::vector<std::pair<int, int>> px;  // (row, column) of the picture, in drawing order
  bool pause = false;
  bool test = false;
};

// The table, step by step.
std::vector<Step> model(int t, int w, int h, int W, int H, int x, int y) {
  // Spacing of the pauses: a picture of 11 rows on a screen of 40 gives 40 / 11 = 3, so every
  // third step pauses. The lower bound of 1 keeps the % N below defined when the picture is taller
  // than the screen.
  const int N = std::max(1, H / h);
  // Only the bottom and right edges shorten these. At 5,4 on 12 x 9 a 13 x 7 picture gives vh = 5
  // and vw = 7, but a negative x or y cuts nothing: the rows above the screen keep their steps and
  // pauses, and apply() drops their pixels.
  const int vh = std::min(h, H - y), vw = std::min(w, W - x);
  std::vector<Step> steps;
  auto row_step = [&](int r, bool pause) {
    Step s;
    for (int c = 0; c < vw; ++c) s.px.push_back({r, c});
    s.pause = pause;
    s.test = true;
    steps.push_back(s);
  };
  switch (t) {
    case 0: {
      Step s;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) s.px.push_back({r, c});
      steps.push_back(s);
      break;
    }
    case 1:
      for (int r = 0; r < vh; ++r) row_step(r, r % N == 0);
      break;
    case 2:
      // The pause goes by the row's number, not by the steps taken: with N = 3 and 11 rows the
      // drawing starts at row 10 and first pauses after row 9.
      for (int r = vh - 1; r >= 0; --r) row_step(r, r % N == 0);
      break;
    case 3:
    case 4:
      // Runs over the full w, not vw, so columns past the right edge still take a step, and their
      // pauses still count although nothing changes on the screen.
      for (int i = 0; i < w; ++i) {
        const int c = t == 3 ? i : w - 1 - i;
        Step s;
        for (int k = 0; k < h; ++k) s.px.push_back({t == 3 ? k : h - 1 - k, c});
        s.pause = c % N == 0;
        s.test = true;
        steps.push_back(s);
      }
      break;
    case 5:
      // All pixels of a step share row + column = d. The last diagonal holds only the bottom right
      // corner, (h - 1) + (w - 1), hence the inclusive bound.
      for (int d = 0; d <= w + h - 2; ++d) {
        Step s;
        for (int c = 0; c < w; ++c)
          if (d - c >= 0 && d - c < h) s.px.push_back({d - c, c});
        s.pause = d % N == 0;
        s.test = true;
        steps.push_back(s);
      }
      break;
    case 6:
      // Rows close in from top and bottom, and the inclusive bound makes the middle overlap. With
      // h = 5 the step s0 = 2 blends row 2 twice; with h = 6 the step s0 = 3 blends rows 3 and 2
      // again after s0 = 2 did.
      for (int s0 = 0; s0 <= h / 2; ++s0) {
        Step s;
        for (int c = 0; c < vw; ++c) {
          s.px.push_back({s0, c});
          s.px.push_back({h - 1 - s0, c});
        }
        s.pause = s0 % N == 0;
        s.test = true;
        steps.push_back(s);
      }
      break;
    case 7: {
      // Band height, a seventh of the visible rows rounded up, so that there are at most seven
      // bands: 20 rows give 26 / 7 = 3. The last band may be short, which is why each row is
      // tested against h below.
      const int b = (vh + 6) / 7;
      for (int k = 0; k < b; ++k) {
        Step s;
        for (int start = 0; start < vh; start += b)
          if (start + k < h)
            for (int c = 0; c < vw; ++c) s.px.push_back({start + k, c});
        s.pause = k % 2 == 0;
        s.test = true;
        steps.push_back(s);
      }
      break;
    }
    case 8: {
      // Thickness of the spiral's arm. It can exceed the picture: 33 x 3 gives T = 4, so the first
      // side names a row 3 that does not exist and apply() skips it.
      const int T = std::max(1, std::max(w, h) / 8);
      long long count = 0;
      for (int r = 0;; ++r) {
        bool any = false;
        for (int side = 0; side < 4; ++side) {
          // Tested before each side, on the nominal area len * T rather than on real pixels. For
          // 33 x 3 the top side alone counts 33 * 4 = 132, past 99, and the spiral ends there.
          if (count >= (long long)w * h) return steps;
          const int len = side == 0 ? w - 2 * r * T
                          : side == 1 ? h - (2 * r + 1) * T
                          : side == 2 ? w - (2 * r + 1) * T
                                      : h - 2 * (r + 1) * T;
          if (len <= 0) continue;
          any = true;
          for (int k = 0; k < len; ++k) {
            // The top and right sides run forwards, the bottom and left ones backwards, which
            // makes the path clockwise. The pause test uses idx as well, so a backward side ends
            // on a pause at idx 0.
            const int idx = side < 2 ? k : len - 1 - k;
            Step s;
            for (int a = 0; a < T; ++a) {
              switch (side) {
                case 0: s.px.push_back({r * T + a, r * T + idx}); break;
                case 1: s.px.push_back({(r + 1) * T + idx, w - (r + 1) * T + a}); break;
                case 2: s.px.push_back({h - (r + 1) * T + a, r * T + idx}); break;
                default: s.px.push_back({(r + 1) * T + idx, r * T + a}); break;
              }
            }
            s.pause = idx % (3 * N) == 0;
            s.test = k == len - 1;
            steps.push_back(s);
          }
          count += (long long)len * T;
        }
        // A ring without any side of positive length ends the spiral even if the count has not
        // reached the area; the outer loop has no bound of its own.
        if (!any) return steps;
      }
    }
  }
  return steps;
}

// The blend rule, channel by channel.
void blend(uint8_t* d, const uint8_t* s) {
  // The weights are 256 - a and a, so full alpha is not a plain copy: 255 over 0 gives 255 * 255
  // >> 8 = 254. A second blend also shows: 200 at alpha 128 over 0 gives 100, then 150.
  const int a = s[3];
  if (a == 0) return;
  for (int c = 0; c < 3; ++c) d[c] = uint8_t((d[c] * (256 - a) + s[c] * a) >> 8);
  d[3] = std::max(d[3], s[3]);
}

struct Scene {
  int W, H, x, y, w, h;
};

// The same seed gives the same bytes, and the stop test relies on that to rebuild a starting
// screen.
std::vector<uint8_t> noise(size_t n, uint32_t seed, bool with_clear) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t(seed >> 16);
    // Some fully transparent pixels among the others.
    if (with_clear && i % 4 == 3 && (seed >> 28) == 0) v[i] = 0;
  }
  return v;
}

// Runs the real drawing on screen and the model on expect, in step with each other through the
// pause hook. It keeps a reference to the scene, which has to outlive it.
struct Drawing {
  const Scene& sc;
  std::vector<uint8_t> screen, expect, pic;
  std::vector<Step> steps;
  size_t next = 0;  // the model's next step
  // A stop_after of -1 lets the drawing finish; tests counts the stop calls only when a stop is
  // wanted.
  int pauses = 0, stop_after = -1, tests = 0;
  std::string what;

  Drawing(const Scene& s, int t, uint32_t seed) : sc(s) {
    screen = noise(size_t(s.W) * size_t(s.H) * 4, seed, false);
    expect = screen;
    pic = noise(size_t(s.w) * size_t(s.h) * 4, seed + 7, true);
    steps = model(t, s.w, s.h, s.W, s.H, s.x, s.y);
    what = "transition " + std::to_string(t) + " picture " + std::to_string(s.w) + "x" + std::to_string(s.h) +
           " at " + std::to_string(s.x) + "," + std::to_string(s.y) + " on " + std::to_string(s.W) + "x" +
           std::to_string(s.H);
  }
  void apply(const Step& st) {
    for (auto [r, c] : st.px) {
      const long long sx = (long long)sc.x + c, sy = (long long)sc.y + r;
      // The model may name pixels outside the picture as well as outside the screen, so both are
      // checked before either buffer is indexed.
      if (r < 0 || r >= sc.h || c < 0 || c >= sc.w || sx < 0 || sy < 0 || sx >= sc.W || sy >= sc.H) continue;
      blend(&expect[(size_t(sy) * size_t(sc.W) + size_t(sx)) * 4], &pic[(size_t(r) * size_t(sc.w) + size_t(c)) * 4]);
    }
  }
  // The model up to and including its next step with a pause (or to the end).
  void advance_to_pause() {
    while (next < steps.size()) {
      apply(steps[next]);
      if (steps[next++].pause) return;
    }
  }
  // Counts every differing pixel but describes only the first, so a wrong step does not flood the
  // log.
  void check(const std::string& when) {
    size_t bad = 0;
    for (size_t i = 0; i < screen.size(); i += 4)
      if (std::memcmp(&screen[i], &expect[i], 4) != 0 && bad++ == 0)
        ADD_FAILURE() << what << " " << when << ": first difference at pixel " << (i / 4) % size_t(sc.W) << ","
                      << (i / 4) / size_t(sc.W);
    EXPECT_EQ(bad, 0u) << what << " " << when;
  }
  bool draw() {
    pk::compose_hooks hk;
    hk.ctx = this;
    hk.pause = [](void* c) {
      auto* r = static_cast<Drawing*>(c);
      r->advance_to_pause();
      r->check("at pause " + std::to_string(r->pauses++));
    };
    // With stop_after 0 the first question is answered with a stop; with 2 two pass and the third
    // stops.
    hk.stop = [](void* c) {
      auto* r = static_cast<Drawing*>(c);
      return r->stop_after >= 0 && r->tests++ >= r->stop_after;
    };
    const pk::surface s = pk::surface::make(screen.data(), sc.W, sc.H, size_t(sc.W) * 4, 4);
    return pk::draw_transition(s, pic.data(), sc.x, sc.y, sc.w, sc.h, t_, hk);
  }
  // Has to be set to the t given to the constructor before draw(), or the model and the drawing
  // follow different transitions.
  int t_ = 0;
};

const Scene kScenes[] = {
    {7, 5, 0, 0, 7, 5},      // the whole screen: a pause after every step
    {3, 2, 0, 0, 3, 2},      //
    {20, 13, 3, 2, 9, 6},    // two pictures' height fit: every second step
    {31, 40, 1, 2, 9, 11},   // N = 3
    {10, 8, -3, -2, 11, 9},  // past the left and top edges
    {12, 9, 5, 4, 13, 7},    // past the right and bottom edges
    {17, 20, 0, 0, 17, 20},  //
    {5, 5, 2, 2, 1, 1},      // one pixel
    {40, 30, 4, 3, 33, 3},   // wide and flat (seven blinds of one row)
    {16, 16, 0, 0, 2, 16},   // narrow and tall
};

TEST(PanelTransitions, EveryPauseShowsTheTableStepsSoFar) {
  for (const Scene& sc : kScenes) {
    for (int t = 0; t <= 8; ++t) {
      Drawing run(sc, t, uint32_t(t * 31 + sc.w));
      run.t_ = t;
      EXPECT_TRUE(run.draw()) << run.what;
      while (run.next < run.steps.size()) run.advance_to_pause();
      // Steps after the last pause have not been compared yet, so the model is run out first.
      run.check("at the end");
      int model_pauses = 0;
      for (const Step& s : run.steps) model_pauses += s.pause;
      // Once the model has run out, a further pause changes nothing in expect, so surplus pauses
      // are only caught by counting them.
      EXPECT_EQ(run.pauses, model_pauses) << run.what;
    }
  }
}

TEST(PanelTransitions, AStopEndsTheDrawingWhereTheTableTests) {
  for (const Scene& sc : {kScenes[0], kScenes[2], kScenes[5]}) {
    // Starts at 1 because the single step of transition 0 has no test to stop at.
    for (int t = 1; t <= 8; ++t) {
      for (int stop_after : {0, 2}) {
        Drawing run(sc, t, uint32_t(t + 99));
        run.t_ = t;
        run.stop_after = stop_after;
        const bool done = run.draw();
        // Stopped at a test: the model's steps up to that test are on the
        // screen, nothing after them.
        size_t tests_seen = 0, upto = 0;
        std::vector<Step>& st = run.steps;
        // The drawing tests once for each run of steps up to a pause.
        for (size_t i = 0; i < st.size(); ++i) {
          // Steps i to j form one run, ending at a pause or at the last step. A run counts as one
          // test however many of its steps have the flag, and upto ends just behind it.
          bool end_of_run = st[i].pause || i + 1 == st.size();
          bool run_tests = false;
          size_t j = i;
          while (!end_of_run) end_of_run = st[++j].pause || j + 1 == st.size();
          for (size_t k = i; k <= j; ++k) run_tests = run_tests || st[k].test;
          i = j;
          upto = j + 1;
          if (run_tests && tests_seen++ == size_t(stop_after)) break;
        }
        if (tests_seen <= size_t(stop_after)) {
          EXPECT_TRUE(done) << run.what;
          continue;
        }
        EXPECT_FALSE(done) << run.what << " stopped after test " << stop_after;
        // The pause hook has already moved expect forward, so it starts again from the
        // constructor's seed, t + 99, and takes exactly the first upto steps.
        std::vector<uint8_t> start = noise(run.screen.size(), uint32_t(t + 99), false);
        run.expect = start;
        for (size_t i = 0; i < upto; ++i) run.apply(st[i]);
        run.check("after the stop");
      }
    }
  }
}

TEST(PanelTransitions, AClearPictureChangesNothing) {
  for (const Scene& sc : kScenes) {
    for (int t = 0; t <= 8; ++t) {
      std::vector<uint8_t> screen = noise(size_t(sc.W) * size_t(sc.H) * 4, 5, false), before = screen;
      std::vector<uint8_t> pic = noise(size_t(sc.w) * size_t(sc.h) * 4, 6, false);
      // The colours stay random and only alpha becomes 0, so a drawing that copied colours anyway
      // would show.
      for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 0;
      const pk::surface s = pk::surface::make(screen.data(), sc.W, sc.H, size_t(sc.W) * 4, 4);
      pk::draw_transition(s, pic.data(), sc.x, sc.y, sc.w, sc.h, t, pk::compose_hooks{});
      EXPECT_EQ(screen, before) << "transition " << t;
    }
  }
}

TEST(PanelTransitions, TheTablesEdgeCases) {
  // Diagonals of a 3 x 2 picture; shutters of 5 rows; blinds of 20 rows in
  // bands of 3; the spiral of 7 x 5 counting 35 pixels.
  auto rows_of = [](const Step& s) {
    std::vector<int> r;
    for (auto [row, c] : s.px)
      if (c == 0 || s.px.size() == 1) r.push_back(row);
    return r;
  };
  const std::vector<Step> diag = model(5, 3, 2, 3, 2, 0, 0);
  ASSERT_EQ(diag.size(), 4u);
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(diag[0].px, (P{{0, 0}}));
  EXPECT_EQ(diag[1].px, (P{{1, 0}, {0, 1}}));
  EXPECT_EQ(diag[2].px, (P{{1, 1}, {0, 2}}));
  EXPECT_EQ(diag[3].px, (P{{1, 2}}));
  const std::vector<Step> shutters = model(6, 1, 5, 1, 5, 0, 0);
  ASSERT_EQ(shutters.size(), 3u);
  EXPECT_EQ(shutters[2].px, (P{{2, 0}, {2, 0}}));
  const std::vector<Step> blinds = model(7, 1, 20, 1, 20, 0, 0);
  // The last band starts at row 18 and has only rows 18 and 19, so the third step gets six rows
  // where the first gets seven.
  ASSERT_EQ(blinds.size(), 3u);
  EXPECT_EQ(rows_of(blinds[0]), (std::vector<int>{0, 3, 6, 9, 12, 15, 18}));
  EXPECT_EQ(rows_of(blinds[2]), (std::vector<int>{2, 5, 8, 11, 14, 17}));
  size_t spiral = 0;
  for (const Step& s : model(8, 7, 5, 7, 5, 0, 0)) spiral += s.px.size();
  EXPECT_EQ(spiral, 35u);
}

}  // namespace
