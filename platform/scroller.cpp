/*
 * Plays JPEG strips on the framebuffer as a series of timed stills. run blocks SIGUSR1, has parse
 * turn the arguments into one band or up to three, and has load decode the strips of each band
 * before anything is drawn. show_strip then picks strip j of a band and Screen::show clips it and
 * converts it to the display's pixel format, while wait_stop fills the time between steps and
 * listens for a stop. Band carries the data between these stages: its prefix and count must be set
 * before load fills strips and paths.
 */
#include "scroller.h"

#include "boxroot.h"
#include "boxtext.h"
#include "fbdev.h"
#include "journal.h"
#include "settingslines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <jpeglib.h>

namespace scroller {
namespace {

const char* const kNames[] = {"play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss",
                              "play_gfx_13_Hori_Rss_L", "play_gfx_13_Hori_Rss_Multi"};

// Packed RGB rows, three bytes a pixel without padding: pixel (x, y) starts at (y * width + x) *
// 3. A width of 0 marks a strip that could not be decoded.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// After load, strips and paths both hold count elements, so one index serves both.
struct Band {
  int x = 0, y = 0, w = 0, h = 0;
  int count = 0;
  std::string prefix;  // strips prefix_0.jpg .. prefix_(count-1).jpg
  std::vector<Picture> strips;
  std::vector<std::string> paths;
};

struct Options {
  bool vertical = false;
  bool multi = false;
  std::string prefix, mpath, background;
  long speed = 0;
  Band single;
  Band bands[3];
};

// Falls back to dflt when the file cannot be read, the key is absent or its value is empty.
long conf_long(const std::string& key, long dflt) {
  std::vector<settings::Entry> e;
  std::string v;
  if (settings::read_file(box::path("/etc/standin.conf"), &e) && settings::find(e, key, &v) && !v.empty())
    return boxtext::to_int(v.c_str());
  return dflt;
}

// Leaves *out alone on failure. The bounds keep the later casts to int in range.
bool number(const std::string& s, long* out) {
  std::optional<long long> v = boxtext::whole_number(s);
  if (!v || *v < -100000 || *v > 100000) return false;
  *out = long(*v);
  return true;
}

// Parses the options of the scroller; false (with a line) for a bad one.
bool parse(const std::string& name, const std::vector<std::string>& a, Options* o) {
  o->multi = name == "play_gfx_13_Hori_Rss_Multi";
  o->vertical = name == "play_gfx_12_Vertical";
  auto bad = [&](const std::string& what) {
    std::fprintf(stderr, "%s: bad option %s\n", name.c_str(), what.c_str());
    return false;
  };
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& opt = a[i];
    // Takes the next word whatever it looks like, so -5 after -ticker_pos is a value and not an
    // option. Fails when the option is the last word.
    auto value = [&](std::string* out) {
      if (i + 1 >= a.size()) return false;
      *out = a[++i];
      return true;
    };
    auto num = [&](long* out) {
      std::string v;
      return value(&v) && number(v, out);
    };
    long v1 = 0, v2 = 0;
    int band = -1;
    std::string base = opt;
    // A suffix _0 to _2 selects the band: -ticker_pos_1 gives band 1 and base -ticker_pos. With _3
    // the name stays whole, matches nothing below and is refused.
    if (o->multi && opt.size() > 2 && opt[opt.size() - 2] == '_' && opt.back() >= '0' && opt.back() <= '2') {
      band = opt.back() - '0';
      base = opt.substr(0, opt.size() - 2);
    }
    // Where an option below tests (band >= 0) == o->multi, the multi scroller must give the suffix
    // and the others must not.
    Band* b = band >= 0 ? &o->bands[band] : &o->single;
    bool ok;
    if (opt == "-no_disp") ok = value(&o->prefix);
    else if (opt == "-background") ok = value(&o->background);
    else if (opt == "-ticker_speed") ok = num(&o->speed);
    else if (opt == "-mpath" && o->multi) ok = value(&o->mpath);
    else if (base == "-ticker_pos" && (band >= 0) == o->multi) {
      ok = num(&v1) && num(&v2);
      b->x = int(v1);
      b->y = int(v2);
    } else if (base == "-ticker_w" && (band >= 0) == o->multi) {
      ok = num(&v1) && v1 >= 0;
      b->w = int(v1);
    } else if (opt == "-ticker_h" && o->vertical) {
      ok = num(&v1) && v1 >= 0;
      b->h = int(v1);
    } else if (base == "-total_play" && (band >= 0) == o->multi) {
      ok = num(&v1) && v1 >= 0 && v1 <= 10000;
      b->count = int(v1);
    } else {
      return bad(opt);
    }
    if (!ok) return bad(opt + " (its value)");
  }
  return true;
}

// --------------------------------------------------------------- strips --
struct Trap {
  // mgr must stay the first member: libjpeg hands on_error a pointer to it, which is cast back to
  // the Trap around it.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The default error_exit of libjpeg ends the process; the jump turns a broken strip into a plain
// failure of decode_into.
void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<Trap*>(c->err)->jump, 1); }

