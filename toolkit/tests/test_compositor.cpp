// The compositor through panelkit's calls: a transition that another thread
// stops, the numbers 255 and 256, saved copies and pictures on RGB565,
// colour boxes and backgrounds clipped to the screen, and whole scenes
// against reference pictures at 1280 x 720 in both pixel formats.
#include "tk_support.h"

#include "surface.h"

#include "boxclock.h"
#include "namedvalues.h"

#include <png.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using tk::Screen;

// A smooth picture: rings of colour over a gradient, with an alpha channel
// rising from `alpha_left` to `alpha_right` across, or none (both 255: the
// reader gives it the options' alpha).
std::string write_picture(const std::string& path, int w, int h, int alpha_left = 255, int alpha_right = 255,
                          int tint = 0) {
  const bool alpha = alpha_left != 255 || alpha_right != 255;
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  std::vector<png_byte> row(size_t(w) * size_t(channels));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      const int ring = int(std::sqrt(dx * dx + dy * dy) / 24) % 3;
      png_byte* p = &row[size_t(x) * size_t(channels)];
      p[0] = png_byte((x * 255 / std::max(1, w - 1) + tint) & 0xFF);
      p[1] = png_byte(ring == 0 ? 200 : ring == 1 ? 90 : 30);
      p[2] = png_byte((y * 255 / std::max(1, h - 1) + 2 * tint) & 0xFF);
      if (alpha) p[3] = png_byte(alpha_left + (alpha_right - alpha_left) * x / std::max(1, w - 1));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

uint32_t blend_rule(uint32_t d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 0) return d;
  uint32_t out = std::max(d >> 24, a) << 24;
  for (int sh : {0, 8, 16}) out |= (((d >> sh & 0xFF) * (256 - a) + (s >> sh & 0xFF) * a) >> 8) << sh;
  return out;
}

class PanelCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    nv::set("STATUS", "playing");
    nv::set("ShowMSG", "NO");
    nv::set("PHOTO_PLAYING", "YES");
  }
  void TearDown() override { boxclock::use_system(); }
};

TEST_F(PanelCompositor, AnotherThreadStopsATransitionAfterTheStepInHand) {
  for (const char* which : {"ShowMSG", "STATUS"}) {
    Screen screen{fbdev::Geometry::argb8888(320, 240)};
    const std::string path = write_picture(screen.dir() + "/p.png", 320, 240);
    uint8_t* pic = sp_load_image(path.c_str(), 320, 240);
    ASSERT_NE(pic, nullptr);
    nv::set("STATUS", "playing");
    nv::set("ShowMSG", "NO");
    nv::set("PHOTO_PLAYING", "YES");
    // Top down, a pause after every row (the picture is the screen's height).
    std::atomic<bool> done{false};
    std::thread drawing([&] {
      sp_draw_image_buff(pic, 0, 0, 320, 240, 1);
      done = true;
    });
    auto rows_drawn = [] {
      int r = 0;
      while (r < 240 && (Screen::drawn(5, r) >> 24) == 255) ++r;
      return r;
    };
    // Hold the screen (the drawing waits for it) when some rows are there.
    int seen = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        sp_screen_guard hold;
        seen = rows_drawn();
        if (seen >= 8) {
          nv::set(which, std::string(which) == "STATUS" ? "gotoMenu" : "YES");
          break;
        }
      }
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the transition does not draw";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    drawing.join();
    EXPECT_TRUE(done);
    const int rows = rows_drawn();
    EXPECT_GE(rows, seen) << which;
    EXPECT_LE(rows, seen + 1) << which << ": the drawing ends after the step in hand";
    EXPECT_EQ(Screen::drawn(5, 239), 0u) << which;
    EXPECT_EQ(nv::get("PHOTO_PLAYING"), "NO") << which;
    std::free(pic);
  }
}

