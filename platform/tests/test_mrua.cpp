// The SDK services on a host: the instance and the graphics engine's
// properties, engine memory, the failure switch, the I2C service and the
// register bus, the file layer, the libjpeg source and the HTTP client
// (against a small server on 127.0.0.1).
#include "gbus.h"
#include "mrua.h"
#include "mrua_sim.h"
#include "rmfile.h"
#include "rmi2c.h"

#include "boxroot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

// mkdtemp fills in the six X's in place, so the template has to be a writable array. The returned
// string copies the name before that array goes out of scope.
std::string temp_dir() {
  char tmpl[] = "/tmp/mrua-XXXXXX";
  return mkdtemp(tmpl);
}
// The result goes back to nftw, which stops its walk at the first non-zero value, so a failed
// removal ends the clean-up early. ::remove takes both files and empty directories.
int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
// FTW_DEPTH hands over a directory after its contents, so it is empty by the time it is removed.
// FTW_PHYS keeps the walk from following symbolic links out of the tree.
void remove_tree(const std::string& d) { nftw(d.c_str(), rm_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Opens with a zero DRAM address and size, for tests that care only whether the engine is free,
// taken or absent.
RMstatus open_engine(RUA* rua, RMuint32 index) {
  RMGFXOpenProfile p{RUA_GFX_PROFILE_KIND, 1, 0, 0, 0, 0};
  return RUASetProperty(rua, RUAGfxEngineModule(index), RUA_GFX_OPEN, &p, sizeof p, nullptr, 0);
}

TEST(Mrua, EnginesOpenOnceAndAnswerBusyWhenTold) {
  RUA* rua = nullptr;
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  // The category goes in and the count comes out, each as a 4-byte value. With a count of 2 the
  // valid engine indexes are 0 and 1, which the open of index 2 below relies on.
  RMuint32 category = RUA_MODULE_GFX_ENGINE, count = 0;
  ASSERT_EQ(RUAExchangeProperty(rua, RUA_MODULE_ENUMERATOR, RUA_ENUM_MODULE_COUNT, &category, 4, &count, 4), RM_OK);
  EXPECT_EQ(count, 2u);
  RMuint32 kind = RUA_GFX_PROFILE_KIND;
  RMGFXDramSize sizes{};
  ASSERT_EQ(RUAExchangeProperty(rua, RUAGfxEngineModule(0), RUA_GFX_DRAM_SIZE, &kind, 4, &sizes, sizeof sizes), RM_OK);
  EXPECT_GT(sizes.size0, 0u);
  // The profile names DRAM the engine checks.
  RMGFXOpenProfile bad{RUA_GFX_PROFILE_KIND, 1, 0x12345678, sizes.size0, 0, 0};
  // The address did not come from RUAMalloc, so the open fails. It must also leave the engine
  // free, because the next open of the same engine has to succeed.
  EXPECT_EQ(RUASetProperty(rua, RUAGfxEngineModule(0), RUA_GFX_OPEN, &bad, sizeof bad, nullptr, 0), RM_ERROR);
  RMGFXOpenProfile good{RUA_GFX_PROFILE_KIND, 1, RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, sizes.size0), sizes.size0, 0, 0};
  EXPECT_EQ(RUASetProperty(rua, RUAGfxEngineModule(0), RUA_GFX_OPEN, &good, sizeof good, nullptr, 0), RM_OK);
  EXPECT_EQ(open_engine(rua, 0), RM_ERROR) << "an open engine is taken";
  EXPECT_EQ(open_engine(rua, 1), RM_OK);
  EXPECT_EQ(open_engine(rua, 2), RM_ERROR) << "there is no third engine";

  // Set after the opens, so that the glyph queries use up the two busy answers: two calls return
  // RM_PENDING and the third, with the same arguments, returns the result. A caller has to repeat
  // the call while it is pending.
  mrua_sim::set_busy_answers(2);
  RMGFXGlyphSizeQuery q{1000, 0, 0, 0, 900, 700, 2048, 1900, -500, 0, 40};
  RMGFXGlyphSize s{};
  EXPECT_EQ(RUAExchangeProperty(rua, RUAGfxEngineModule(0), RUA_GFX_GLYPH_SIZE, &q, sizeof q, &s, sizeof s), RM_PENDING);
  EXPECT_EQ(RUAExchangeProperty(rua, RUAGfxEngineModule(0), RUA_GFX_GLYPH_SIZE, &q, sizeof q, &s, sizeof s), RM_PENDING);
  ASSERT_EQ(RUAExchangeProperty(rua, RUAGfxEngineModule(0), RUA_GFX_GLYPH_SIZE, &q, sizeof q, &s, sizeof s), RM_OK);
  // The width rounds to the nearest pixel: 1000 * 40 + 1024 = 41024, and 41024 / 2048 gives 20.
  EXPECT_EQ(s.width, (1000u * 40 + 1024) / 2048);
  // The height spans 1900 down to -500, so 2400 units, and rounds up: 96000 / 2048 is 46.875, and
  // adding 2047 before the division makes it 47.
  EXPECT_EQ(s.height, (2400u * 40 + 2047) / 2048);
  // A record of the wrong size is refused.
  EXPECT_EQ(RUAExchangeProperty(rua, RUAGfxEngineModule(0), RUA_GFX_GLYPH_SIZE, &q, 20, &s, sizeof s),
            RM_INVALIDPARAMETER);
  // The first close succeeds and the second fails, since the engine is no longer open. Engine 0 is
  // left open on purpose for the destroy below to release.
  EXPECT_EQ(RUASetProperty(rua, RUAGfxEngineModule(1), RUA_GFX_CLOSE, nullptr, 0, nullptr, 0), RM_OK);
  EXPECT_EQ(RUASetProperty(rua, RUAGfxEngineModule(1), RUA_GFX_CLOSE, nullptr, 0, nullptr, 0), RM_ERROR);
  ASSERT_EQ(RUADestroyInstance(rua), RM_OK);

  // Destroying the instance gave its engines back.
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  EXPECT_EQ(open_engine(rua, 0), RM_OK);
  RUADestroyInstance(rua);
}

TEST(Mrua, EngineMemoryIsMappedOnlyWhileLocked) {
  RUA* rua = nullptr;
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  // Address 0 is the failure value of RUAMalloc, so a request for no bytes gets it as well.
  EXPECT_EQ(RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 0), 0u);
  EXPECT_EQ(RUAMalloc(rua, 0, 3, 100), 0u) << "only uncached DRAM";
  RMuint32 a = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 1000), b = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 1000);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // Blocks start on 64-byte boundaries, and the second block must begin at or after the end of the
  // first.
  EXPECT_EQ(a % 64, 0u);
  EXPECT_GE(b, a + 1000);
  EXPECT_EQ(RUAMap(rua, a, 1000), nullptr) << "not locked";
  // A lock may begin inside a block. This one runs from byte 100 for 900 bytes and so ends exactly
  // at the block's end, byte 1000.
  ASSERT_EQ(RUALock(rua, a + 100, 900), RM_OK);
  RMuint8* p = RUAMap(rua, a + 100, 900);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 900);  // the whole range is ours
  // One byte more than the range above is refused, which pins the check to the requested size and
  // not to the rounded-up one.
  EXPECT_EQ(RUALock(rua, a + 100, 901), RM_ERROR) << "past the block's end";
  // Bytes 999 and 1000 are asked for; the second lies outside the block, so there is no mapping
  // even though a lock is held on the rest.
  EXPECT_EQ(RUAMap(rua, a + 999, 2), nullptr);
  RUAUnMap(rua, p, 900);
  EXPECT_EQ(RUAUnLock(rua, a + 100, 900), RM_OK);
  EXPECT_EQ(RUAUnLock(rua, a + 100, 900), RM_ERROR) << "not locked any more";
  RUAFree(rua, a);
  EXPECT_EQ(RUALock(rua, a, 10), RM_ERROR) << "freed";
  mrua_sim::set_failures(mrua_sim::FAIL_MEMORY);
  EXPECT_EQ(RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 10), 0u);
  // The switch is shared by the whole process, so each test that sets it clears it again before it
  // ends.
  mrua_sim::set_failures(0);
  RUADestroyInstance(rua);
}

