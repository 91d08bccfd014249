// Test helpers for panelkit: a framebuffer stand-in in a temporary folder
// opened as the screen, pixel access, and screen pictures compared with the
// reference PNGs kept in tests/ref.
#pragma once

#include "panelkit.h"

#include "fbdev.h"
#include "fbpng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace tk {

inline std::string make_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t != nullptr && *t ? t : "/tmp") + "/panelkit-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

inline int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
  ::remove(p);
  return 0;
}

inline void remove_tree(const std::string& dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// A framebuffer stand-in opened as panelkit's screen (through BOX_FB).
class Screen {
 public:
  explicit Screen(const fbdev::Geometry& g = fbdev::Geometry::argb8888(64, 48), bool open = true) {
    dir_ = make_temp_dir();
    fb_ = dir_ + "/fb0";
    std::string err;
    if (fbdev::create_stand_in(fb_, g, &err) != 0) throw std::runtime_error(err);
    setenv("BOX_FB", fb_.c_str(), 1);
    if (open) init_result_ = sp_system_init();
  }
  ~Screen() {
    sp_system_close();
    unsetenv("BOX_FB");
    remove_tree(dir_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  const std::string& fb_path() const { return fb_; }
  const std::string& dir() const { return dir_; }
  int init_result() const { return init_result_; }

  // The pixel value in the drawing buffer / on the framebuffer at (x, y).
  static uint32_t drawn(int x, int y) { return read(main_screen.fb, x, y); }
  static uint32_t shown(int x, int y) { return read(main_screen.fb_base, x, y); }

  // The visible screen as the screenshot tool sees it.
  fbpng::Image picture() const {
    fbpng::Image img;
    std::string err;
    EXPECT_TRUE(fbpng::capture(fb_, &img, &err)) << err;
    return img;
  }

 private:
  static uint32_t read(const uint8_t* buf, int x, int y) {
    const int B = main_screen.bytes_per_pixel;
    uint32_t v = 0;
    std::memcpy(&v, buf + (size_t(y) * size_t(main_screen.width) + size_t(x)) * size_t(B), size_t(B));
    return v;
  }

  std::string dir_, fb_;
  int init_result_ = 0;
};

inline std::string ref_path(const std::string& name) { return std::string(BOX_SOURCE_DIR) + "/toolkit/tests/ref/" + name; }

// Compares the screen with a reference picture, pixel for pixel. With
// BOX_UPDATE_REFS=1 the reference is written instead (look at it before
// keeping it).
inline void expect_matches_ref(const fbpng::Image& got, const std::string& name) {
  const char* upd = std::getenv("BOX_UPDATE_REFS");
  std::string err;
  if (upd != nullptr && std::strcmp(upd, "1") == 0) {
    ASSERT_TRUE(fbpng::write_png(ref_path(name), got, &err)) << err;
    return;
  }
  fbpng::Image want;
  ASSERT_TRUE(fbpng::read_png(ref_path(name), &want, &err)) << err;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  size_t differing = 0;
  uint32_t fx = 0, fy = 0;
  for (uint32_t y = 0; y < got.height; ++y) {
    for (uint32_t x = 0; x < got.width; ++x) {
      if (got.argb(x, y) != want.argb(x, y)) {
        if (differing++ == 0) {
          fx = x;
          fy = y;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0u) << name << ": first difference at (" << fx << ", " << fy << "): got 0x" << std::hex
                           << got.argb(fx, fy) << ", want 0x" << want.argb(fx, fy);
  if (differing != 0) {
    std::string out = std::string(::testing::TempDir()) + "got-" + name;
    fbpng::write_png(out, got, nullptr);
    ADD_FAILURE() << "the screen as drawn is in " << out;
  }
}

}  // namespace tk