TEST_F(PanelCompositor, NumbersAboveNineAndTheHalfTransparentOne) {
  boxclock::set_manual(1.7e9);
  Screen screen{fbdev::Geometry::argb8888(64, 48)};
  const std::string path = write_picture(screen.dir() + "/p.png", 40, 30);
  uint8_t* pic = sp_load_image(path.c_str(), 40, 30);
  ASSERT_NE(pic, nullptr);
  auto src = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, pic + (size_t(y) * 40 + size_t(x)) * 4, 4);
    return v;
  };
  const uint32_t back = 0xFF336699u;
  struct {
    int transition;
    int alpha;  // the picture's alpha as drawn (0: nothing drawn)
  } cases[] = {{0, 255}, {1, 255}, {8, 255}, {9, 0}, {254, 0}, {255, 128}, {256, 255}, {263, 255}, {264, 0}, {-1, 0}};
  for (const auto& c : cases) {
    spDrawBox(0, 0, 63, 47, back);
    EXPECT_EQ(sp_draw_image(path.c_str(), 10, 10, 40, 30, c.transition), 0);
    for (auto [x, y] : {std::pair{0, 0}, {39, 29}, {17, 11}}) {
      const uint32_t s = (src(x, y) & 0xFFFFFF) | uint32_t(c.alpha) << 24;
      EXPECT_EQ(Screen::drawn(10 + x, 10 + y), c.alpha == 0 ? back : blend_rule(back, s))
          << "transition " << c.transition << " at " << x << "," << y;
    }
  }
  // sp_draw_image_buff: a transition past 8 draws nothing but is no error;
  // nothing on the screen, or no buffer, is.
  EXPECT_EQ(sp_draw_image_buff(pic, 0, 0, 40, 30, 9), 0);
  EXPECT_EQ(sp_draw_image_buff(pic, 64, 0, 40, 30, 0), -1);
  EXPECT_EQ(sp_draw_image_buff(pic, -40, 0, 40, 30, 0), -1);
  EXPECT_EQ(sp_draw_image_buff(nullptr, 0, 0, 40, 30, 0), -1);
  // A picture reaching past the right edge is drawn up to it, its rows read
  // 40 pixels apart.
  spDrawBox(0, 0, 63, 47, back);
  EXPECT_EQ(sp_draw_image_buff(pic, 50, 40, 40, 30, 5), 0);
  EXPECT_EQ(Screen::drawn(63, 47), blend_rule(back, src(13, 7)));
  EXPECT_EQ(Screen::drawn(49, 47), back);
  // Off the screen: sp_draw_image draws nothing at all.
  spDrawBox(0, 0, 63, 47, back);
  EXPECT_EQ(sp_draw_image(path.c_str(), -1, 0, 40, 30, 0), 0);
  EXPECT_EQ(sp_draw_image(path.c_str(), 0, 48, 40, 30, 0), 0);
  EXPECT_EQ(Screen::drawn(0, 0), back);
  std::free(pic);
}

TEST_F(PanelCompositor, RGB565KeepsSavedCopiesAndConvertsPictures) {
  Screen screen{fbdev::Geometry::rgb565(32, 24)};
  const std::string path = write_picture(screen.dir() + "/p.png", 8, 6, 255, 100);
  uint8_t* pic = sp_load_image(path.c_str(), 8, 6);
  ASSERT_NE(pic, nullptr);
  spDrawBox(0, 0, 31, 23, 0xFF204080u);
  const uint16_t before = uint16_t(Screen::drawn(3, 3));
  // A saved copy holds the screen's own 2-byte pixels and comes back as it was.
  uint8_t* saved = sp_pixels_alloc(8 * 6 * 2);
  for (int i = 0; i < 48; ++i) {
    const uint16_t v = uint16_t(0x1234 + i * 77);
    std::memcpy(saved + i * 2, &v, 2);
  }
  EXPECT_EQ(sp_draw_image_buff(saved, 2, 2, 8, 6, 3), 0);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(Screen::drawn(2 + i % 8, 2 + i / 8), uint32_t(uint16_t(0x1234 + i * 77)));
  sp_pixels_free(saved);
  // A picture is blended onto the widened pixel and stored converted.
  spDrawBox(0, 0, 31, 23, 0xFF204080u);
  EXPECT_EQ(sp_draw_image_buff(pic, 28, 20, 8, 6, 0), 0) << "clipped at the edges";
  for (auto [x, y] : {std::pair{0, 0}, {3, 3}, {7, 5}}) {
    if (28 + x >= 32 || 20 + y >= 24) continue;
    uint32_t s;
    std::memcpy(&s, pic + (size_t(y) * 8 + size_t(x)) * 4, 4);
    EXPECT_EQ(Screen::drawn(28 + x, 20 + y), sp_color_to_pixel(blend_rule(0xFF000000u | pk::argb_of_565(before), s)))
        << x << "," << y;
  }
  // Colour boxes and backgrounds change nothing on RGB565.
  spDrawBox(0, 0, 31, 23, 0xFF204080u);
  EXPECT_EQ(sp_update_BGcolor(0, 0, 32, 24, 0x80FFFFFFu), 0);
  EXPECT_EQ(sp_update_BGimage(path.c_str(), 0, 0, 8, 6, 0, 0, 8, 6), 0);
  EXPECT_EQ(Screen::drawn(1, 1), before);
  std::free(pic);
}