TEST(Mrua, FreedEngineMemoryIsHandedOutAgain) {
  // The 8-bit text path takes and frees a scratch block for every string it
  // draws: freed ranges must come back, or the window runs out.
  RUA* rua = nullptr;
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  // The small second block sits behind the first, so freeing the first leaves a hole of its own
  // size with a live block after it.
  RMuint32 a = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 60000), b = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 100);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  RUAFree(rua, a);
  RMuint32 again = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 60000);
  EXPECT_EQ(again, a) << "the freed range is used again";
  // The hole is filled again by now, so both new blocks have to go behind the 100-byte one. The
  // asserts below check this by address.
  RMuint32 small = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 10);
  RMuint32 big = RUAMalloc(rua, 0, RUA_DRAM_UNCACHED, 70000);
  ASSERT_NE(small, 0u);
  ASSERT_NE(big, 0u);
  EXPECT_GE(small, b + 100) << "no block lies on another";
  EXPECT_GE(big, small + 10);
  // Every block is whole and apart from the others.
  ASSERT_EQ(RUALock(rua, again, 60000), RM_OK);
  ASSERT_EQ(RUALock(rua, big, 70000), RM_OK);
  RMuint8* p = RUAMap(rua, again, 60000);
  RMuint8* q = RUAMap(rua, big, 70000);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  std::memset(p, 1, 60000);
  std::memset(q, 2, 70000);
  // The second fill came after the first, so a last byte that is still 1 shows that the two
  // mappings do not run into each other there.
  EXPECT_EQ(p[59999], 1);
  RUAUnLock(rua, again, 60000);
  RUAUnLock(rua, big, 70000);
  RUADestroyInstance(rua);
}

