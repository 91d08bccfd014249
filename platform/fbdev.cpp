/*
 * Puts a framebuffer device and a regular file behind the same open, describe and map calls. open
 * tells them apart by file type and loads the sidecar for a regular file; the information calls
 * and map then branch on the flag kept in the Handle, using either the stored geometry or the
 * kernel's answer. create_stand_in writes the sidecar that read_geometry parses, so the keys of
 * both must agree.
 */
#include "fbdev.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"
#include "settingslines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fbdev {
namespace {

// A missing key, text that is not a whole number, or a value outside 0 to 4294967295 gives false
// and leaves *out untouched.
bool parse_u32(const std::vector<settings::Entry>& e, const char* key, uint32_t* out) {
  std::string v;
  if (!settings::find(e, key, &v)) return false;
  std::optional<long long> n = boxtext::whole_number(v, 0);
  if (!n || *n < 0 || *n > 0xFFFFFFFFll) return false;
  *out = uint32_t(*n);
  return true;
}

bool parse_channel(const std::vector<settings::Entry>& e, const char* name, Channel* c) {
  std::string o = std::string(name) + "_offset", l = std::string(name) + "_length";
  return parse_u32(e, o.c_str(), &c->offset) && parse_u32(e, l.c_str(), &c->length);
}

std::string geometry_text(const Geometry& g) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "# framebuffer stand-in: what the screen-information calls report\n"
                "xres=%u\nyres=%u\nbits_per_pixel=%u\n"
                "red_offset=%u\nred_length=%u\ngreen_offset=%u\ngreen_length=%u\n"
                "blue_offset=%u\nblue_length=%u\ntransp_offset=%u\ntransp_length=%u\n"
                "smem_start=0x%lx\n",
                g.xres, g.yres, g.bits_per_pixel, g.red.offset, g.red.length, g.green.offset, g.green.length,
                g.blue.offset, g.blue.length, g.transp.offset, g.transp.length, g.smem_start);
  std::string text = buf;
  // The line is left out when no fault is set, and read_geometry accepts its absence.
  if (!g.fault.empty()) text += "fault=" + g.fault + "\n";
  return text;
}

}  // namespace

Geometry Geometry::argb8888(uint32_t w, uint32_t h) {
  Geometry g;
  g.xres = w;
  g.yres = h;
  return g;
}

Geometry Geometry::rgb565(uint32_t w, uint32_t h) {
  Geometry g;
  g.xres = w;
  g.yres = h;
  g.bits_per_pixel = 16;
  g.red = {11, 5};
  g.green = {5, 6};
  g.blue = {0, 5};
  g.transp = {0, 0};
  return g;
}

// Bits are reduced to whole bytes before multiplying: 1280 x 720 gives 3686400 bytes at 32 bits
// and 1843200 at 16.
size_t Geometry::display_size() const { return size_t(xres) * size_t(yres) * size_t(bits_per_pixel / 8); }

std::string default_path() {
  const char* env = std::getenv("BOX_FB");
  // An empty BOX_FB counts as unset.
  if (env != nullptr && *env != '\0') return env;
  return box::path("/dev/fb0");
}

std::string sidecar_path(const std::string& path) { return path + ".geometry"; }

size_t page_size() {
  long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? size_t(p) : 4096;
}

// The extra page leaves room for a screen that starts partway into the first page of the mapping.
size_t stand_in_size(const Geometry& g) { return page_size() + g.display_size(); }

int create_stand_in(const std::string& path, const Geometry& g, std::string* err) {
  std::string e;
  if (err == nullptr) err = &e;
  // Only 8, 16, 24 and 32 bits pass, because the size and row length are computed in whole bytes
  // per pixel.
  if (g.xres == 0 || g.yres == 0 || g.bits_per_pixel == 0 || g.bits_per_pixel % 8 != 0 || g.bits_per_pixel > 32) {
    *err = "unusable framebuffer geometry";
    return -1;
  }
  // Truncating first means that the ftruncate below grows the file from nothing, so all of it
  // reads as zero. O_NOFOLLOW makes the open fail when the last part of the path is a symbolic
  // link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *err = "cannot make " + path + ": " + std::strerror(errno);
    return -1;
  }
  bool ok = ftruncate(fd, off_t(stand_in_size(g))) == 0;
  ::close(fd);
  if (!ok) {
    *err = "cannot size " + path;
    return -1;
  }
  // Written last, once the memory file has its full size. If this fails, the memory file stays
  // behind.
  if (atomicfile::write(sidecar_path(path), geometry_text(g)) != 0) {
    *err = "cannot write " + sidecar_path(path);
    return -1;
  }
  return 0;
}