// Owned by decode and passed by pointer, so its contents outlive the jump and the file is closed
// on both paths.
struct Decode {
  jpeg_decompress_struct cinfo;
  Trap trap;
  FILE* f = nullptr;
};

bool decode_into(Decode* d, Picture* p) {
  d->cinfo.err = jpeg_std_error(&d->trap.mgr);
  d->trap.mgr.error_exit = on_error;
  if (setjmp(d->trap.jump) != 0) {
    jpeg_destroy_decompress(&d->cinfo);
    return false;
  }
  jpeg_create_decompress(&d->cinfo);
  jpeg_stdio_src(&d->cinfo, d->f);
  jpeg_read_header(&d->cinfo, TRUE);
  // Has to come after jpeg_read_header, which sets the defaults, and before jpeg_start_decompress,
  // which fixes the output format. A greyscale strip then also yields the three bytes a pixel that
  // the buffer is sized for.
  d->cinfo.out_color_space = JCS_RGB;
  d->cinfo.do_fancy_upsampling = FALSE;  // colour edges stay on their blocks
  jpeg_start_decompress(&d->cinfo);
  p->width = int(d->cinfo.output_width);
  p->height = int(d->cinfo.output_height);
  p->rgb.resize(size_t(p->width) * size_t(p->height) * 3);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    JSAMPROW row = &p->rgb[size_t(d->cinfo.output_scanline) * size_t(p->width) * 3];
    jpeg_read_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d->cinfo);
  jpeg_destroy_decompress(&d->cinfo);
  return true;
}

bool decode(const std::string& path, Picture* p) {
  Decode d;
  d.f = std::fopen(box::path(path).c_str(), "rb");
  if (d.f == nullptr) return false;
  bool ok = decode_into(&d, p);
  std::fclose(d.f);
  // An error midway can leave the size and some rows set; clearing them restores the width 0 that
  // show_strip tests.
  if (!ok) *p = Picture{};
  return ok;
}

void load(const std::string& name, Band* b) {
  for (int j = 0; j < b->count; ++j) {
    std::string path = b->prefix + "_" + std::to_string(j) + ".jpg";
    Picture p;
    bool ok = decode(path, &p);
    journal::record(name + ":strip", {path, ok ? std::to_string(p.width) + "x" + std::to_string(p.height) : "bad"});
    b->paths.push_back(path);
    // A bad strip is stored too, as an empty Picture, so that strip j stays at index j.
    b->strips.push_back(std::move(p));
  }
}

