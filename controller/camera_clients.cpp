// The camera list of a live-camera zone and one stream recorder per camera.
//
// The list is a file of 544-byte records prepared outside the box. A record
// whose cipher key text is not empty keeps its login user name and password
// enciphered with Blowfish (the device protocol's cipher, block by block),
// keyed with the key text. Each camera's recorder gets the n-th stream
// control port, 14000 + n, which the scenario gives the n-th camera item.
#include "stagehand.h"

#include "blowfish.h"
#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 544;
constexpr int kFirstPort = 14000;

// Offsets of the fields the controller uses; a text runs at most to the
// next field.
constexpr size_t kName = 28, kNameEnd = 96;
constexpr size_t kType = 96;
constexpr size_t kAddress = 244, kAddressEnd = 308;
constexpr size_t kPort = 308;
constexpr size_t kKey = 316, kKeySize = 16;
constexpr size_t kUser = 332, kPassword = 364, kLoginSize = 32;
constexpr size_t kMac = 436, kMacSize = 8;

int32_t int_at(const unsigned char* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

std::string text_at(const unsigned char* rec, size_t from, size_t to) {
  return boxtext::field_text(reinterpret_cast<const char*>(rec + from), to - from);
}

// The record being handled.
struct CameraRecord {
  std::string name;
  int32_t type = 0;
  std::string address;
  int32_t port = 0;
  unsigned char mac[kMacSize] = {};
};
CameraRecord ContInfo;

void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

}  // namespace

void blowfish_decrypt(const unsigned char* in, const char* key, unsigned char* out, int len) {
  CBlowFish bf;
  bf.Initialize(reinterpret_cast<const unsigned char*>(key), int(strnlen(key, kKeySize)));
  bf.Decode(in, out, uint32_t(len));
}

int bring_up_nvr_client(const char* list_path, int) {
  std::FILE* fpList = std::fopen(box::path(list_path).c_str(), "rb");
  if (fpList == nullptr) return -1;
  unsigned char rec[kRecordSize];
  int started = 0;
  for (int n = 0; std::fread(rec, 1, kRecordSize, fpList) == kRecordSize; ++n) {
    ContInfo.name = text_at(rec, kName, kNameEnd);
    ContInfo.type = int_at(rec + kType);
    ContInfo.address = text_at(rec, kAddress, kAddressEnd);
    ContInfo.port = int_at(rec + kPort);
    std::memcpy(ContInfo.mac, rec + kMac, kMacSize);
    std::printf("CAM NAME:[%s]\n", ContInfo.name.c_str());
    std::printf("CAM IP:[%s]\n", ContInfo.address.c_str());
    std::printf("CAM Port:[%d]\n", int(ContInfo.port));
    for (size_t i = 0; i < kMacSize; ++i) std::printf("CAM Mac[%zu]:0x%x\n", i, unsigned(ContInfo.mac[i]));
    std::printf("CAM type:[%d]\n", int(ContInfo.type));

    const int control_port = kFirstPort + n;
    if (control_port > 65535) {
      std::printf("bring_up_nvr_client: no stream port for camera %d; the rest of the list is left out\n", n);
      break;
    }

    // The login fields, deciphered when the record carries a key text.
    char key[kKeySize + 1] = {};
    std::memcpy(key, rec + kKey, kKeySize);
    unsigned char user[kLoginSize + 1] = {}, password[kLoginSize + 1] = {};
    if (key[0] != '\0') {
      blowfish_decrypt(rec + kUser, key, user, int(kLoginSize));
      blowfish_decrypt(rec + kPassword, key, password, int(kLoginSize));
    } else {
      std::memcpy(user, rec + kUser, kLoginSize);
      std::memcpy(password, rec + kPassword, kLoginSize);
    }
    std::vector<std::string> argv = {"streamtap",
                                     ContInfo.address,
                                     std::to_string(ContInfo.port),
                                     reinterpret_cast<const char*>(user),
                                     reinterpret_cast<const char*>(password),
                                     "0",
                                     "/dev/123",
                                     std::to_string(control_port)};
    if (launcher::start(argv) > 0) ++started;
    wipe(&argv[4][0], argv[4].size());
    wipe(user, sizeof user);
    wipe(password, sizeof password);
    wipe(key, sizeof key);
  }
  wipe(rec, sizeof rec);
  std::fclose(fpList);
  return started;
}