TEST_F(PanelCompositor, ColourBoxesAndBackgroundsStayOnTheScreen) {
  Screen screen{fbdev::Geometry::argb8888(40, 30)};
  const uint32_t back = 0xFF102030u;
  spDrawBox(0, 0, 39, 29, back);
  EXPECT_EQ(sp_update_BGcolor(-10, -10, 100, 100, 0x00FF0000u), 0);
  EXPECT_EQ(Screen::drawn(0, 0), back) << "alpha 0 changes nothing";
  EXPECT_EQ(sp_update_BGcolor(30, 25, 100, 100, 0x80FF0000u), 0);
  EXPECT_EQ(Screen::drawn(39, 29), blend_rule(back, 0x80FF0000u));
  EXPECT_EQ(Screen::drawn(29, 29), back);
  // A background picture loaded at the screen's size: inside the rectangle
  // (clipped to the screen) for update, outside it for draw.
  const std::string path = write_picture(screen.dir() + "/bg.png", 40, 30);
  uint8_t* pic = sp_load_image(path.c_str(), 40, 30);
  auto src = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, pic + (size_t(y) * 40 + size_t(x)) * 4, 4);
    return v;
  };
  spDrawBox(0, 0, 39, 29, back);
  EXPECT_EQ(sp_update_BGimage(path.c_str(), 0, 0, 40, 30, 35, -5, 50, 10), 0);
  EXPECT_EQ(Screen::drawn(39, 0), blend_rule(back, src(39, 0)));
  EXPECT_EQ(Screen::drawn(36, 4), blend_rule(back, src(36, 4)));
  EXPECT_EQ(Screen::drawn(34, 0), back);
  EXPECT_EQ(Screen::drawn(36, 5), back);
  spDrawBox(0, 0, 39, 29, back);
  EXPECT_EQ(sp_draw_BGimage(path.c_str(), 0, 0, 40, 30, 10, 10, 20, 10), 0);
  EXPECT_EQ(Screen::drawn(15, 15), back) << "the zone keeps what it shows";
  EXPECT_EQ(Screen::drawn(9, 15), blend_rule(back, src(9, 15)));
  EXPECT_EQ(Screen::drawn(15, 20), blend_rule(back, src(15, 20)));
  // A picture smaller than the screen is read only as far as it goes.
  uint8_t* small = sp_load_image(path.c_str(), 20, 10);
  ASSERT_NE(small, nullptr);
  uint32_t last;
  std::memcpy(&last, small + 199 * 4, 4);
  spDrawBox(0, 0, 39, 29, back);
  EXPECT_EQ(sp_update_BGimage(path.c_str(), 0, 0, 20, 10, 0, 0, 40, 30), 0);
  EXPECT_EQ(Screen::drawn(39, 4), blend_rule(back, last));
  EXPECT_EQ(Screen::drawn(0, 5), back) << "200 pixels make five rows of 40";
  std::free(small);
  std::free(pic);
  EXPECT_EQ(sp_update_BGimage(path.c_str(), 40, 0, 4, 4, 0, 0, 4, 4), 0);
  EXPECT_EQ(sp_update_BGimage("absent.png", 0, 0, 4, 4, 0, 0, 4, 4), 0);
}

TEST(PanelCompositorScreens, NoScreenNoDrawing) {
  // A framebuffer that cannot be described leaves a screen of no size.
  Screen screen{fbdev::Geometry::argb8888(40, 30), false};
  ::unlink(fbdev::sidecar_path(screen.fb_path()).c_str());
  sp_system_init();
  ASSERT_EQ(main_screen.width, 0);
  EXPECT_EQ(sp_update_BGcolor(0, 0, 4, 4, 0xFF000000u), -1);
  EXPECT_EQ(sp_draw_image_buff(reinterpret_cast<const uint8_t*>("abcd"), 0, 0, 1, 1, 0), -1);
}

// A slide-show screen: a background around a video window, two photo zones
// and a half-transparent caption box, drawn with the calls showdeck makes.
void draw_scene(const std::string& dir) {
  boxclock::set_manual(1.7e9);
  const std::string bg = write_picture(dir + "/bg.png", 1280, 720, 255, 255, 40);
  const std::string a = write_picture(dir + "/a.png", 400, 300, 255, 255, 90);
  const std::string b = write_picture(dir + "/b.png", 400, 300, 60, 255, 160);
  const std::string c = write_picture(dir + "/c.png", 320, 200, 255, 0, 10);
  sp_page_clean();
  sp_draw_BGimage(bg.c_str(), 0, 0, 1280, 720, 640, 0, 640, 360);
  sp_draw_image(a.c_str(), 40, 400, 400, 300, 2);
  sp_draw_image(b.c_str(), 480, 400, 400, 300, 8);
  sp_draw_image(c.c_str(), 900, 450, 320, 200, 255);
  sp_update_BGcolor(40, 40, 500, 120, 0x80202020u);
  sp_update_BGimage(bg.c_str(), 0, 0, 1280, 720, 60, 60, 200, 60);
  boxclock::use_system();
}

TEST(PanelCompositorScreens, ASlideShowScreenMatchesItsReference) {
  {
    Screen screen{fbdev::Geometry::argb8888(1280, 720)};
    draw_scene(screen.dir());
    tk::expect_matches_ref(screen.picture(), "compositor_argb8888.png");
  }
  {
    Screen screen{fbdev::Geometry::rgb565(1280, 720)};
    draw_scene(screen.dir());
    tk::expect_matches_ref(screen.picture(), "compositor_rgb565.png");
  }
}

}  // namespace