TEST(Mrua, TheFailureSwitchInProcessAndInTheRoot) {
  RUA* rua = nullptr;
  mrua_sim::set_failures(mrua_sim::FAIL_INSTANCE);
  EXPECT_EQ(RUACreateInstance(&rua, 0), RM_ERROR);
  // A failed create leaves the caller's pointer null.
  EXPECT_EQ(rua, nullptr);
  mrua_sim::set_failures(0);

  std::string dir = temp_dir();
  mkdir((dir + "/etc").c_str(), 0755);
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the root is switched. The list takes a comma followed by a space, and the other key in
  // the file must not disturb it.
  std::ofstream(dir + "/etc/standin.conf") << "SCROLL_PASS_MS=2000\nMRUA_FAIL=i2c, gbus\n";
  box::set_root(dir);
  EXPECT_TRUE(mrua_sim::failing(mrua_sim::FAIL_I2C));
  EXPECT_TRUE(mrua_sim::failing(mrua_sim::FAIL_GBUS));
  // A service missing from the list keeps working, as the successful create below shows.
  EXPECT_FALSE(mrua_sim::failing(mrua_sim::FAIL_INSTANCE));
  EXPECT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  RUADestroyInstance(rua);
  // The root goes back before the directory is deleted, so that later tests do not look for their
  // settings in a tree that is gone.
  box::set_root("/");
  remove_tree(dir);
}

// ---- I2C and register bus ---------------------------------------------------------

// A clock chip at 0xD0 with 16 registers.
struct FakeBus : mrua_sim::I2CBus {
  // Looking up a register that was never written creates it with the value 0.
  std::map<RMuint32, RMuint8> regs;
  std::vector<std::string> log;
  // The transfer is logged before the address is checked, so refused ones show up too. Numbers are
  // decimal, then a slash and the width of the sub-address. Several bytes come from consecutive
  // registers.
  bool read(RMuint8 address, RMuint32 sub, int sub_bytes, RMuint8* data, RMuint32 count) override {
    log.push_back("r " + std::to_string(address) + " " + std::to_string(sub) + "/" + std::to_string(sub_bytes));
    if (address != 0xD0) return false;
    for (RMuint32 i = 0; i < count; ++i) data[i] = regs[sub + i];
    return true;
  }
  bool write(RMuint8 address, RMuint32 sub, int sub_bytes, const RMuint8* data, RMuint32 count) override {
    log.push_back("w " + std::to_string(address) + " " + std::to_string(sub) + "/" + std::to_string(sub_bytes));
    if (address != 0xD0) return false;
    for (RMuint32 i = 0; i < count; ++i) regs[sub + i] = data[i];
    return true;
  }
};

