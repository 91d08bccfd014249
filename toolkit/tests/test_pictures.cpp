// The picture reader: JPEGs against djpeg, PNGs of every colour type,
// depth, transparency and interlace against pngtopam, unscaled and scaled
// (sampled at floor(k x source / target)), and the inputs it refuses.
#include "picture_support.h"
#include "tk_support.h"

#include "sp_bitmap.h"

#include "atomicfile.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

using pictures::Decoded;

// Owns a fresh directory for one test and removes it with all its contents on destruction, also
// when a fatal assertion leaves the test early. Each test declares it first, so it is destroyed
// last, after the other locals. A copy would make two destructors remove the same tree.
struct Dir {
  std::string path = tk::make_temp_dir();
  ~Dir() { tk::remove_tree(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// The reader's picture at the target size (0 x 0: the picture's own).
bool read_picture(const std::string& path, int tw, int th, Decoded* out, uint8_t alpha = 255) {
  // A failed open returns at once, without a close, and leaves `out` as it was.
  RMBitmapFile f;
  RMBitmapOptions o{alpha, tw, th};
  if (RMOpenBitmapFile(path.c_str(), &f, &o) != RM_BITMAP_OK) return false;
  int w = tw, h = th;
  // If either side is 0, both sides come from the opened file's own record, so the buffer below is
  // sized only after the open has succeeded.
  if (w == 0 || h == 0) {
    w = f.kind == RM_BITMAP_JPEG ? f.jpeg.output_width : f.png.width;
    h = f.kind == RM_BITMAP_JPEG ? f.jpeg.output_height : f.png.height;
  }
  out->w = w;
  out->h = h;
  // The fill makes pixels the decoder never wrote stand out as 0xCDCDCDCD, where a zeroed buffer
  // could pass for transparent black.
  out->bgra.assign(size_t(w) * size_t(h) * 4, 0xCD);
  const RMstatus st = RMBitmapToRaw(out->bgra.data(), &f);
  // The handle is closed after a failed decode too. The check is not fatal, so the decode result
  // still reaches the caller.
  EXPECT_EQ(RMCloseBitmapFile(&f), RM_OK);
  return st == RM_BITMAP_OK;
}

// Every pixel of `got` against the reference sampled at floor(k x sw / dw).
void expect_sampled(const Decoded& got, const Decoded& ref, const std::string& what) {
  // Without this an empty picture would pass, having compared nothing. A fatal failure here leaves
  // only this helper; the calling test goes on.
  ASSERT_GT(got.w, 0) << what;
  size_t bad = 0;
  for (int y = 0; y < got.h; ++y) {
    // The product is widened before the division so that it cannot overflow an int. From 37 source
    // rows to 5 target rows, y = 0..4 reads rows 0, 7, 14, 22 and 29.
    const int sy = int((long long)y * ref.h / got.h);
    for (int x = 0; x < got.w; ++x) {
      const int sx = int((long long)x * ref.w / got.w);
      // The counter moves only on a mismatch, since && stops at equal pixels. The first three are
      // reported one by one, and the total is checked after the loops, so a wholly wrong picture
      // does not flood the log.
      if (got.at(x, y) != ref.at(sx, sy) && bad++ < 3)
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is 0x" << std::hex << got.at(x, y) << ", want 0x"
                      << ref.at(sx, sy);
    }
  }
  EXPECT_EQ(bad, 0u) << what;
}

TEST(PanelPictures, JpegsEqualDjpegUnscaledAndSampled) {
  Dir dir;
  // The names vary in suffix as well as in content, because the suffix matters to the reader:
  // further down, PNG bytes under the name copy.gif are refused.
  struct {
    const char* name;
    int w, h;
    pictures::JpegOptions o;
  } files[] = {
      {"baseline.jpg", 61, 37, {}},
      {"progressive.JPG", 64, 48, {true, false, 75, true}},
      {"gray.jpeg", 33, 20, {false, true, 90, true}},
      {"full444.jpg", 40, 17, {false, false, 95, false}},
      {"wide.jpg", 320, 180, {}},
  };
  for (const auto& f : files) {
    const std::string path = dir.file(f.name);
    ASSERT_TRUE(pictures::write_jpeg(path, f.w, f.h, f.o));
    Decoded ref;
    ASSERT_TRUE(pictures::djpeg(path, &ref)) << f.name;
    ASSERT_EQ(ref.w, f.w);
    // For the 61 x 37 file these are its own size asked for as 0 x 0, the same size asked for
    // outright, 30 x 18, 7 x 5, 123 x 111 and a single pixel. The odd enlargement keeps the width
    // ratio from being a whole number.
    const int targets[][2] = {{0, 0}, {f.w, f.h}, {f.w / 2, f.h / 2}, {7, 5}, {f.w * 2 + 1, f.h * 3}, {1, 1}};
    for (const auto& t : targets) {
      Decoded got;
      ASSERT_TRUE(read_picture(path, t[0], t[1], &got)) << f.name << " at " << t[0] << "x" << t[1];
      expect_sampled(got, ref, std::string(f.name) + " at " + std::to_string(t[0]) + "x" + std::to_string(t[1]));
    }
    // Pictures without alpha take the options' alpha byte.
    Decoded half;
    // Alpha is the fourth byte of each pixel, so the loop looks at bytes 3, 7 and so on up to 59
    // for these 15 pixels.
    ASSERT_TRUE(read_picture(path, 5, 3, &half, 128));
    for (size_t i = 3; i < half.bgra.size(); i += 4) ASSERT_EQ(half.bgra[i], 128);
  }
}

// Walks the product of colour type, depth, interlace and transparency: 20 grey, 8 RGB, 16 palette
// and 4 of each type with an alpha channel, 52 files in all. Each is read at three sizes against
// the same reference.
TEST(PanelPictures, PngsOfEveryKindEqualPngtopam) {
  Dir dir;
  struct Kind {
    int type;
    std::vector<int> depths;
  } kinds[] = {
      {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
      {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  // Numbers the files, picks the spelling of the suffix (odd .png, even .Png) and is passed to the
  // writer as its last argument, so a failure message leads back to one combination.
  int n = 0;
  for (const Kind& k : kinds) {
    for (int depth : k.depths) {
      for (bool interlace : {false, true}) {
        for (bool trns : {false, true}) {
          // The PNG format forbids a tRNS chunk for colour types that already carry an alpha
          // channel.
          if (trns && (k.type & PNG_COLOR_MASK_ALPHA)) continue;
          pictures::PngOptions o{k.type, depth, interlace, trns};
          ++n;
          const std::string name = "p" + std::to_string(n) + (n % 2 ? ".png" : ".Png");
          const std::string what = name + " type " + std::to_string(k.type) + " depth " + std::to_string(depth) +
                                   (interlace ? " interlaced" : "") + (trns ? " tRNS" : "");
          const std::string path = dir.file(name);
          ASSERT_TRUE(pictures::write_png(path, 29, 19, o, uint32_t(n))) << what;
          Decoded ref;
          ASSERT_TRUE(pictures::pngtopam(path, &ref)) << what;
          // pngtopam leaves a truecolour picture's transparent colour opaque;
          // the PNG rule makes it transparent.
          if (k.type == PNG_COLOR_TYPE_RGB && trns)
            for (int y = 0; y < ref.h; ++y)
              for (int x = 0; x < ref.w; ++x)
                if (pictures::is_key_pixel(x, y)) ref.bgra[(size_t(y) * size_t(ref.w) + size_t(x)) * 4 + 3] = 0;
          // From 29 x 19, the second target shrinks both ways. The third doubles the width exactly
          // while the height, 19 to 40, needs uneven repeats.
          const int targets[][2] = {{0, 0}, {13, 9}, {58, 40}};
          for (const auto& t : targets) {
            Decoded got;
            ASSERT_TRUE(read_picture(path, t[0], t[1], &got)) << what;
            expect_sampled(got, ref, what + " at " + std::to_string(t[0]) + "x" + std::to_string(t[1]));
          }
        }
      }
    }
  }
}

TEST(PanelPictures, APaletteIsGivenWithTheHandlesAlpha) {
  Dir dir;
  const std::string png = dir.file("pal.png"), jpg = dir.file("a.jpg"), rgb = dir.file("rgb.png");
  ASSERT_TRUE(pictures::write_png(png, 4, 4, {PNG_COLOR_TYPE_PALETTE, 2, false, false}));
  ASSERT_TRUE(pictures::write_png(rgb, 4, 4, {}));
  ASSERT_TRUE(pictures::write_jpeg(jpg, 4, 4));
  RMBitmapFile f;
  // An alpha other than 255 shows that the palette entries take the byte from the options.
  RMBitmapOptions o{0x40, 0, 0};
  uint32_t pal[256] = {};
  ASSERT_EQ(RMOpenBitmapFile(png.c_str(), &f, &o), RM_BITMAP_OK);
  EXPECT_EQ(RMBitmapGetPalette(pal, &f), RM_BITMAP_OK);
  // Entries are laid out as alpha, red, green, blue from the top byte down, so entry 1 must be
  // 0x4025F44C.
  EXPECT_EQ(pal[1], 0x40000000u | 37u << 16 | 244u << 8 | 76u);
  RMCloseBitmapFile(&f);
  // Neither a JPEG nor an RGB PNG has a palette, so the request must fail while the handle stays
  // open and still needs its close. Null options are accepted by the open.
  for (const std::string& p : {jpg, rgb}) {
    ASSERT_EQ(RMOpenBitmapFile(p.c_str(), &f, nullptr), RM_BITMAP_OK);
    EXPECT_EQ(RMBitmapGetPalette(pal, &f), RM_BITMAP_FAIL) << p;
    RMCloseBitmapFile(&f);
  }
  // The loop has already closed this handle, so this is a second close, which must be reported as
  // such.
  EXPECT_EQ(RMCloseBitmapFile(&f), RM_BITMAP_NOT_OPEN);
}

// Rewrites the size in a JPEG's frame header.
void patch_jpeg_size(const std::string& path, int w, int h) {
  std::string data;
  ASSERT_TRUE(atomicfile::read(path, &data, 1 << 20));
  // Takes the first FF C0 (baseline) or FF C2 (progressive) pair. The bound keeps the last byte
  // written, i + 8, inside the data.
  for (size_t i = 0; i + 9 < data.size(); ++i) {
    const auto m = static_cast<unsigned char>(data[i + 1]);
    if (static_cast<unsigned char>(data[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      // After the two marker bytes come two of length and one of precision, then height before
      // width, each with the high byte first. A side of 16000 is written as 3E 80.
      data[i + 5] = char(h >> 8);
      data[i + 6] = char(h);
      data[i + 7] = char(w >> 8);
      data[i + 8] = char(w);
      ASSERT_EQ(atomicfile::write(path, data), 0);
      return;
    }
  }
  FAIL() << "no frame header in " << path;
}

// Rewrites the size in a PNG's header chunk (with its check sum).
void patch_png_size(const std::string& path, uint32_t w, uint32_t h) {
  std::string data;
  ASSERT_TRUE(atomicfile::read(path, &data, 1 << 20));
  // The signature takes 8 bytes and the chunk length 4, so the chunk's type starts at 12, its
  // width at 16 and its height at 20.
  ASSERT_EQ(data.substr(12, 4), "IHDR");
  // PNG stores its numbers with the high byte first, hence the conversion before the raw copy.
  const uint32_t be[2] = {htonl(w), htonl(h)};
  std::memcpy(&data[16], be, 8);
  // The check sum covers the 4 type bytes and 13 data bytes, from 12 up to 29, where it is stored
  // itself. Left stale, it would get the file refused for the sum, and the size would go untested.
  const uint32_t crc = htonl(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(&data[12]), 17)));
  std::memcpy(&data[29], &crc, 4);
  ASSERT_EQ(atomicfile::write(path, data), 0);
}

TEST(PanelPictures, BadInputsGiveNineAndHoldLittle) {
  Dir dir;
  const std::string good_jpg = dir.file("good.jpg"), good_png = dir.file("good.png");
  ASSERT_TRUE(pictures::write_jpeg(good_jpg, 160, 120));
  ASSERT_TRUE(pictures::write_png(good_png, 40, 30, {}));
  std::string jpg_bytes, png_bytes;
  ASSERT_TRUE(atomicfile::read(good_jpg, &jpg_bytes, 1 << 20));
  ASSERT_TRUE(atomicfile::read(good_png, &png_bytes, 1 << 20));
  // Writes the bytes under the given name and returns the path. It uses EXPECT because a fatal
  // assertion cannot be used in a function that returns a value.
  auto make = [&](const std::string& name, const std::string& bytes) {
    EXPECT_EQ(atomicfile::write(dir.file(name), bytes), 0);
    return dir.file(name);
  };
  // The noise is computed, so it is the same on every run. It begins with a zero byte, which
  // matches neither the JPEG nor the PNG signature.
  std::string noise(3000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) ^ (i >> 3));
  // A progressive picture whose coefficients alone would take 1.5 GB, a
  // sequential one of the same size (read line by line), one beyond the
  // largest side, and PNGs likewise.
  pictures::JpegOptions prog;
  prog.progressive = true;
  const std::string big_prog = dir.file("bigprog.jpg"), big_seq = dir.file("bigseq.jpg");
  const std::string huge_prog = dir.file("hugeprog.jpg"), huge_png = dir.file("huge.png"),
                    big_png = dir.file("big.png");
  ASSERT_TRUE(pictures::write_jpeg(big_prog, 16, 16, prog));
  ASSERT_TRUE(pictures::write_jpeg(big_seq, 16, 16));
  ASSERT_TRUE(pictures::write_jpeg(huge_prog, 16, 16, prog));
  ASSERT_TRUE(pictures::write_png(huge_png, 8, 8, {PNG_COLOR_TYPE_RGB, 8, true, false}));
  ASSERT_TRUE(pictures::write_png(big_png, 8, 8, {PNG_COLOR_TYPE_RGB, 8, true, false}));
  // The sizes are patched in after writing, so the files stay small on disk. 65000 still fits the
  // JPEG header's 16-bit field, whose top is 65535.
  patch_jpeg_size(big_prog, 16000, 16000);
  patch_jpeg_size(big_seq, 16000, 16000);
  patch_jpeg_size(huge_prog, 65000, 65000);
  patch_png_size(huge_png, 100000, 100000);
  patch_png_size(big_png, 16000, 16000);

  // 6 is success and 9 is failure; where the open fails, the 0 for decode is never looked at.
  // Opening needs the start of a file only, so the halved files open and then fail to decode. The
  // 40 bytes of head.png stop 7 bytes past the header chunk, and that is too little even to open.
  struct {
    std::string path;
    RMstatus open, decode;  // decode: at 20 x 10
  } cases[] = {
      {good_jpg, 6, 6},
      {good_png, 6, 6},
      {make("copy.gif", png_bytes), 9, 0},
      {make("png", png_bytes), 9, 0},
      {make("p.PnG", png_bytes), 6, 6},
      {make("noise.jpg", noise), 9, 0},
      {make("noise.png", noise), 9, 0},
      {make("half.jpg", jpg_bytes.substr(0, jpg_bytes.size() / 2)), 6, 9},
      {make("half.png", png_bytes.substr(0, png_bytes.size() / 2)), 6, 9},
      {make("head.png", png_bytes.substr(0, 40)), 9, 0},
      {make("empty.jpg", ""), 9, 0},
      {make("empty.png", ""), 9, 0},
      {dir.file("absent.jpg"), 9, 0},
      {big_prog, 9, 0},
      {big_seq, 6, 9},
      {huge_prog, 9, 0},
      {huge_png, 9, 0},
      {big_png, 6, 9},
  };
  for (const auto& c : cases) {
    RMBitmapFile f;
    RMBitmapOptions o{255, 20, 10};
    // Fatal, because the steps below depend on whether the handle is open.
    ASSERT_EQ(RMOpenBitmapFile(c.path.c_str(), &f, &o), c.open) << c.path;
    if (c.open != RM_BITMAP_OK) {
      EXPECT_EQ(f.file, nullptr) << "nothing stays open: " << c.path;
      continue;
    }
    // The buffer fits the 20 x 10 target, not the picture. Even for a file claiming 16000 x 16000,
    // the decoder may write no more than these 800 bytes.
    std::vector<uint8_t> px(20 * 10 * 4);
    EXPECT_EQ(RMBitmapToRaw(px.data(), &f), c.decode) << c.path;
    // A decode that failed must still leave a handle that closes normally.
    EXPECT_EQ(RMCloseBitmapFile(&f), RM_OK) << c.path;
  }
  // Targets the caller could not hold are refused before the file is read.
  for (int side : {8193, -1, 100000}) {
    RMBitmapFile f;
    RMBitmapOptions o{255, side, 10};
    EXPECT_EQ(RMOpenBitmapFile(good_png.c_str(), &f, &o), RM_BITMAP_FAIL) << side;
    EXPECT_EQ(sp_load_image(good_png.c_str(), side, 10), nullptr) << side;
  }
  // Unlike the reader, where 0 x 0 asks for the picture's own size, this call refuses a zero
  // width.
  EXPECT_EQ(sp_load_image(good_png.c_str(), 0, 10), nullptr);
  EXPECT_EQ(RMOpenBitmapFile(nullptr, nullptr, nullptr), RM_BITMAP_FAIL);
}

// A small HTTP server on 127.0.0.1: /pic.png is a picture, anything else
// 404; with `silent` it accepts and never answers.
class Server {
 public:
  // The port is left at zero in the cleared address, so the system picks a free one and
  // getsockname tells which. The thread starts last, once the socket is listening and `port_` is
  // set, so a client can connect as soon as the constructor returns.
  Server(std::string body, bool silent) : body_(std::move(body)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits for it, and only then are the
  // sockets closed, when no other thread uses `fd_` or `held_`. An idle server notices the flag
  // within about 50 ms.
  ~Server() {
    done_ = true;
    thread_.join();
    for (int c : held_) close(c);
    close(fd_);
  }
  std::string url(const std::string& what) const { return "http://127.0.0.1:" + std::to_string(port_) + what; }

 private:
  void serve() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      // The short wait brings the loop back to `done_` regularly; a plain blocking accept would
      // keep the destructor's join waiting for a client.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (silent_) {
        // The connection is kept open on purpose. Closing it would give the client an immediate
        // end of stream instead of a wait that has to time out.
        held_.push_back(c);
        continue;
      }
      char req[2048];
      // One byte is held back for the terminator. A failed or empty receive becomes an empty
      // string, which gets the 404.
      ssize_t n = recv(c, req, sizeof req - 1, 0);
      req[n > 0 ? n : 0] = '\0';
      // The match has to be at the very start of the request, and the space after the name keeps
      // longer paths from matching.
      std::string head = std::strstr(req, "GET /pic.png ") == req
                             ? "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_
                             : std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      // Without the flag, a client that has already hung up would raise SIGPIPE and end the whole
      // test program.
      send(c, head.data(), head.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  std::string body_;
  bool silent_;
  int fd_ = -1, port_ = 0;
  // Atomic because the test's thread sets it while the server's thread reads it. `held_` needs no
  // lock: only the server's thread touches it until the join.
  std::atomic<bool> done_{false};
  std::vector<int> held_;
  std::thread thread_;
};

TEST(PanelPictures, HttpPicturesAndFetchFailures) {
  Dir dir;
  const std::string local = dir.file("pic.png");
  ASSERT_TRUE(pictures::write_png(local, 12, 8, {}));
  std::string bytes;
  ASSERT_TRUE(atomicfile::read(local, &bytes, 1 << 20));
  Decoded ref, got;
  // The same reader gives the reference from disk, so the comparison below is about the transfer
  // and not about decoding.
  ASSERT_TRUE(read_picture(local, 0, 0, &ref));
  {
    Server server(bytes, false);
    ASSERT_TRUE(read_picture(server.url("/pic.png"), 0, 0, &got));
    EXPECT_EQ(got.bgra, ref.bgra);
    RMBitmapFile f;
    EXPECT_EQ(RMOpenBitmapFile(server.url("/gone.png").c_str(), &f, nullptr), RM_BITMAP_FAIL);
  }
  {
    Server silent(bytes, true);
    // Short limits let the silent server fail quickly. They are not tied to one handle, so longer
    // ones are set again before the test ends.
    fetchSetTimeouts(300, 600);
    RMBitmapFile f;
    EXPECT_EQ(RMOpenBitmapFile(silent.url("/pic.png").c_str(), &f, nullptr), RM_BITMAP_FAIL);
    fetchSetTimeouts(10000, 60000);
  }
}

TEST(PanelPictures, ScalersSampleAtTheFloor) {
  // Rows and columns alike: 2 to 5 repeats 0, 0, 0, 1, 1; 1920 to 960
  // takes every second.
  struct {
    int sw, dw;
  } cases[] = {{2, 5}, {1920, 960}, {7, 3}, {5, 5}, {1, 4}, {13, 1}};
  for (const auto& c : cases) {
    // The filler 0xDEAD is larger than any index used here (at most 1919), so an entry that was
    // never written cannot pass.
    std::vector<uint32_t> src(size_t(c.sw)), dst(size_t(c.dw), 0xDEADu);
    // Each source entry holds its own index, so the output names the column it was taken from: 7
    // to 3 must give 0, 2, 4.
    for (int i = 0; i < c.sw; ++i) src[size_t(i)] = uint32_t(i);
    sp_scale_line(src.data(), dst.data(), c.sw, c.dw);
    for (int k = 0; k < c.dw; ++k) EXPECT_EQ(dst[size_t(k)], uint32_t((long long)k * c.sw / c.dw)) << c.sw << "->" << c.dw;
  }
  // 16-bit pictures, two pixels a unit; a repeated row is a copy.
  std::vector<uint16_t> src(8 * 3), dst(4 * 5, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i);
  // The row lengths are in bytes: 16 for 8 pixels and 8 for 4. Halving four units to two takes
  // units 0 and 2, which are pixels 0, 1, 4 and 5.
  sp_scale_image(reinterpret_cast<uint8_t*>(src.data()), 8, 3, 16, reinterpret_cast<uint8_t*>(dst.data()), 4, 5, 8);
  // Row r comes from floor(r x 3 / 5). The last output row is therefore source row 2, with the
  // values 16, 17, 20 and 21.
  const int rows[5] = {0, 0, 1, 1, 2};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(dst[size_t(r) * 4 + 0], rows[r] * 8 + 0) << r;
    EXPECT_EQ(dst[size_t(r) * 4 + 1], rows[r] * 8 + 1) << r;
    EXPECT_EQ(dst[size_t(r) * 4 + 2], rows[r] * 8 + 4) << r;
    EXPECT_EQ(dst[size_t(r) * 4 + 3], rows[r] * 8 + 5) << r;
  }
}

TEST(PanelPictures, YuvConvertersFollowTheIntegerBt601) {
  // The last two rows lie outside the nominal video range and need results held to 0 and 255.
  struct {
    uint8_t y, u, v, r, g, b;
  } cases[] = {
      {16, 128, 128, 0, 0, 0},   {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
      {145, 54, 34, 0, 255, 1},  {41, 240, 110, 0, 0, 255},      {0, 0, 0, 0, 135, 0},
      {255, 255, 255, 255, 125, 255},
  };
  for (const auto& c : cases) {
    uint8_t r, g, b;
    yuv444_rgb888(c.y, c.u, c.v, &r, &g, &b);
    EXPECT_EQ(r, c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(g, c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    EXPECT_EQ(b, c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    // The 16-bit form is the 8-bit result with its low bits dropped, not rounded: 0, 255, 1
    // becomes 0x07E0.
    EXPECT_EQ(yuv444_rgb565(c.y, c.u, c.v), uint16_t((c.r & 0xF8) << 8 | (c.g & 0xFC) << 3 | c.b >> 3));
  }
  // Two pixel pairs of 4:2:2 in two rows.
  const uint8_t src[16] = {90, 81, 240, 16, 128, 235, 128, 16, 54, 145, 34, 145, 240, 41, 110, 41};
  uint8_t yuv[12], rgb[2 * 14] = {}, p565[2 * 10] = {};
  yuv422_yuv444(src, yuv, 4);
  const uint8_t want444[12] = {81, 90, 240, 16, 90, 240, 235, 128, 128, 16, 128, 128};
  EXPECT_EQ(std::memcmp(yuv, want444, 12), 0);
  // The last two arguments are the source and target row lengths in bytes. A target row has 12
  // bytes of pixels and 2 of padding.
  yuv422_rgb888(src, rgb, 4, 2, 8, 14);
  const uint8_t row0[12] = {255, 0, 0, 179, 0, 0, 255, 255, 255, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rgb, row0, 12), 0);
  // The second row has to start at byte 14; a converter that ignored the padding would put it at
  // 12.
  EXPECT_EQ(rgb[14 + 0], 0);
  EXPECT_EQ(rgb[14 + 1], 255);
  yuv422_rgb565(src, p565, 4, 2, 8, 10);
  uint16_t first;
  std::memcpy(&first, p565, 2);
  EXPECT_EQ(first, 0xF800);
}

}  // namespace