// ---------------------------------------------------------- framebuffer --
class Screen {
 public:
  // A failure, or a pixel size other than 2 or 4 bytes, leaves base_ null; show then draws nothing
  // and the pass runs as usual.
  Screen() {
    if (fbdev::open(fbdev::default_path(), &h_) != 0) return;
    struct fb_fix_screeninfo fix;
    if (fbdev::get_fixed(h_, &fix) != 0 || fbdev::get_variable(h_, &var_) != 0) return;
    bpp_ = var_.bits_per_pixel / 8;
    if (bpp_ != 2 && bpp_ != 4) return;
    stride_ = fix.line_length != 0 ? fix.line_length : var_.xres * bpp_;
    size_t page = fbdev::page_size();
    // The pixels begin smem_start % page bytes into the mapping, and the extra page leaves room
    // for that offset.
    len_ = page + size_t(stride_) * var_.yres;
    base_ = static_cast<unsigned char*>(fbdev::map(h_, len_));
    if (base_ != nullptr) base_ += fix.smem_start % page;
    offset_ = fix.smem_start % page;
  }
  ~Screen() {
    // The mapping must be released at the address it was given, before the offset was added.
    if (base_ != nullptr) fbdev::unmap(base_ - offset_, len_);
    fbdev::close(&h_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Shows the picture's part from (sx, sy) in the band w x h at (x, y).
  void show(const Picture& p, int sx, int sy, int x, int y, int w, int h) {
    if (base_ == nullptr) return;
    for (int r = 0; r < h; ++r) {
      // Clipping against both the picture and the screen allows negative positions and bands
      // larger than the strip. Screen pixels without a matching strip pixel keep their old
      // content.
      int py = sy + r, fy = y + r;
      if (py < 0 || py >= p.height || fy < 0 || fy >= int(var_.yres)) continue;
      for (int c = 0; c < w; ++c) {
        int px = sx + c, fx = x + c;
        if (px < 0 || px >= p.width || fx < 0 || fx >= int(var_.xres)) continue;
        const unsigned char* s = &p.rgb[(size_t(py) * size_t(p.width) + size_t(px)) * 3];
        unsigned char* d = base_ + size_t(fy) * stride_ + size_t(fx) * bpp_;
        if (bpp_ == 4) {
          uint32_t v = 0xFF000000u | (uint32_t(s[0]) << 16) | (uint32_t(s[1]) << 8) | s[2];
          std::memcpy(d, &v, 4);
        } else {
          // Five bits of red, six of green, five of blue: (255, 128, 0) becomes 31 << 11 | 32 << 5
          // | 0 = 0xFC00.
          uint16_t v = uint16_t(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
          std::memcpy(d, &v, 2);
        }
      }
    }
  }

 private:
  fbdev::Handle h_;
  struct fb_var_screeninfo var_ {};
  unsigned bpp_ = 0;
  unsigned stride_ = 0;
  size_t len_ = 0;
  size_t offset_ = 0;
  unsigned char* base_ = nullptr;
};

void show_strip(const std::string& name, Screen* screen, const Band& b, int j, bool vertical) {
  // Reached with -1 when no hold is set and there are no strips, and with j >= count for a band
  // shorter than the longest one, which then keeps its last picture.
  if (j < 0 || j >= b.count) return;
  const Picture& p = b.strips[size_t(j)];
  if (p.width == 0) return;
  if (vertical) screen->show(p, 0, b.h, b.x, b.y, b.w, b.h);  // the text begins a band's height down
  else screen->show(p, b.w, 0, b.x, b.y, b.w, p.height);       // and a band's width in
  journal::record(name + ":show", {b.paths[size_t(j)]});
}

// Waits up to `ms` for a stop: SIGUSR1 (any scroller) or "1" on the pipe
// (horizontal ones). Returns the reason, or "" when the time passed.
std::string wait_stop(int sig_fd, int fifo_fd, long ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                         .count());
    if (left <= 0) return "";
    struct pollfd p[2] = {{sig_fd, POLLIN, 0}, {fifo_fd, POLLIN, 0}};
    // Waits a second at most; after a timeout or an interrupted call the time left is worked out
    // again from end.
    int n = poll(p, fifo_fd >= 0 ? 2 : 1, int(std::min(left, 1000L)));
    if (n <= 0) continue;
    // The stop protocol writes the pipe before it signals: a byte there
    // came first.
    if (fifo_fd >= 0 && (p[1].revents & POLLIN)) {
      // Bytes without a "1" are consumed here and the wait goes on.
      char buf[64];
      ssize_t r = read(fifo_fd, buf, sizeof buf);
      if (r > 0 && std::memchr(buf, '1', size_t(r)) != nullptr) return "fifo";
    }
    if (p[0].revents & POLLIN) return "signal";
  }
}

}  // namespace

bool is_scroller(const std::string& name) {
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

int run(const std::string& name, const std::vector<std::string>& args) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  // A signalfd delivers only blocked signals. Blocking before the strips are decoded keeps a
  // SIGUSR1 that comes during load pending until the first wait.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig_fd = signalfd(-1, &set, SFD_CLOEXEC);

  Options o;
  if (!parse(name, args, &o)) return 1;
  if (!o.background.empty()) journal::record(name + ":background", {o.background});
  std::vector<Band*> bands;
  if (o.multi) {
    for (int k = 0; k < 3; ++k) {
      // With the prefix /tmp/t, band 1 reads /tmp/t_1_0.jpg, /tmp/t_1_1.jpg and so on.
      o.bands[k].prefix = o.prefix + "_" + std::to_string(k);
      if (o.bands[k].count > 0) bands.push_back(&o.bands[k]);
    }
  } else {
    o.single.prefix = o.prefix;
    bands.push_back(&o.single);
  }
  int steps = 0;
  for (Band* b : bands) {
    load(name, b);
    steps = std::max(steps, b->count);
  }

  bool horizontal = name.find("Hori") != std::string::npos;
  // Opened for writing as well, so the scroller itself counts as a writer and the pipe reports no
  // hang-up when another writer closes it.
  int fifo_fd = horizontal ? open(box::path("/dev/HOriFifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
  long pass_ms = std::max(0L, conf_long("SCROLL_PASS_MS", 2000));
  long hold = conf_long("SCROLL_HOLD", -1);
  std::string stopped;
  {
    Screen screen;
    // Without strips the pass is still waited out, and pass_ms / steps below cannot divide by
    // zero.
    if (hold >= 0 || steps == 0) {
      for (Band* b : bands) show_strip(name, &screen, *b, int(hold), o.vertical);
      stopped = wait_stop(sig_fd, fifo_fd, pass_ms);
    } else {
      for (int i = 0; i < steps && stopped.empty(); ++i) {
        for (Band* b : bands) show_strip(name, &screen, *b, i, o.vertical);
        // Equal shares with the remainder dropped: 2000 ms over 3 steps gives 666 ms each.
        stopped = wait_stop(sig_fd, fifo_fd, pass_ms / steps);
      }
    }
  }
  if (!stopped.empty()) journal::record(name + ":stopped-by-" + stopped, {});
  if (fifo_fd >= 0) close(fifo_fd);
  if (sig_fd >= 0) close(sig_fd);
  return 0;
}

}  // namespace scroller
