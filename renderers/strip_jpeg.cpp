#include "strip_jpeg.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace strips {

namespace {

// Where libjpeg reads 0xAARRGGBB words as they lie in memory (libjpeg-turbo's
// extended colour spaces), rows go to it as they are; the picture it writes
// is the same three-component RGB JPEG as from rows of red, green and blue.
#if defined(JCS_EXTENSIONS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordRows = true;
constexpr J_COLOR_SPACE kWordSpace = JCS_EXT_BGRX;
#elif defined(JCS_EXTENSIONS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kWordRows = true;
constexpr J_COLOR_SPACE kWordSpace = JCS_EXT_XRGB;
#else
constexpr bool kWordRows = false;
constexpr J_COLOR_SPACE kWordSpace = JCS_RGB;
#endif

struct ErrorTrap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void on_error(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "JPEG error: %s\n", text);
  std::longjmp(trap->jump, 1);
}

// Everything that the error jump must not skip lives outside the function
// that calls setjmp.
struct Job {
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  std::vector<unsigned char> row;
  unsigned char* out = nullptr;  // the compressed picture, from libjpeg's memory destination
  unsigned long out_size = 0;
};

bool compress(Job* job, const uint32_t* pixels, int width, int rows, size_t stride, bool trace) {
  jpeg_compress_struct* c = &job->cinfo;
  if (trace) std::fprintf(stderr, "jpeg_std_error\n");
  c->err = jpeg_std_error(&job->trap.mgr);
  job->trap.mgr.error_exit = on_error;
  if (setjmp(job->trap.jump) != 0) {
    jpeg_destroy_compress(c);
    return false;
  }
  if (trace) std::fprintf(stderr, "jpeg_create_compress\n");
  jpeg_create_compress(c);
  jpeg_mem_dest(c, &job->out, &job->out_size);
  c->image_width = JDIMENSION(width);
  c->image_height = JDIMENSION(rows);
  c->input_components = kWordRows ? 4 : 3;
  c->in_color_space = kWordRows ? kWordSpace : JCS_RGB;
  if (trace) std::fprintf(stderr, "jpeg_set_defaults\n");
  jpeg_set_defaults(c);
  if (trace) std::fprintf(stderr, "Bjpeg_start_compress\n");
  jpeg_start_compress(c, TRUE);
  unsigned char* rgb = job->row.data();
  while (c->next_scanline < c->image_height) {
    const uint32_t* src = pixels + size_t(c->next_scanline) * stride;
    JSAMPROW line;
    if (kWordRows) {
      line = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(src));
    } else {
      for (int x = 0; x < width; ++x) {
        uint32_t p = src[x];
        rgb[3 * x] = (unsigned char)(p >> 16);
        rgb[3 * x + 1] = (unsigned char)(p >> 8);
        rgb[3 * x + 2] = (unsigned char)p;
      }
      line = rgb;
    }
    jpeg_write_scanlines(c, &line, 1);
  }
  jpeg_finish_compress(c);
  jpeg_destroy_compress(c);
  return true;
}

}  // namespace

int write_jpeg(const std::string& path, const uint32_t* pixels, int width, int rows, size_t stride, bool trace) {
  if (width <= 0 || rows <= 0 || width > kJpegMaxDimension || rows > kJpegMaxDimension) {
    std::fprintf(stderr, "JPEG error: a picture of %d x %d pixels cannot be written\n", width, rows);
    return -1;
  }
  Job job;
  if (!kWordRows) job.row.resize(size_t(width) * 3);
  bool ok = compress(&job, pixels, width, rows, stride, trace);
  // The picture is written whole into a temporary file beside the target,
  // which then takes its place.
  std::string tmp = path + ".XXXXXX";
  int fd = ok ? mkstemp(&tmp[0]) : -1;
  if (ok && fd < 0) {
    std::fprintf(stderr, "Bad file name (error [%s])\n", std::strerror(errno));
    ok = false;
  }
  if (fd >= 0) {
    fchmod(fd, 0644);
    for (unsigned long off = 0; ok && off < job.out_size;) {
      ssize_t n = ::write(fd, job.out + off, job.out_size - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "Bad file name (error [%s])\n", std::strerror(errno));
        ok = false;
      } else {
        off += (unsigned long)n;
      }
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "Bad file name (error [%s])\n", std::strerror(errno));
      ok = false;
    }
    if (!ok) unlink(tmp.c_str());
  }
  std::free(job.out);
  return ok ? 0 : -1;
}

}  // namespace strips
