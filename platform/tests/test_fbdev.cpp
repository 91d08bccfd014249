// The framebuffer stand-in and the screenshot tool: what the stand-in
// reports, how it is mapped, and a screen turned into a PNG with its
// channels and alpha as they are.
#include "fbdev.h"
#include "fbpng.h"

#include "launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
  ::remove(p);
  // Zero tells nftw to carry on, so one entry that cannot be removed does not stop the rest.
  return 0;
}

class Dir {
 public:
  Dir() {
    const char* t = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string tmpl = std::string(t != nullptr && *t ? t : "/tmp") + "/fbdev-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed;
  // FTW_PHYS keeps the walk from following symbolic links.
  ~Dir() { nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(FramebufferStandIn, ReportsItsGeometry) {
  Dir dir;
  fbdev::Geometry g = fbdev::Geometry::rgb565(720, 480);
  // The screen starts 16 bytes past a page boundary, as a real one may.
  g.smem_start = 0x1c000010;
  std::string fb = dir / "fb0";
  ASSERT_EQ(fbdev::create_stand_in(fb, g, nullptr), 0);
  struct stat st;
  ASSERT_EQ(stat(fb.c_str(), &st), 0);
  // The screen takes 691200 bytes; the extra page leaves room for any start offset within a page.
  EXPECT_EQ(size_t(st.st_size), fbdev::page_size() + size_t(720) * 480 * 2)
      << "a page, the screen and the misalignment fit in it";
  EXPECT_EQ(st.st_mode & 0777, mode_t(0600));

  fbdev::Handle h;
  ASSERT_EQ(fbdev::open(fb, &h), 0);
  EXPECT_TRUE(h.stand_in);
  fb_fix_screeninfo fix;
  fb_var_screeninfo var;
  ASSERT_EQ(fbdev::get_fixed(h, &fix), 0);
  ASSERT_EQ(fbdev::get_variable(h, &var), 0);
  EXPECT_EQ(fix.smem_start, 0x1c000010ul);
  EXPECT_EQ(fix.line_length, 1440u);
  EXPECT_EQ(var.xres, 720u);
  EXPECT_EQ(var.yres, 480u);
  EXPECT_EQ(var.bits_per_pixel, 16u);
  EXPECT_EQ(var.red.offset, 11u);
  EXPECT_EQ(var.red.length, 5u);
  EXPECT_EQ(var.green.length, 6u);
  EXPECT_EQ(var.transp.length, 0u);
  fbdev::close(&h);

  // A broken sidecar: the file opens, its information calls fail.
  std::FILE* f = std::fopen(fbdev::sidecar_path(fb).c_str(), "w");
  // One bad value spoils the whole sidecar: both calls fail, although xres is valid.
  std::fputs("xres=720\nyres=oops\n", f);
  std::fclose(f);
  ASSERT_EQ(fbdev::open(fb, &h), 0);
  EXPECT_EQ(fbdev::get_fixed(h, &fix), -1);
  EXPECT_EQ(fbdev::get_variable(h, &var), -1);
  fbdev::close(&h);
  EXPECT_EQ(fbdev::open(dir / "missing", &h), -1);
}

TEST(FramebufferStandIn, AShortFileIsExtendedBeforeItIsMapped) {
  Dir dir;
  fbdev::Geometry g = fbdev::Geometry::argb8888(64, 32);
  std::string fb = dir / "fb0";
  ASSERT_EQ(fbdev::create_stand_in(fb, g, nullptr), 0);
  // Shorter than the mapping asked for below, so map has to deal with the missing bytes.
  ASSERT_EQ(truncate(fb.c_str(), 100), 0);
  fbdev::Handle h;
  ASSERT_EQ(fbdev::open(fb, &h), 0);
  // The screen is 64 * 32 * 4 = 8192 bytes, plus one page.
  size_t len = fbdev::page_size() + g.display_size();
  EXPECT_EQ(fbdev::map(h, len, true), nullptr) << "a read-only look does not grow the file";
  auto* p = static_cast<uint8_t*>(fbdev::map(h, len));
  ASSERT_NE(p, nullptr);
  // Touching a mapped page that lies wholly beyond the end of its file raises SIGBUS, so this
  // store proves that the file grew.
  p[len - 1] = 1;  // would fault past the end of the file
  fbdev::unmap(p, len);
  fbdev::close(&h);
  struct stat st;
  ASSERT_EQ(stat(fb.c_str(), &st), 0);
  EXPECT_EQ(size_t(st.st_size), len);
}

TEST(FramebufferStandIn, DefaultPathFollowsBoxFb) {
  // The environment belongs to the whole process, so the variable is removed again below and does
  // not reach later tests.
  setenv("BOX_FB", "/somewhere/fb", 1);
  EXPECT_EQ(fbdev::default_path(), "/somewhere/fb");
  unsetenv("BOX_FB");
  EXPECT_EQ(fbdev::default_path(), "/dev/fb0") << "on the box";
}

// Writes one pixel value at (x, y) of a stand-in's visible screen.
void poke(const std::string& fb, const fbdev::Geometry& g, int x, int y, uint32_t v) {
  fbdev::Handle h;
  ASSERT_EQ(fbdev::open(fb, &h), 0);
  size_t len = fbdev::stand_in_size(g);
  auto* p = static_cast<uint8_t*>(fbdev::map(h, len));
  ASSERT_NE(p, nullptr);
  size_t B = g.bits_per_pixel / 8;
  // The mapping starts at a page boundary, the screen at smem_start's offset within that page.
  // With 4096-byte pages, 0x2000f0c gives 3852; pixel (7, 3) of an 8-wide 32-bit screen adds (3 *
  // 8 + 7) * 4 = 124, so it lies at 3976.
  size_t off = g.smem_start % fbdev::page_size() + (size_t(y) * g.xres + size_t(x)) * B;
  // Copies the first B bytes of v, which on a little-endian machine are its low ones, so a 16-bit
  // pixel fits the same parameter.
  std::memcpy(p + off, &v, B);
  fbdev::unmap(p, len);
  fbdev::close(&h);
}

TEST(Screenshot, ChannelsAndAlphaAsTheyAre) {
  Dir dir;
  // The 16-bit colours are widened to 8 bits a channel: 0x11AA holds red 2, green 13 and blue 10,
  // which become 0x10, 0x34 and 0x52. With no alpha bits in the format, the pixel comes out
  // opaque.
  struct {
    const char* name;
    fbdev::Geometry g;
    uint32_t pixel;
    uint32_t want;  // 0xAARRGGBB in the picture
  } cases[] = {
      {"argb opaque", fbdev::Geometry::argb8888(8, 4), 0xFF123456, 0xFF123456},
      {"argb half", fbdev::Geometry::argb8888(8, 4), 0x80FF8000, 0x80FF8000},
      {"argb clear", fbdev::Geometry::argb8888(8, 4), 0x00000000, 0x00000000},
      {"rgb565 red", fbdev::Geometry::rgb565(8, 4), 0xF800, 0xFFFF0000},
      {"rgb565 mixed", fbdev::Geometry::rgb565(8, 4), 0x11AA, 0xFF103452},
      {"rgb565 white", fbdev::Geometry::rgb565(8, 4), 0xFFFF, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fbdev::Geometry g = c.g;
    g.smem_start = 0x2000f0c;  // off a page boundary: the tool finds the screen
    std::string fb = dir / "fb0";
    ASSERT_EQ(fbdev::create_stand_in(fb, g, nullptr), 0);
    // The last pixel of the 8 by 4 screen, so a wrong start offset or line length would miss it.
    poke(fb, g, 7, 3, c.pixel);
    fbpng::Image img;
    std::string err;
    ASSERT_TRUE(fbpng::capture(fb, &img, &err)) << err;
    EXPECT_EQ(img.width, 8u);
    EXPECT_EQ(img.height, 4u);
    EXPECT_EQ(img.argb(7, 3), c.want);
    // The neighbour was never written and is zero: clear where the format has alpha, opaque black
    // where it has none.
    EXPECT_EQ(img.argb(6, 3), g.transp.length ? 0u : 0xFF000000u);

    // The tool writes the same picture; reading it back gives every pixel.
    std::string png = dir / "shot.png";
    // Removes the previous round's picture, so that an old file cannot pass for a new one; in the
    // first round there is none and the failure does not matter.
    unlink(png.c_str());
    std::string tool = std::string(BOX_BUILD_BIN) + "/../tools/screenshot";
    ASSERT_EQ(launcher::run({tool, fb, png}), 0);
    fbpng::Image back;
    ASSERT_TRUE(fbpng::read_png(png, &back, &err)) << err;
    EXPECT_EQ(back.width, img.width);
    EXPECT_EQ(back.rgba, img.rgba);
  }
}

TEST(Screenshot, RefusesWhatIsNoFramebuffer) {
  Dir dir;
  std::string tool = std::string(BOX_BUILD_BIN) + "/../tools/screenshot";
  // The tool exits with 1 when the framebuffer cannot be read and with 2 when arguments are
  // missing.
  EXPECT_EQ(launcher::run({tool, dir / "none", dir / "out.png"}), 1);
  EXPECT_EQ(launcher::run({tool}), 2);
  // The failed run must not leave a picture behind either.
  EXPECT_NE(access((dir / "out.png").c_str(), F_OK), 0);
}

}  // namespace
