// Blowfish as the device protocol uses it: the published cipher (64-bit
// blocks, 16 rounds, key schedule from the digits of pi), block by block
// without chaining. Two choices decide interoperability with the devices:
// - each 8-byte block is split into a left half (bytes 0..3) and a right
//   half (bytes 4..7), each read as a little-endian 32-bit word (the box's
//   own order, unlike the big-endian halves of the usual test vectors);
// - a last partial block is completed with zero bytes before enciphering.
#pragma once

#include <cstdint>

class CBlowFish {
 public:
  CBlowFish();
  ~CBlowFish();
  CBlowFish(const CBlowFish&) = delete;
  CBlowFish& operator=(const CBlowFish&) = delete;

  // The standard key schedule. A key repeats cyclically over the 18 P words,
  // so bytes past the 72nd do not count. A key of no bytes leaves the
  // initial tables unkeyed.
  void Initialize(const unsigned char* key, int keybytes);

  // Length rounded up to the next multiple of 8.
  static uint32_t GetOutputLength(uint32_t lInputLong);

  // Enciphers ceil(length/8) blocks, zero-padding the last one; input and
  // output may be the same buffer, which must then hold the rounded length.
  // Returns the rounded length.
  uint32_t Encode(const unsigned char* pInput, unsigned char* pOutput, uint32_t lSize);

  // Deciphers ceil(length/8) blocks; both buffers hold the rounded length.
  void Decode(const unsigned char* pInput, unsigned char* pOutput, uint32_t lSize);

  // One block given as its two halves.
  void Blowfish_encipher(uint32_t* xl, uint32_t* xr) const;
  void Blowfish_decipher(uint32_t* xl, uint32_t* xr) const;

 private:
  uint32_t* PArray;
  uint32_t (*SBoxes)[256];
};
