#include "boxroot.h"
#include "boxtext.h"
#include "standins.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string name = boxtext::base_name(argv[0]);
  if (!box::under_root()) {
    std::fprintf(stderr, "%s: a stand-in runs only under a box root (BOX_ROOT)\n", name.c_str());
    return 1;
  }
  // Line buffering sends each finished line out at once, even into a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return standins::run(name, argc, argv);
}
