// The framebuffer device. On the box it is the character device /dev/fb0,
// described by the two screen-information ioctls and mapped with mmap. On a
// host a regular file stands in for it: the file holds the framebuffer
// memory and a small sidecar file beside it (<file>.geometry, settings
// lines) holds what the ioctls would report. Both are opened, described and
// mapped through the same calls, so the toolkit and the screenshot tool do
// not care which one they have.
//
// BOX_FB (environment) names the framebuffer as a host path; unset, it is
// the box path /dev/fb0 mapped into the box root.
#pragma once

#include <linux/fb.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fbdev {

struct Channel {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What a framebuffer reports about itself.
struct Geometry {
  uint32_t xres = 1280;
  uint32_t yres = 720;
  uint32_t bits_per_pixel = 32;
  Channel red{16, 8};
  Channel green{8, 8};
  Channel blue{0, 8};
  Channel transp{24, 8};
  // Physical start of the framebuffer memory. When it is not page-aligned the
  // visible screen starts (smem_start modulo the page size) bytes into the
  // mapping.
  unsigned long smem_start = 0;
  // Stand-ins only: "fixed" or "variable" makes that information call fail,
  // as a broken driver's would (tests of the callers' failure paths).
  std::string fault;

  static Geometry argb8888(uint32_t w, uint32_t h);
  static Geometry rgb565(uint32_t w, uint32_t h);

  // Bytes of one screen: xres x yres x bits_per_pixel / 8.
  size_t display_size() const;
};

// BOX_FB when set, else box::path("/dev/fb0").
std::string default_path();

// <path>.geometry
std::string sidecar_path(const std::string& path);

// The page size the mapping is made in.
size_t page_size();

// Bytes a stand-in file must hold so that a mapping of page size + display
// size at offset 0 (the way the toolkit maps the device) lies inside it.
size_t stand_in_size(const Geometry& g);

// Lays out a stand-in: the memory file (zero-filled, stand_in_size bytes,
// mode 0600) and its sidecar. 0, or -1 with *err set.
int create_stand_in(const std::string& path, const Geometry& g, std::string* err);

// Reads a sidecar. False when it is missing or incomplete.
bool read_geometry(const std::string& path, Geometry* g);

// An open framebuffer.
struct Handle {
  int fd = -1;
  bool stand_in = false;  // a regular file with a sidecar
  Geometry geometry;      // the sidecar (stand-ins only)
};

// Opens the device or the stand-in file read-write (read_only for tools that
// only look). 0, or -1 with errno set. A stand-in whose sidecar is missing
// still opens: its information calls fail, as a broken driver's would.
int open(const std::string& path, Handle* h, bool read_only = false);

// FBIOGET_FSCREENINFO and FBIOGET_VSCREENINFO, or their stand-in answers.
// 0, or -1.
int get_fixed(const Handle& h, struct fb_fix_screeninfo* fix);
int get_variable(const Handle& h, struct fb_var_screeninfo* var);

// Maps `len` bytes at offset 0, shared. A stand-in file shorter than that is
// first extended (a mapping past the end of a file faults when touched).
// nullptr on failure.
void* map(const Handle& h, size_t len, bool read_only = false);
void unmap(void* addr, size_t len);

void close(Handle* h);

}  // namespace fbdev
