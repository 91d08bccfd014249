// The cipher against OpenSSL's Blowfish, which reads big-endian halves: the
// box's little-endian halves are the same cipher with every 4-byte group of
// plaintext and ciphertext reversed.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "blowfish.h"

namespace {

// Reverses the bytes inside whole 4-byte groups, so 4E F9 97 45 becomes 45 97 F9 4E; one to three
// bytes left at the end stay as they are. Applying it twice gives the input back, which is why the
// same function converts plaintext on the way in and ciphertext on the way out.
std::vector<unsigned char> SwapGroups(std::vector<unsigned char> v) {
  for (size_t i = 0; i + 4 <= v.size(); i += 4) {
    std::swap(v[i], v[i + 3]);
    std::swap(v[i + 1], v[i + 2]);
  }
  return v;
}

// OpenSSL's cipher in the box's layout, zero-padded like Encode.
std::vector<unsigned char> ReferenceEncode(const std::vector<unsigned char>& key,
                                           std::vector<unsigned char> data) {
  // Rounds the length up to a whole number of 8-byte blocks: 13 becomes 20 / 8 * 8 = 16, 8 stays 8
  // and 0 stays 0.
  data.resize((data.size() + 7) / 8 * 8, 0);
  BF_KEY k;
  BF_set_key(&k, static_cast<int>(key.size()), key.data());
  std::vector<unsigned char> in = SwapGroups(data);
  std::vector<unsigned char> out(in.size());
  // Blocks are encrypted independently, with no chaining, so the loop only has to step through the
  // padded buffer.
  for (size_t i = 0; i < in.size(); i += 8) BF_ecb_encrypt(&in[i], &out[i], &k, BF_ENCRYPT);
  return SwapGroups(out);
}

// Reads two digits per byte; a lone last digit is dropped, and the first half of the condition
// keeps the loop from reading past the terminator.
std::vector<unsigned char> Hex(const char* s) {
  std::vector<unsigned char> v;
  for (size_t i = 0; s[i] && s[i + 1]; i += 2) {
    char b[3] = {s[i], s[i + 1], 0};
    v.push_back(static_cast<unsigned char>(std::strtoul(b, nullptr, 16)));
  }
  return v;
}

}  // namespace

// Published test vectors (key, plaintext, ciphertext, big-endian halves).
TEST(Blowfish, PublishedVectorsWithGroupsReversed) {
  struct Vec {
    const char *key, *plain, *cipher;
  };
  const Vec vecs[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Vec& v : vecs) {
    const auto key = Hex(v.key);
    const auto plain = SwapGroups(Hex(v.plain));
    const auto want = SwapGroups(Hex(v.cipher));
    CBlowFish bf;
    bf.Initialize(key.data(), static_cast<int>(key.size()));
    unsigned char out[8];
    EXPECT_EQ(bf.Encode(plain.data(), out, 8), 8u);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), want) << v.key;
    // Without the reversal the published bytes do not come out.
    unsigned char raw[8];
    // Plaintexts of all zeros or all FF look the same reversed, so for those rows only the byte
    // order of the ciphertext makes this comparison differ.
    const auto plain_be = Hex(v.plain);
    bf.Encode(plain_be.data(), raw, 8);
    EXPECT_NE(std::vector<unsigned char>(raw, raw + 8), Hex(v.cipher)) << v.key;
  }
}