TEST(Mrua, TheI2CServiceReachesTheDeviceOnTheBus) {
  RUA* rua = nullptr;
  ASSERT_EQ(RUACreateInstance(&rua, 0), RM_OK);
  // FakeBus answers 0xD0 alone, so the transfers below succeed only if the service drops the low
  // bit: 0xD1 becomes 0xD0, which is the 208 in the log.
  RMI2CDevice clock{rua, RUA_MODULE_I2C, 1, 0xD1, 100, 0, 0};  // the read address names the same chip
  RMI2COps ops;
  rmi2c_fill_ops(&ops, &clock);
  EXPECT_EQ(ops.read_large_data, ruai2c_read_large_data);
  RMuint8 v = 0;
  EXPECT_EQ(rmi2c_read(&ops, RM_I2C_SUBADDRESS_8, 1, &v), RM_ERROR) << "nothing on the bus yet";

  // The service keeps using this object while it is attached, so it is detached below before it
  // goes out of scope.
  FakeBus bus;
  bus.regs[1] = 0x89;
  mrua_sim::attach_i2c(&bus);
  // The probe stores its finding in the device record that the ops were filled from: burst starts
  // at 0 and becomes 1.
  EXPECT_EQ(rmi2c_check_burst(&ops), RM_OK);
  EXPECT_EQ(clock.burst, 1u);
  ASSERT_EQ(rmi2c_read(&ops, RM_I2C_SUBADDRESS_8, 1, &v), RM_OK);
  EXPECT_EQ(v, 0x89);
  // Clears the top bit and keeps the rest: 0x89 & 0x7F is 0x09.
  ASSERT_EQ(rmi2c_write(&ops, RM_I2C_SUBADDRESS_8, 1, v & 0x7F), RM_OK);
  EXPECT_EQ(bus.regs[1], 0x09);
  // A 16-bit sub-address reaches the bus as one number with a width of 2 bytes: 0x0102 is the 258
  // in the log.
  ASSERT_EQ(rmi2c_write(&ops, RM_I2C_SUBADDRESS_16, 0x0102, 5), RM_OK);
  EXPECT_EQ(bus.log.back(), "w 208 258/2");
  EXPECT_EQ(rmi2c_read(&ops, 9, 1, &v), RM_INVALIDPARAMETER) << "no such sub-address form";

  RMI2CDevice other{rua, RUA_MODULE_I2C, 1, 0x4E, 100, 0, 0};
  RMI2COps other_ops;
  rmi2c_fill_ops(&other_ops, &other);
  EXPECT_EQ(rmi2c_write(&other_ops, RM_I2C_SUBADDRESS_8, 6, 255), RM_ERROR) << "no device answers at 0x4E";

  // The bus is still attached and has just answered, so the error comes from the switch alone.
  mrua_sim::set_failures(mrua_sim::FAIL_I2C);
  EXPECT_EQ(rmi2c_read(&ops, RM_I2C_SUBADDRESS_8, 1, &v), RM_ERROR);
  mrua_sim::set_failures(0);
  mrua_sim::attach_i2c(nullptr);
  RUADestroyInstance(rua);
}

struct FakeRegisters : mrua_sim::RegisterSpace {
  std::map<RMuint32, RMuint32> words;
  // A register that was never set reads as 0, and the lookup adds it to the map.
  RMuint32 read(RMuint32 reg) override { return words[reg]; }
  void write(RMuint32 reg, RMuint32 value) override { words[reg] = value; }
};

TEST(Mrua, TheRegisterBusOpensOnlyWithRegistersBehindIt) {
  EXPECT_EQ(llad_open("0"), nullptr) << "no driver on a plain host";
  FakeRegisters regs;
  mrua_sim::attach_registers(&regs);
  // Registers are attached by now, so the name alone causes the refusal: empty, too large,
  // negative, not a number, and a number with a letter after it.
  for (const char* bad : {"", "16", "-1", "x", "1x"}) EXPECT_EQ(llad_open(bad), nullptr) << bad;
  LLAD* driver = llad_open("0");
  ASSERT_NE(driver, nullptr);
  GBUS* bus = gbus_open(driver);
  ASSERT_NE(bus, nullptr);
  // Each direction is checked against the map and not by writing and reading back through the bus,
  // which would miss an address error made the same way in both calls.
  gbus_write_uint32(bus, 0x10504, 0x1000100);
  EXPECT_EQ(regs.words[0x10504], 0x1000100u);
  regs.words[0x27110] = 0x10;
  EXPECT_EQ(gbus_read_uint32(bus, 0x27110), 0x10u);
  // The bus was opened on the driver, so it is closed first.
  gbus_close(bus);
  llad_close(driver);

  mrua_sim::set_failures(mrua_sim::FAIL_GBUS);
  EXPECT_EQ(llad_open("0"), nullptr);
  mrua_sim::set_failures(0);
  mrua_sim::attach_registers(nullptr);
}

