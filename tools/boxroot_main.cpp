// boxroot: lays out a box root for people, the demo and tests.
//   boxroot create <dir> [--no-sample] [--unmounted] [--no-board] [--device NAME[:notfat]]... [--bin DIR]
//   boxroot stop <dir>       (ends its processes, removes its queues, keeps the files)
//   boxroot destroy <dir>
//   boxroot journal <dir>
#include "boxroot.h"
#include "journal.h"
#include "rootbuilder.h"

#include <cstdio>
#include <cstring>
#include <string>

// Exits with 2, so a caller can tell a wrong command line from a failed create, which exits with
// 1.
static int usage() {
  std::fprintf(stderr,
               "usage: boxroot create <dir> [--no-sample] [--unmounted] [--no-board] [--device NAME[:notfat]]...\n"
               "                      [--bin DIR]\n"
               "       boxroot stop <dir>\n"
               "       boxroot destroy <dir>\n"
               "       boxroot journal <dir>\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1], dir = argv[2];
  if (cmd == "create") {
    rootbuilder::Options opt;
    bool devices_given = false;
    for (int i = 3; i < argc; ++i) {
      std::string a = argv[i];
      // An option that needs a value but stands last fails its i + 1 test and ends in the usage
      // text.
      if (a == "--no-sample") opt.with_sample = false;
      else if (a == "--unmounted") opt.mounted = false;
      else if (a == "--no-board") opt.with_board = false;
      else if (a == "--bin" && i + 1 < argc) opt.build_bin = argv[++i];
      else if (a == "--device" && i + 1 < argc) {
        // The first --device drops the default list, later ones add to it. With "--device sda1
        // --device sdb1:notfat" the list is sda1, then sdb1, and create gives the sample and the
        // /opt mount to the first.
        if (!devices_given) opt.devices.clear();
        devices_given = true;
        std::string d = argv[++i];
        rootbuilder::Device dev;
        size_t c = d.find(':');
        // Without a colon c is npos, and substr then keeps the whole name.
        dev.name = d.substr(0, c);
        if (c != std::string::npos && d.substr(c + 1) == "notfat") dev.fat = false;
        opt.devices.push_back(dev);
      } else return usage();
    }
    std::string err;
    if (rootbuilder::create(dir, opt, &err) != 0) {
      std::fprintf(stderr, "boxroot: %s\n", err.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "stop") {
    // stop reports nothing back, so the exit code is 0 even when the folder does not exist.
    rootbuilder::stop(dir);
    return 0;
  }
  if (cmd == "destroy") {
    rootbuilder::destroy(dir);
    return 0;
  }
  if (cmd == "journal") {
    // read_all takes no folder, so the current root must be set first.
    box::set_root(dir);
    for (const auto& e : journal::read_all()) {
      std::printf("%.3f %d %s", e.time, e.pid, e.name.c_str());
      for (const auto& a : e.args) std::printf(" [%s]", a.c_str());
      std::printf("\n");
    }
    return 0;
  }
  return usage();
}
