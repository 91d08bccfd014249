/*
 * Enciphers and deciphers buffers in independent 8-byte blocks, using two tables that each object
 * owns. Initialize must run before Encode or Decode for a key to count; it rebuilds both tables
 * from the constants, so one object can be rekeyed. Encode and Decode load each block as two
 * words, pass them through the block routines and store them back. They leave the tables
 * unchanged, so nothing carries over from one buffer to the next.
 */
#include "blowfish.h"

#include <cstring>

namespace {

#include "blowfish_tables.inc"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__,
              "known byte order");

inline uint32_t LoadLE(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

constexpr int kRounds = 16;

}  // namespace

CBlowFish::CBlowFish() : PArray(new uint32_t[18]), SBoxes(new uint32_t[4][256]) {
  std::memcpy(PArray, kInitP, sizeof(kInitP));
  std::memcpy(SBoxes, kInitS, sizeof(kInitS));
}

CBlowFish::~CBlowFish() {
  delete[] PArray;
  delete[] SBoxes;
}

// Needs a local named S where it is used, and evaluates its argument four times. The sums must
// wrap modulo 2^32.
#define KORX_BF_F(x) \
  (((S[0][(x) >> 24] + S[1][((x) >> 16) & 0xFF]) ^ S[2][((x) >> 8) & 0xFF]) + S[3][(x) & 0xFF])

void CBlowFish::Blowfish_encipher(uint32_t* xl, uint32_t* xr) const {
  const uint32_t* P = PArray;
  const uint32_t (*S)[256] = SBoxes;
  uint32_t l = *xl;
  uint32_t r = *xr;
  // Each pass does two rounds with the halves trading roles, which saves a swap; the crossed store
  // at the end completes the order.
  for (int i = 0; i < kRounds; i += 2) {
    l ^= P[i];
    r ^= KORX_BF_F(l);
    r ^= P[i + 1];
    l ^= KORX_BF_F(r);
  }
  l ^= P[16];
  r ^= P[17];
  *xl = r;
  *xr = l;
}

void CBlowFish::Blowfish_decipher(uint32_t* xl, uint32_t* xr) const {
  const uint32_t* P = PArray;
  const uint32_t (*S)[256] = SBoxes;
  uint32_t l = *xl;
  uint32_t r = *xr;
  // The same network with the P words in reverse, 17 down to 0, undoes the enciphering.
  for (int i = kRounds + 1; i > 1; i -= 2) {
    l ^= P[i];
    r ^= KORX_BF_F(l);
    r ^= P[i - 1];
    l ^= KORX_BF_F(r);
  }
  l ^= P[1];
  r ^= P[0];
  *xl = r;
  *xr = l;
}

#undef KORX_BF_F

void CBlowFish::Initialize(const unsigned char* key, int keybytes) {
  std::memcpy(PArray, kInitP, sizeof(kInitP));
  std::memcpy(SBoxes, kInitS, sizeof(kInitS));
  if (key != nullptr && keybytes > 0) {
    int j = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t data = 0;
      for (int k = 0; k < 4; ++k) {
        data = (data << 8) | key[j];
        // The key index runs on across words: key bytes a, b, c give abca, then bcab, then cabc.
        if (++j >= keybytes) j = 0;
      }
      PArray[i] ^= data;
    }
  }
  uint32_t l = 0;
  uint32_t r = 0;
  // Each result replaces table entries that the next call already uses, and l and r carry on into
  // the S-boxes, so this order is fixed.
  for (int i = 0; i < 18; i += 2) {
    Blowfish_encipher(&l, &r);
    PArray[i] = l;
    PArray[i + 1] = r;
  }
  for (int b = 0; b < 4; ++b) {
    for (int e = 0; e < 256; e += 2) {
      Blowfish_encipher(&l, &r);
      SBoxes[b][e] = l;
      SBoxes[b][e + 1] = r;
    }
  }
}

uint32_t CBlowFish::GetOutputLength(uint32_t lInputLong) {
  return (lInputLong % 8 == 0) ? lInputLong : lInputLong + 8 - (lInputLong % 8);
}

uint32_t CBlowFish::Encode(const unsigned char* pInput, unsigned char* pOutput, uint32_t lSize) {
  const uint32_t out_len = GetOutputLength(lSize);
  const uint32_t whole = lSize - lSize % 8;
  for (uint32_t off = 0; off < whole; off += 8) {
    uint32_t l = LoadLE(pInput + off);
    uint32_t r = LoadLE(pInput + off + 4);
    Blowfish_encipher(&l, &r);
    StoreLE(pOutput + off, l);
    StoreLE(pOutput + off + 4, r);
  }
  if (whole < lSize) {
    // For 13 bytes, whole is 8 and the last 5 are copied here, so the input is not read past its
    // end.
    unsigned char block[8] = {};
    std::memcpy(block, pInput + whole, lSize - whole);
    uint32_t l = LoadLE(block);
    uint32_t r = LoadLE(block + 4);
    Blowfish_encipher(&l, &r);
    StoreLE(pOutput + whole, l);
    StoreLE(pOutput + whole + 4, r);
  }
  return out_len;
}

void CBlowFish::Decode(const unsigned char* pInput, unsigned char* pOutput, uint32_t lSize) {
  const uint32_t len = GetOutputLength(lSize);
  // Padding zeros come back as data; the caller has to know the true length.
  for (uint32_t off = 0; off < len; off += 8) {
    uint32_t l = LoadLE(pInput + off);
    uint32_t r = LoadLE(pInput + off + 4);
    Blowfish_decipher(&l, &r);
    StoreLE(pOutput + off, l);
    StoreLE(pOutput + off + 4, r);
  }
}