// ---- files and JPEG -------------------------------------------------------------

TEST(Mrua, FilesReadToTheirEnd) {
  std::string dir = temp_dir();
  std::ofstream(dir + "/a.txt") << "0123456789";
  RMnonAscii* name = RMnonAsciiFromAscii((dir + "/a.txt").c_str());
  RMfile f = RMOpenFile(name, RM_FILE_OPEN_READ);
  // The name is needed only for the open; the file stays usable after it is freed.
  RMFreeNonAscii(name);
  ASSERT_NE(f, nullptr);
  char buf[8];
  RMuint32 got = 0;
  // Ten bytes through an 8-byte buffer: 8, then 2, then the end. A short read still returns RM_OK,
  // so a caller must go by the count; RM_ERRORENDOFFILE comes only when nothing is left.
  ASSERT_EQ(RMReadFile(f, buf, 8, &got), RM_OK);
  EXPECT_EQ(got, 8u);
  ASSERT_EQ(RMReadFile(f, buf, 8, &got), RM_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(RMReadFile(f, buf, 8, &got), RM_ERRORENDOFFILE);
  EXPECT_EQ(got, 0u);
  // Seeking works after the end was reached and makes the file readable again. Byte 3 of the
  // digits is '3'.
  ASSERT_EQ(RMSeekFile(f, 3, RM_FILE_SEEK_START), RM_OK);
  ASSERT_EQ(RMReadFile(f, buf, 1, &got), RM_OK);
  EXPECT_EQ(buf[0], '3');
  EXPECT_EQ(RMCloseFile(f), RM_OK);
  EXPECT_EQ(RMOpenFile((dir + "/missing").c_str(), RM_FILE_OPEN_READ), nullptr);
  // A null cookie gives a null file, so the result of a failed fetch does not turn into an open
  // one.
  EXPECT_EQ(RMOpenFileCookie(nullptr, RM_FILE_OPEN_READ, &httpFileOps), nullptr);

  struct Case {
    const char *a, *b;
    RMuint32 n;
    bool full, first_n;
  };
  // Both functions return non-zero for a match, the reverse of strcmp. The two URLs agree for 7
  // characters and differ at the eighth; in the last case the third position compares the end of
  // "ab" with 'c'.
  const Case cases[] = {{"photo.JPG", "photo.jpg", 4, true, true}, {".Png", ".png", 4, true, true},
                        {"HTTP://x", "http://y", 7, false, true},  {"abc", "abd", 2, false, true},
                        {"ab", "abc", 3, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RMCompareAsciiCaseInsensitively(c.a, c.b) != 0, c.full) << c.a << " " << c.b;
    EXPECT_EQ(RMNCompareAsciiCaseInsensitively(c.a, c.b, c.n) != 0, c.first_n) << c.a << " " << c.b;
  }
  remove_tree(dir);
}

// Makes a picture of a single colour, so a decoded pixel can be checked without regard to its
// exact place.
std::string jpeg_bytes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself because the pointer starts as null. Pointer and
  // size are final only after jpeg_finish_compress, and the caller has to free the buffer.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set before this call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[size_t(x) * 3] = r;
    row[size_t(x) * 3 + 1] = g;
    row[size_t(x) * 3 + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop. The same row is sent
  // each time.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  free(mem);
  return out;
}

// Decodes a JPEG from an SDK file; the middle pixel, or -1 channels on failure.
std::vector<int> decode_middle(RMfile f, int* w, int* h) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The error handler has to be in place before the create call, which may already report through
  // it.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  // Connects the SDK file as the data source; this has to come after the create, which clears the
  // structure, and before the header is read.
  jpeg_stdio_src_rm_file(&d, f);
  std::vector<int> px{-1, -1, -1};
  if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
    // Reading the header picks a default output colour space, so the choice of RGB must come after
    // it and before decompression starts. The three bytes per pixel below rest on it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    *w = int(d.output_width);
    *h = int(d.output_height);
    std::vector<unsigned char> row(size_t(d.output_width) * 3);
    while (d.output_scanline < d.output_height) {
      JSAMPROW p = row.data();
      jpeg_read_scanlines(&d, &p, 1);
      // output_scanline already counts the row just read, so for a height of 30 the match at 15
      // takes row index 14. With a width of 40 the pixel is column 20, at byte 60 of the row.
      if (int(d.output_scanline) == *h / 2) px = {row[size_t(*w / 2) * 3], row[size_t(*w / 2) * 3 + 1], row[size_t(*w / 2) * 3 + 2]};
    }
    // libjpeg expects all scanlines to be read before this call, which is why the loop goes on
    // after the middle pixel is found.
    jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  return px;
}