TEST(Blowfish, MatchesOpenSSLForKeysAndLengths) {
  // The fixed seed gives the same keys and data on each run, so a failing length can be
  // reproduced.
  std::mt19937 rng(12345);
  // 72 and 73 sit on either side of the longest key the cipher uses; OpenSSL also ignores key
  // bytes beyond 72, so the longer keys must still agree.
  for (int key_len : {1, 5, 16, 56, 72, 73, 128, 256}) {
    for (uint32_t len : {1u, 7u, 8u, 13u, 64u, 1000u}) {
      std::vector<unsigned char> key(key_len), data(len);
      for (auto& b : key) b = static_cast<unsigned char>(rng());
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      CBlowFish bf;
      bf.Initialize(key.data(), key_len);
      // Encode writes whole blocks, so the buffer is sized from GetOutputLength and not from len:
      // 13 bytes of input need 16 of output.
      std::vector<unsigned char> out(CBlowFish::GetOutputLength(len));
      EXPECT_EQ(bf.Encode(data.data(), out.data(), len), out.size());
      EXPECT_EQ(out, ReferenceEncode(key, data)) << "key " << key_len << " len " << len;
    }
  }
}

TEST(Blowfish, LongKeyCountsOnlyItsFirst72Bytes) {
  std::vector<unsigned char> key(256);
  // 31 is odd, so the 256 key bytes are all different, and the bytes after the 72nd do not repeat
  // the start of the key. If they were used, the two ciphertexts would differ.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 31 + 7);
  CBlowFish full, first72;
  full.Initialize(key.data(), 256);
  first72.Initialize(key.data(), 72);
  // Fifteen characters and the terminating NUL fill exactly two blocks.
  unsigned char block[16] = "box-block-12345";
  unsigned char a[16], b[16];
  full.Encode(block, a, 16);
  first72.Encode(block, b, 16);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST(Blowfish, PartialBlockIsZeroPadded) {
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  CBlowFish bf;
  bf.Initialize(key, 16);
  const unsigned char msg[13] = {'t', 'h', 'i', 'r', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e'};
  unsigned char out[16];
  // The 0xAA fill shows up in the comparison below if Encode leaves part of the second block
  // unwritten.
  std::memset(out, 0xAA, sizeof(out));
  EXPECT_EQ(bf.Encode(msg, out, 13), 16u);

  unsigned char padded[16] = {};
  std::memcpy(padded, msg, 13);
  unsigned char want[16];
  bf.Encode(padded, want, 16);
  EXPECT_EQ(0, std::memcmp(out, want, 16));

  // In place, and back again with the zero padding.
  unsigned char buf[16] = {};
  std::memcpy(buf, msg, 13);
  // The length is 13 but 16 bytes are written, so a buffer encoded in place must have room for the
  // padded size.
  bf.Encode(buf, buf, 13);
  EXPECT_EQ(0, std::memcmp(buf, want, 16));
  // Decode rounds 13 up in the same way. Handling only the one whole block would leave bytes 8 to
  // 15 encrypted and fail the comparison.
  bf.Decode(buf, buf, 13);
  EXPECT_EQ(0, std::memcmp(buf, padded, 16));
}

TEST(Blowfish, OutputLength) {
  EXPECT_EQ(CBlowFish::GetOutputLength(0), 0u);
  EXPECT_EQ(CBlowFish::GetOutputLength(1), 8u);
  EXPECT_EQ(CBlowFish::GetOutputLength(8), 8u);
  EXPECT_EQ(CBlowFish::GetOutputLength(13), 16u);
  EXPECT_EQ(CBlowFish::GetOutputLength(288), 288u);
}

TEST(Blowfish, BlockHalvesRoundTrip) {
  // The literal holds 16 characters plus a NUL; passing 16 keeps the NUL out of the key.
  const unsigned char key[] = "server-key-16byt";
  CBlowFish bf;
  bf.Initialize(key, 16);
  uint32_t l = 0x01234567, r = 0x89ABCDEF;
  // Both halves are replaced through the pointers, and deciphering must take them in the same
  // order to restore them.
  bf.Blowfish_encipher(&l, &r);
  EXPECT_FALSE(l == 0x01234567 && r == 0x89ABCDEF);
  bf.Blowfish_decipher(&l, &r);
  EXPECT_EQ(l, 0x01234567u);
  EXPECT_EQ(r, 0x89ABCDEFu);
}