bool read_geometry(const std::string& path, Geometry* g) {
  std::vector<settings::Entry> e;
  if (!settings::read_file(sidecar_path(path), &e)) return false;
  // Parsed into a local copy, so *g changes only when every required key was good.
  Geometry out;
  std::string smem;
  if (!parse_u32(e, "xres", &out.xres) || !parse_u32(e, "yres", &out.yres) ||
      !parse_u32(e, "bits_per_pixel", &out.bits_per_pixel) || !parse_channel(e, "red", &out.red) ||
      !parse_channel(e, "green", &out.green) || !parse_channel(e, "blue", &out.blue) ||
      !parse_channel(e, "transp", &out.transp) || !settings::find(e, "smem_start", &smem))
    return false;
  std::optional<long long> start = boxtext::whole_number(smem, 0);
  if (!start || *start < 0) return false;
  out.smem_start = static_cast<decltype(out.smem_start)>(*start);
  // The result is ignored because the key is optional; without it the fault stays empty.
  settings::find(e, "fault", &out.fault);
  *g = out;
  return true;
}

int open(const std::string& path, Handle* h, bool read_only) {
  *h = Handle{};
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may change errno, and the caller needs the value fstat left.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  h->fd = fd;
  if (S_ISREG(st.st_mode)) {
    h->stand_in = true;
    // A missing or broken sidecar leaves xres 0: the information calls fail.
    if (!read_geometry(path, &h->geometry)) {
      h->geometry = Geometry{};
      // A default Geometry has xres 1280, so it must be zeroed here for the information calls to
      // see that the sidecar was unusable.
      h->geometry.xres = 0;
    }
  }
  return 0;
}

int get_fixed(const Handle& h, struct fb_fix_screeninfo* fix) {
  if (h.fd < 0) return -1;
  if (!h.stand_in) return ioctl(h.fd, FBIOGET_FSCREENINFO, fix) == 0 ? 0 : -1;
  const Geometry& g = h.geometry;
  if (g.xres == 0 || g.fault == "fixed") {
    errno = EINVAL;
    return -1;
  }
  std::memset(fix, 0, sizeof *fix);
  std::snprintf(fix->id, sizeof fix->id, "box stand-in");
  fix->smem_start = g.smem_start;
  fix->smem_len = uint32_t(g.display_size());
  fix->type = FB_TYPE_PACKED_PIXELS;
  fix->visual = FB_VISUAL_TRUECOLOR;
  fix->line_length = g.xres * (g.bits_per_pixel / 8);
  return 0;
}

int get_variable(const Handle& h, struct fb_var_screeninfo* var) {
  if (h.fd < 0) return -1;
  if (!h.stand_in) return ioctl(h.fd, FBIOGET_VSCREENINFO, var) == 0 ? 0 : -1;
  const Geometry& g = h.geometry;
  if (g.xres == 0 || g.fault == "variable") {
    errno = EINVAL;
    return -1;
  }
  std::memset(var, 0, sizeof *var);
  // The virtual size equals the visible one, so there is no off-screen area to pan into.
  var->xres = var->xres_virtual = g.xres;
  var->yres = var->yres_virtual = g.yres;
  var->bits_per_pixel = g.bits_per_pixel;
  var->red = {g.red.offset, g.red.length, 0};
  var->green = {g.green.offset, g.green.length, 0};
  var->blue = {g.blue.offset, g.blue.length, 0};
  var->transp = {g.transp.offset, g.transp.length, 0};
  return 0;
}

void* map(const Handle& h, size_t len, bool read_only) {
  if (h.fd < 0 || len == 0) return nullptr;
  if (h.stand_in) {
    struct stat st;
    if (fstat(h.fd, &st) != 0) return nullptr;
    if (size_t(st.st_size) < len) {
      // Growing the file needs a writable descriptor, so a read-only caller gets nullptr for a
      // file that is too short, and the file stays as it was.
      if (read_only || ftruncate(h.fd, off_t(len)) != 0) return nullptr;
    }
  }
  int prot = read_only ? PROT_READ : PROT_READ | PROT_WRITE;
  // MAP_SHARED carries writes through to the file or device, where other mappings of it see them.
  void* p = mmap(nullptr, len, prot, MAP_SHARED, h.fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Takes the same length that was given to map; a null address, as from a failed map, is ignored.
void unmap(void* addr, size_t len) {
  if (addr != nullptr && len != 0) munmap(addr, len);
}

void close(Handle* h) {
  if (h->fd >= 0) ::close(h->fd);
  // With -1 stored, a second close does nothing and later information or map calls on this handle
  // fail.
  h->fd = -1;
}

}  // namespace fbdev
