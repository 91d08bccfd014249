// panelimage: start-up results through the framebuffer stand-in's fault
// switches, drawing without a stop test, the transition numbers it passes
// on unchanged, RGB565 pictures, and the clears.
#include "panelimage.h"

#include "fbdev.h"
#include "namedvalues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <png.h>

namespace {

int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

struct Root {
  std::string dir, fb;
  explicit Root(const fbdev::Geometry& g) {
    char tmpl[] = "/tmp/panelimage-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    fb = dir + "/fb0";
    if (fbdev::create_stand_in(fb, g, nullptr) != 0) throw std::runtime_error("stand-in");
    setenv("BOX_FB", fb.c_str(), 1);
  }
  ~Root() {
    // Closing also puts fb_handle back to -1, which the failing start-up cases expect to find.
    s_close_fb();
    unsetenv("BOX_FB");
    // FTW_DEPTH visits the contents before the directory, which must be empty to be removed;
    // FTW_PHYS does not follow symbolic links.
    nftw(dir.c_str(), rm_entry, 8, FTW_DEPTH | FTW_PHYS);
  }
  // An opaque RGB picture: red rising to the right, blue downwards.
  std::string picture(int w, int h) const {
    const std::string path = dir + "/pic.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The ramp reaches 255 in the last column: for a width of 40, x 20 gives 130 and x 39
        // gives 255. The max avoids dividing by zero when the picture is one pixel wide.
        row[size_t(x) * 3] = png_byte(x * 255 / std::max(1, w - 1));
        // A constant green keeps every pixel from being black, so a drawn pixel can be told from a
        // cleared one.
        row[size_t(x) * 3 + 1] = 40;
        row[size_t(x) * 3 + 2] = png_byte(y * 255 / std::max(1, h - 1));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
  }
};

// For 4-byte screens only, after a successful start-up. On a screen 40 wide, (39, 29) lies at byte
// (29 * 40 + 39) * 4 = 4796.
uint32_t px32(int x, int y) {
  uint32_t v;
  std::memcpy(&v, main_screen.fb_base + (size_t(y) * size_t(main_screen.width) + size_t(x)) * 4, 4);
  return v;
}

TEST(PanelImage, StartUpResultsThroughTheStandInsFaults) {
  struct {
    const char* fault;  // nullptr: no framebuffer file at all
    int want;
  } cases[] = {{nullptr, -1}, {"fixed", -2}, {"variable", -3}, {"", 0}};
  for (const auto& c : cases) {
    fbdev::Geometry g = fbdev::Geometry::rgb565(64, 32);
    if (c.fault != nullptr) g.fault = c.fault;
    Root root(g);
    if (c.fault == nullptr) setenv("BOX_FB", (root.dir + "/none").c_str(), 1);
    std::memset(&main_screen, 0, sizeof main_screen);
    main_screen.width = 77;  // what an earlier start-up left
    EXPECT_EQ(s_init_fb(), c.want) << (c.fault ? c.fault : "no device");
    if (c.want != 0) {
      EXPECT_EQ(main_screen.width, 77) << "a failed start-up leaves the record as it was";
      EXPECT_EQ(fb_handle, -1);
      continue;
    }
    EXPECT_EQ(main_screen.width, 64);
    EXPECT_EQ(main_screen.height, 32);
    EXPECT_EQ(main_screen.bytes_per_pixel, 2);
    EXPECT_EQ(main_screen.color_mode, 3);
    EXPECT_EQ(main_screen.fb, main_screen.fb_base);
    EXPECT_GE(fb_handle, 0);
  }
  // Closing without an open device leaves other descriptors alone.
  int fds[2];
  // pipe takes the lowest free descriptor numbers, possibly one the framebuffer had. If s_close_fb
  // closed a remembered number again, one of these ends would be shut.
  ASSERT_EQ(pipe(fds), 0);
  s_close_fb();
  s_close_fb();
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
  close(fds[0]);
  close(fds[1]);
}

TEST(PanelImage, DrawsToTheEndWhateverTheFrontEndSays) {
  Root root(fbdev::Geometry::argb8888(40, 30));
  ASSERT_EQ(s_init_fb(), 0);
  const std::string pic = root.picture(40, 30);
  uint8_t* buf = s_load_image(pic.c_str(), 40, 30, 1234);
  ASSERT_NE(buf, nullptr);
  // These values must not cut a transition short, and PHOTO_PLAYING must still read YES once the
  // draws are done.
  nv::set("ShowMSG", "YES");
  nv::set("STATUS", "gotoMenu");
  nv::set("PHOTO_PLAYING", "YES");
  testing::internal::CaptureStdout();
  for (int t : {1, 3, 8}) {
    // Clearing before each transition ensures that the corner pixel comes from this draw and not
    // the previous one.
    sp_draw_image_CleanScreen();
    EXPECT_EQ(s_draw_image_buff(buf, 0, 0, 40, 30, t), 0);
    // The last row and column of the picture are on the screen.
    uint32_t want;
    std::memcpy(&want, buf + (size_t(29) * 40 + 39) * 4, 4);
    // Each channel is expected as value * 255 >> 8, so 255 becomes 254 and 40 becomes 39. Red and
    // blue share one multiplication, and the masks drop what spills between them; the top byte is
    // not compared.
    EXPECT_EQ(px32(39, 29) & 0xFFFFFF, (((want & 0xFF00FF) * 255 >> 8) & 0xFF00FF) | (((want & 0xFF00) * 255 >> 8) & 0xFF00))
        << "transition " << t;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Draw image:w-40, h-30,x-0,y-0\n"), std::string::npos) << out;
  EXPECT_EQ(nv::get("PHOTO_PLAYING"), "YES") << "no stop test: nothing is told to stop";
  nv::set("ShowMSG", "NO");
  nv::set("STATUS", "playing");
  EXPECT_EQ(s_draw_image_buff(nullptr, 0, 0, 1, 1, 0), -1);
  // Numbers are passed on as given: 255 and 9 draw nothing.
  for (int t : {255, 9, 256}) {
    sp_draw_image_CleanScreen();
    EXPECT_EQ(s_draw_image(pic.c_str(), 0, 0, 40, 30, t), 0);
    EXPECT_EQ(px32(20, 15), 0u) << t;
  }
  EXPECT_EQ(s_draw_image(pic.c_str(), 0, 0, 40, 30, 0), 0);
  EXPECT_NE(px32(20, 15), 0u);
  EXPECT_EQ(s_draw_image(pic.c_str(), 40, 0, 4, 4, 0), 0) << "off the screen: nothing";
  sp_draw_image_CleanScreen();
  EXPECT_EQ(sp_draw_image_FullScreen(pic.c_str(), 2, 99, "ignored"), 0);
  // The screen was cleared just before, so a top byte of 255 in the last pixel shows that the
  // picture reached the corner.
  EXPECT_EQ(px32(39, 29) >> 24, 255u);
  std::free(buf);
}

TEST(PanelImage, RGB565PicturesAndTheClears) {
  Root root(fbdev::Geometry::rgb565(32, 16));
  ASSERT_EQ(s_init_fb(), 0);
  const std::string pic = root.picture(8, 4);
  // The loader's buffer holds 4 bytes a pixel on any screen; drawn on
  // RGB565 it is blended and stored converted.
  uint8_t* buf = s_load_image(pic.c_str(), 8, 4);
  ASSERT_NE(buf, nullptr);
  std::memset(main_screen.fb_base, 0, 32 * 16 * 2);
  // Only 2 x 2 pixels fit at (30, 14) on a 32 x 16 screen, so the last screen pixel (31, 15) holds
  // picture pixel (1, 1).
  EXPECT_EQ(s_draw_image_buff(buf, 30, 14, 8, 4, 0), 0) << "clipped at the right and bottom";
  uint16_t got;
  std::memcpy(&got, main_screen.fb_base + (size_t(15) * 32 + 31) * 2, 2);
  uint32_t src;
  std::memcpy(&src, buf + (size_t(1) * 8 + 1) * 4, 4);
  // Scale first, then pack into 5, 6 and 5 bits. Red 36, green 40 and blue 85 scale to 35, 39 and
  // 84, shift down to 4, 9 and 10, and pack to 0x212A.
  const uint32_t r = ((src >> 16 & 0xFF) * 255) >> 8, g = ((src >> 8 & 0xFF) * 255) >> 8, b = ((src & 0xFF) * 255) >> 8;
  EXPECT_EQ(got, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
  std::free(buf);
  // Clears: a zone reaching past every edge is clipped; the screen clear
  // zeroes every byte.
  std::memset(main_screen.fb_base, 0xFF, 32 * 16 * 2);
  // Of this zone only columns and rows 0 to 3 are on the screen, so (3, 3) is cleared and (4, 3)
  // keeps its 0xFFFF.
  EXPECT_EQ(sp_draw_image_CleanZone(-4, -4, 8, 8), 0);
  EXPECT_EQ(sp_draw_image_CleanZone(28, 12, 100, 100), 0);
  auto at = [](int x, int y) {
    uint16_t v;
    std::memcpy(&v, main_screen.fb_base + (size_t(y) * 32 + size_t(x)) * 2, 2);
    return v;
  };
  EXPECT_EQ(at(3, 3), 0);
  EXPECT_EQ(at(4, 3), 0xFFFF);
  EXPECT_EQ(at(28, 12), 0);
  EXPECT_EQ(at(27, 12), 0xFFFF);
  EXPECT_EQ(sp_draw_image_CleanScreen(), 0);
  for (int i = 0; i < 32 * 16; ++i) ASSERT_EQ(at(i % 32, i / 32), 0);
}

TEST(PanelImage, AWholeHdScreenIsClearedByteForByte) {
  Root root(fbdev::Geometry::argb8888(1280, 720));
  ASSERT_EQ(s_init_fb(), 0);
  // 3686400 is 1280 * 720 * 4, the whole screen in bytes. The non-zero fill makes any byte the
  // clear misses count below.
  std::memset(main_screen.fb_base, 0x77, 3686400);
  EXPECT_EQ(sp_draw_image_CleanScreen(), 0);
  size_t nonzero = 0;
  for (size_t i = 0; i < 3686400; ++i) nonzero += main_screen.fb_base[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace
