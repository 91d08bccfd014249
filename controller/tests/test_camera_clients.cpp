// The camera list and one stream recorder per camera, in a box root: the
// recorders' argument vectors as the system sees them (/proc), with login
// fields enciphered by OpenSSL's Blowfish in the box's block order.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include "launcher.h"
#include "stagehand.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

struct Camera {
  std::string name, address;
  int32_t port = 4321, type = 1;
  std::string key, user, password;  // key empty: the login fields are plain
};

// Cuts at the field's width and writes no end mark. A shorter text is ended only by the zeros that
// record() put there beforehand.
void put_text(std::vector<unsigned char>& rec, size_t at, size_t width, const std::string& s) {
  std::memcpy(rec.data() + at, s.data(), std::min(width, s.size()));
}

// Stores the lowest byte first: 4321 is 0x10E1 and becomes E1 10 00 00. The cast to unsigned keeps
// the shift well defined for negative values.
void put_int(std::vector<unsigned char>& rec, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) rec[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Blowfish in the box's order: each 4-byte group reversed around OpenSSL's
// big-endian block halves.
std::vector<unsigned char> encipher(const std::string& key, const std::string& text) {
  // The text is padded with zeros to the 32 bytes of a login field, which is four cipher blocks of
  // 8.
  std::vector<unsigned char> in(32, 0), out(32);
  std::memcpy(in.data(), text.data(), std::min<size_t>(32, text.size()));
  // Turns "view" into "weiv", for instance. It is applied before and after the cipher, so input
  // and output both end up in the box's order.
  auto swap_groups = [](std::vector<unsigned char>& b) {
    for (size_t i = 0; i < b.size(); i += 4) std::reverse(b.begin() + long(i), b.begin() + long(i) + 4);
  };
  swap_groups(in);
  BF_KEY k;
  BF_set_key(&k, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  // Each block is enciphered on its own, without chaining, so equal blocks give equal results.
  for (size_t i = 0; i < 32; i += 8) BF_ecb_encrypt(&in[i], &out[i], &k, BF_ENCRYPT);
  swap_groups(out);
  return out;
}

// Builds one 544-byte list entry. The offsets are the contract with the reader: name at 28, type
// at 96, address at 244, port at 308, key at 316, user at 332, password at 364 and the eight Mac
// bytes at 436. The 0xA5 filling makes a read outside these fields visible.
std::vector<unsigned char> record(const Camera& c) {
  std::vector<unsigned char> rec(544, 0xA5);  // bytes the controller does not read
  std::fill(rec.begin() + 28, rec.begin() + 96, 0);
  std::fill(rec.begin() + 244, rec.begin() + 308, 0);
  std::fill(rec.begin() + 316, rec.begin() + 396, 0);
  put_text(rec, 28, 68, c.name);
  put_int(rec, 96, c.type);
  put_text(rec, 244, 64, c.address);
  put_int(rec, 308, c.port);
  put_text(rec, 316, 16, c.key);
  if (c.key.empty()) {
    put_text(rec, 332, 32, c.user);
    put_text(rec, 364, 32, c.password);
  } else {
    // Enciphered fields are full 32-byte values that may contain zeros, so they are copied whole
    // and not treated as texts.
    auto u = encipher(c.key, c.user), p = encipher(c.key, c.password);
    std::copy(u.begin(), u.end(), rec.begin() + 332);
    std::copy(p.begin(), p.end(), rec.begin() + 364);
  }
  for (int i = 0; i < 8; ++i) rec[436 + size_t(i)] = uint8_t(0x10 + i);
  return rec;
}

// The tail adds bytes that do not make up a full record, to show that the reader ignores an
// incomplete one.
void write_list(const std::string& host_path, const std::vector<Camera>& cams, size_t tail = 0) {
  std::ofstream f(host_path, std::ios::binary);
  for (const Camera& c : cams) {
    auto r = record(c);
    f.write(reinterpret_cast<const char*>(r.data()), long(r.size()));
  }
  std::vector<char> cut(tail, 'z');
  f.write(cut.data(), long(cut.size()));
}

// The system ends each argument with a zero byte, so an empty argument is kept as an empty string,
// which an empty password needs. A process that has gone gives an empty list.
std::vector<std::string> cmdline(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\0', at);
    out.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The recorders' argument vectors, by their control port.
std::vector<std::vector<std::string>> recorders(size_t count) {
  std::vector<std::vector<std::string>> out;
  // Recorders start in the background, so this waits for at least count of them. The wait's result
  // is dropped; callers check the size.
  wait_until([&] { return launcher::pids_of("streamtap").size() >= count; });
  for (pid_t p : launcher::pids_of("streamtap")) {
    auto args = cmdline(p);
    // Cuts the folder off the program's path. Without a slash, rfind gives npos, and adding 1
    // wraps to 0, which keeps the whole name.
    if (!args.empty()) args[0] = args[0].substr(args[0].rfind('/') + 1);
    out.push_back(args);
  }
  // The control port is the last argument. Comparing it as text gives number order because the
  // ports used here all have five digits.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.back() < b.back(); });
  return out;
}

TEST(CameraList, OneRecorderPerRecordWithItsLogin) {
  TestRoot root;
  const std::string sixteen = "0123456789abcdef";  // a key text filling its field
  std::vector<Camera> cams = {
      {"Lobby", "10.0.0.7", 9000, 1, "k3y", "viewer", "s3cret-pw"},
      {"Yard", "cam.example", 4321, 2, "", "plain user", ""},
      {"Gate", "10.0.0.9", 70, 3, sixteen, "a;b $(reboot)", "p'w\"|&"},
  };
  // Three full records and 100 spare bytes must count as 3.
  write_list(root.path("/opt/cams.dat"), cams, /*tail=*/100);
  testing::internal::CaptureStdout();
  EXPECT_EQ(bring_up_nvr_client("/opt/cams.dat", 0), 3);
  std::string said = testing::internal::GetCapturedStdout();

  auto got = recorders(3);
  ASSERT_EQ(got.size(), 3u) << said;
  const std::vector<std::vector<std::string>> want = {
      {"streamtap", "10.0.0.7", "9000", "viewer", "s3cret-pw", "0", "/dev/123", "14000"},
      {"streamtap", "cam.example", "4321", "plain user", "", "0", "/dev/123", "14001"},
      {"streamtap", "10.0.0.9", "70", "a;b $(reboot)", "p'w\"|&", "0", "/dev/123", "14002"},
  };
  // Blanks, quotes and shell characters must arrive unchanged, each field as one argument, and the
  // empty password must keep its place. Control ports count up from 14000 in list order.
  EXPECT_EQ(got, want);
  EXPECT_NE(said.find("CAM NAME:[Lobby]\nCAM IP:[10.0.0.7]\nCAM Port:[9000]\nCAM Mac[0]:0x10\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("CAM Mac[7]:0x17\nCAM type:[3]\n"), std::string::npos) << said;
  // The login texts go to the recorder but must not appear in what the controller prints.
  for (const char* secret : {"s3cret-pw", "p'w", "viewer"}) EXPECT_EQ(said.find(secret), std::string::npos) << secret;
}

TEST(CameraList, FieldsAreReadWithinTheirBounds) {
  TestRoot root;
  // Texts that fill their fields to the last byte, with no end inside them.
  // (An address of 64 characters is more than a recorder takes; it says so
  // and ends, which is its own business.)
  Camera wide{std::string(68, 'n'), std::string(64, 'a'), 1, 0, "", "u", "p"};
  // The user field is directly followed by the password field, so reading past its 32 bytes would
  // give a run of u and then p.
  Camera full{"F", "10.0.0.2", 2, 0, "", std::string(32, 'u'), std::string(32, 'p')};
  // The order matters: the first record gets port 14000, which is how the remaining recorder is
  // recognised below.
  write_list(root.path("/opt/full.dat"), {full, wide});
  testing::internal::CaptureStdout();
  EXPECT_EQ(bring_up_nvr_client("/opt/full.dat", 0), 2);
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("CAM NAME:[" + std::string(68, 'n') + "]\nCAM IP:[" + std::string(64, 'a') + "]\nCAM Port:[1]\n"),
            std::string::npos)
      << said;
  // The recorder with the over-long address ends on its own.
  ASSERT_TRUE(wait_until(
      [] {
        auto pids = launcher::pids_of("streamtap");
        return pids.size() == 1 && cmdline(pids[0]).back() == "14000";
      },
      10000));
  auto got = recorders(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<std::string>{"streamtap", "10.0.0.2", "2", std::string(32, 'u'),
                                              std::string(32, 'p'), "0", "/dev/123", "14000"}));
}

// A missing file gives a negative result, while a readable one without a full record gives 0: 543
// bytes is one short of a record.
TEST(CameraList, MissingOrEmptyListsStartNothing) {
  TestRoot root;
  EXPECT_LT(bring_up_nvr_client("/opt/none.dat", 0), 0);
  write_list(root.path("/opt/short.dat"), {}, /*tail=*/543);
  EXPECT_EQ(bring_up_nvr_client("/opt/short.dat", 0), 0);
  EXPECT_TRUE(launcher::pids_of("streamtap").empty());
}

TEST(CameraList, TheListIsClosedAfterUse) {
  TestRoot root;
  write_list(root.path("/opt/cams.dat"), {{"A", "10.0.0.1", 1, 1, "", "u", "p"}});
  // Counts this process's open descriptors that point at the list. Numbers not in use make
  // readlink fail and are passed over. readlink adds no end mark, so the text is built from the
  // returned length.
  auto open_lists = [] {
    int n = 0;
    char target[4096];
    for (int fd = 0; fd < 1024; ++fd) {
      std::string link = "/proc/self/fd/" + std::to_string(fd);
      ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
      if (len > 0 && std::string(target, size_t(len)).find("cams.dat") != std::string::npos) ++n;
    }
    return n;
  };
  testing::internal::CaptureStdout();
  // Repeated runs would leave one more open descriptor each time if the list were not closed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bring_up_nvr_client("/opt/cams.dat", 0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(open_lists(), 0);
}

}  // namespace
