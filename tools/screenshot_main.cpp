// screenshot: turns a framebuffer (the device or a stand-in file) into a PNG.
//   screenshot <framebuffer> <out.png>
#include "fbpng.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshot <framebuffer> <out.png>\n");
    return 2;
  }
  fbpng::Image img;
  std::string err;
  if (!fbpng::capture(argv[1], &img, &err) || !fbpng::write_png(argv[2], img, &err)) {
    std::fprintf(stderr, "screenshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