TEST(Mrua, JpegPicturesDecodeFromSdkFiles) {
  std::string dir = temp_dir();
  std::string bytes = jpeg_bytes(40, 30, 200, 40, 20);
  std::ofstream(dir + "/p.jpg", std::ios::binary) << bytes;
  // Cut in the middle of the picture's data: it still decodes to its size.
  size_t sos = bytes.find("\xFF\xDA");
  // FF DA marks the start of the scan. Half of the bytes from there on are kept in the cut file,
  // so its headers, and with them the picture's size, stay whole.
  ASSERT_NE(sos, std::string::npos);
  std::ofstream(dir + "/cut.jpg", std::ios::binary) << bytes.substr(0, sos + (bytes.size() - sos) / 2);
  for (const char* name : {"p.jpg", "cut.jpg"}) {
    SCOPED_TRACE(name);
    RMfile f = RMOpenFile((dir + "/" + name).c_str(), RM_FILE_OPEN_READ);
    ASSERT_NE(f, nullptr);
    int w = 0, h = 0;
    std::vector<int> px = decode_middle(f, &w, &h);
    RMCloseFile(f);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // The colour is checked for the whole file only; the cut one just has to report its size. The
    // margin of 8 allows for JPEG's loss.
    if (std::string(name) == "p.jpg") {
      EXPECT_NEAR(px[0], 200, 8);
      EXPECT_NEAR(px[1], 40, 8);
      EXPECT_NEAR(px[2], 20, 8);
    }
  }
  remove_tree(dir);
}

// ---- HTTP -------------------------------------------------------------------------

// A small HTTP server on 127.0.0.1 with a few fixed answers.
class Server {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back for url().
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  explicit Server(std::string jpeg) : jpeg_(std::move(jpeg)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { loop(); });
  }
  // The shutdown wakes the accept call. The accept thread is joined before the workers, because
  // until it ends it could still add one to the list being walked.
  ~Server() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accept_.join();
    std::lock_guard<std::mutex> l(m_);
    for (auto& t : workers_) t.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Each connection gets its own thread, so a slow answer does not hold up the next request. The
  // loop ends after 64 connections, or when accept fails because the destructor shut the socket
  // down.
  void loop() {
    for (int n = 0; n < 64 && !stop_; ++n) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::lock_guard<std::mutex> l(m_);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }
  // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
  // the client into an error return; without it SIGPIPE would end the test program.
  void send_all(int c, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += size_t(n);
    }
  }
  void serve(int c) {
    std::string req;
    char buf[1024];
    // A request may arrive in pieces, so reading goes on until the blank line that ends the
    // headers.
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, size_t(n));
    }
    // Takes the path out of the request line by skipping the four characters of "GET ". For "GET
    // /ok HTTP/1.1" the next space is at 7, so 3 characters are taken: "/ok".
    std::string path = req.substr(4, req.find(' ', 4) - 4);
    auto answer = [&](const std::string& status, const std::string& headers, const std::string& body) {
      send_all(c, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n" + headers + "\r\n" + body);
    };
    if (path == "/ok") answer("200 OK", "", "hello from the feed");
    else if (path == "/picture.jpg") answer("200 OK", "Content-Type: image/jpeg\r\n", jpeg_);
    else if (path == "/to-ok") answer("302 Found", "Location: " + url("/ok") + "\r\n", "");
    else if (path == "/to-file") answer("302 Found", "Location: file:///etc/hostname\r\n", "");
    else if (path == "/to-ftp") answer("302 Found", "Location: ftp://127.0.0.1:" + std::to_string(port_) + "/x\r\n", "");
    else if (path == "/loop") answer("302 Found", "Location: /loop\r\n", "");
    else if (path == "/big") answer("200 OK", "", std::string(300000, 'x'));
    else if (path == "/slow") {
      // Promises 1000 bytes and sends 5, then holds the connection for up to 3 seconds (30 waits
      // of 100 ms). Checking stop_ between waits lets the destructor join this thread soon.
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nstart");
      for (int i = 0; i < 30 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      answer("404 Not Found", "", "no such page");
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::string jpeg_;
  // Atomic because the destructor sets it while the accept thread and the workers read it.
  std::atomic<bool> stop_{false};
  std::thread accept_;
  // Guards workers_, which the accept thread extends and the destructor walks.
  std::mutex m_;
  std::vector<std::thread> workers_;
};

// The 100-byte buffer makes longer bodies take several reads. The loop ends at the first result
// other than RM_OK, so an error looks the same as the end of the file.
std::string read_all(RMfile f) {
  std::string out;
  char buf[100];
  RMuint32 got = 0;
  while (RMReadFile(f, buf, sizeof buf, &got) == RM_OK) out.append(buf, got);
  return out;
}

TEST(Mrua, TheHttpClientFetchesFollowsOnlyWebRedirectsAndTimesOut) {
  Server server(jpeg_bytes(16, 16, 20, 200, 40));
  RMHttpFetch* h = fetchOpen(server.url("/ok").c_str(), 0);
  ASSERT_NE(h, nullptr);
  RMfile f = RMOpenFileCookie(h, RM_FILE_OPEN_READ, &httpFileOps);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "hello from the feed");
  // The fetched body can be read again after its end: offset 6 skips "hello ".
  ASSERT_EQ(RMSeekFile(f, 6, RM_FILE_SEEK_START), RM_OK);
  EXPECT_EQ(read_all(f), "from the feed");
  EXPECT_EQ(RMCloseFile(f), RM_OK);  // closes the fetch too

  h = fetchOpen(server.url("/to-ok").c_str(), 0);
  ASSERT_NE(h, nullptr) << "a redirect to http is followed";
  f = RMOpenFileCookie(h, RM_FILE_OPEN_READ, &httpFileOps);
  EXPECT_EQ(read_all(f), "hello from the feed");
  RMCloseFile(f);

  // These cover an error status, redirects to two schemes other than http, and a redirect that
  // leads back to itself. Each has to fail in the open, not in a later read.
  for (const char* refused : {"/missing", "/to-file", "/to-ftp", "/loop"})
    EXPECT_EQ(fetchOpen(server.url(refused).c_str(), 0), nullptr) << refused;
  EXPECT_EQ(fetchOpen("file:///etc/hostname", 0), nullptr);
  EXPECT_EQ(fetchOpen(nullptr, 0), nullptr);

  // The limit of 100000 bytes is below the 300000 of the answer. It outlasts this one fetch, so it
  // is raised again before the next ones.
  fetchSetMaxBytes(100000);
  EXPECT_EQ(fetchOpen(server.url("/big").c_str(), 0), nullptr) << "larger than the client takes";
  fetchSetMaxBytes(64u << 20);

  // The total limit of 500 ms runs out well before the server's 3 seconds. The bound of 2.5
  // seconds below leaves room for a busy machine and still tells a time-out from the server
  // closing the connection.
  fetchSetTimeouts(0, 500);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetchOpen(server.url("/slow").c_str(), 0), nullptr);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 2.5) << "the total time-out ends a slow transfer";
  // Without this the short limit would also apply to the picture fetch below.
  fetchSetTimeouts(10000, 60000);

  // A picture through the HTTP file and the libjpeg source.
  h = fetchOpen(server.url("/picture.jpg").c_str(), 0);
  ASSERT_NE(h, nullptr);
  f = RMOpenFileCookie(h, RM_FILE_OPEN_READ, &httpFileOps);
  int w = 0, hh = 0;
  std::vector<int> px = decode_middle(f, &w, &hh);
  RMCloseFile(f);
  EXPECT_EQ(w, 16);
  // Green is the strong channel of the served picture, 200 against 20 and 40, so it would expose
  // channels in the wrong order.
  EXPECT_NEAR(px[1], 200, 8);
}

}  // namespace
