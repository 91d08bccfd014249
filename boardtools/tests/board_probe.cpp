// board_probe: runs one routine of the board tools' register and I2C
// modules on the current root's board and prints what it returned, for the
// system tests.
//   board_probe read REG COUNT            I2C_Read of the clock chip
//   board_probe read16 REG COUNT          I2C_Read_16bit
//   board_probe write REG BYTE...         I2C_Write
//   board_probe read-nosub COUNT          I2C_Read_NoSubAddr
//   board_probe write-nosub BYTE...       I2C_Write_NoSubAddr
// Options before the command: --device ADDR (default 0xd1), --timing WORD,
// --pins CLOCK DATA (default 3 4).
#include "boxlog.h"
#include "helper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

unsigned long num(const char* s) { return std::strtoul(s, nullptr, 0); }

int usage() {
  std::fprintf(stderr, "usage: board_probe [--device A] [--timing W] [--pins C D] read|read16|write|read-nosub|write-nosub ...\n");
  return 2;
}

void print_bytes(const char* what, int r, const std::vector<RMuint8>& bytes, double took) {
  std::printf("%s %d", what, r);
  for (RMuint8 b : bytes) std::printf(" %02x", b);
  std::printf(" took %.6f\n", took);
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  RMuint8 dev = 0xD1;
  RMuint32 timing = 0;
  RMuint8 clock = 3, data = 4;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string o = argv[i];
    if (o == "--device" && i + 1 < argc) dev = RMuint8(num(argv[++i]));
    else if (o == "--timing" && i + 1 < argc) timing = RMuint32(num(argv[++i]));
    else if (o == "--pins" && i + 2 < argc) {
      clock = RMuint8(num(argv[++i]));
      data = RMuint8(num(argv[++i]));
    } else return usage();
  }
  if (i >= argc) return usage();
  std::string cmd = argv[i++];
  LLAD* llad = nullptr;
  GBUS* gbus = nullptr;
  int r = mum_init(0, &llad, &gbus);
  if (r != MUM_OK) {
    std::printf("mum_init %d\n", r);
    return 1;
  }
  I2CBusDesc_T desc = {gbus, EMI2C_REG_BASE, clock, data, timing, RMuint8(dev & 0xFE), RMuint8(dev | 1)};
  auto t0 = std::chrono::steady_clock::now();
  auto took = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  std::vector<RMuint8> bytes;
  if ((cmd == "read" || cmd == "read16") && i + 2 == argc) {
    bytes.assign(num(argv[i + 1]), 0);
    r = cmd == "read" ? I2C_Read(&desc, RMuint8(num(argv[i])), bytes.data(), RMuint32(bytes.size()))
                      : I2C_Read_16bit(&desc, RMuint16(num(argv[i])), bytes.data(), RMuint32(bytes.size()));
    print_bytes(cmd.c_str(), r, bytes, took());
  } else if (cmd == "read-nosub" && i + 1 == argc) {
    bytes.assign(num(argv[i]), 0);
    r = I2C_Read_NoSubAddr(&desc, bytes.data(), RMuint32(bytes.size()));
    print_bytes(cmd.c_str(), r, bytes, took());
  } else if (cmd == "write" && i + 1 <= argc - 1) {
    RMuint8 reg = RMuint8(num(argv[i++]));
    for (; i < argc; ++i) bytes.push_back(RMuint8(num(argv[i])));
    r = I2C_Write(&desc, reg, bytes.data(), RMuint32(bytes.size()));
    print_bytes(cmd.c_str(), r, {}, took());
  } else if (cmd == "write-nosub") {
    for (; i < argc; ++i) bytes.push_back(RMuint8(num(argv[i])));
    r = I2C_Write_NoSubAddr(&desc, bytes.data(), RMuint32(bytes.size()));
    print_bytes(cmd.c_str(), r, {}, took());
  } else {
    mum_exit(gbus, llad);
    return usage();
  }
  mum_exit(gbus, llad);
  return 0;
}
