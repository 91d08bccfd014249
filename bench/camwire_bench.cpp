// Blowfish throughput of the device protocol's cipher against OpenSSL's on
// the same buffers, in the same run. OpenSSL reads big-endian halves, so its
// figures are for the same amount of work on a differently ordered block;
// the byte reversal the box's order would need is not counted against it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "blowfish.h"

namespace {

// The fixed seed makes every run produce the same bytes, so the two encode benchmarks (seed 1) and
// the two decode ones (seed 2) start from identical buffers. Each byte is the low eight bits of
// one generator output.
std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// Built on the first call and kept until exit. The key schedule benchmarks pass their argument as
// a length into these 256 bytes, so an argument above 256 would read past the end.
const std::vector<unsigned char>& ClientKey() {
  static const std::vector<unsigned char> key = RandomBytes(256, 7);
  return key;
}

void BM_CamwireEncode(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> buf = RandomBytes(n, 1);
  CBlowFish bf;
  bf.Initialize(ClientKey().data(), 256);
  for (auto _ : state) {
    // Works in place, so each iteration encrypts the previous one's output; the amount of work
    // stays n bytes.
    bf.Encode(buf.data(), buf.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_OpenSSLEcbEncrypt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> buf = RandomBytes(n, 1);
  BF_KEY key;
  // OpenSSL uses at most the first 72 bytes of a Blowfish key, whatever length is given.
  BF_set_key(&key, 256, ClientKey().data());
  for (auto _ : state) {
    // The call handles one 8-byte block, so 288 bytes take 36 calls. A size that is not a multiple
    // of 8 would run past the buffer on the last call.
    for (size_t i = 0; i < n; i += 8) BF_ecb_encrypt(&buf[i], &buf[i], &key, BF_ENCRYPT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_CamwireDecode(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // Random bytes serve as ciphertext, since every 8-byte value is a valid block to decrypt.
  std::vector<unsigned char> buf = RandomBytes(n, 2);
  CBlowFish bf;
  bf.Initialize(ClientKey().data(), 256);
  for (auto _ : state) {
    bf.Decode(buf.data(), buf.data(), static_cast<uint32_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_OpenSSLEcbDecrypt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> buf = RandomBytes(n, 2);
  BF_KEY key;
  BF_set_key(&key, 256, ClientKey().data());
  for (auto _ : state) {
    for (size_t i = 0; i < n; i += 8) BF_ecb_encrypt(&buf[i], &buf[i], &key, BF_DECRYPT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The key schedule runs for every login field and every encrypted command.
void BM_CamwireKeySchedule(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CBlowFish bf;
  for (auto _ : state) {
    // Here the schedule itself is timed, and n is the key length, not a buffer size.
    bf.Initialize(ClientKey().data(), static_cast<int>(n));
    benchmark::ClobberMemory();
  }
}

void BM_OpenSSLKeySchedule(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  BF_KEY key;
  for (auto _ : state) {
    BF_set_key(&key, static_cast<int>(n), ClientKey().data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Keep each pair's sizes equal, or its figures cannot be compared.
BENCHMARK(BM_CamwireEncode)->Arg(32)->Arg(288)->Arg(4096)->Arg(65536);
BENCHMARK(BM_OpenSSLEcbEncrypt)->Arg(32)->Arg(288)->Arg(4096)->Arg(65536);
BENCHMARK(BM_CamwireDecode)->Arg(4096)->Arg(65536);
BENCHMARK(BM_OpenSSLEcbDecrypt)->Arg(4096)->Arg(65536);
BENCHMARK(BM_CamwireKeySchedule)->Arg(16)->Arg(256);
BENCHMARK(BM_OpenSSLKeySchedule)->Arg(16)->Arg(256);
BENCHMARK_MAIN();
