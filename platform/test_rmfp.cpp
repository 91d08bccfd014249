/*
 * Works out how long a media file plays, picks the file names out of a player command line and
 * builds the camera control datagram; the three functions share no state.
 */
#include "test_rmfp.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rmfp_standin {

double media_seconds(const std::string& host_path) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (f == nullptr) return -1;
  char head[128] = {};
  size_t n = std::fread(head, 1, sizeof head - 1, f);
  head[n] = '\0';
  struct stat st;
  long long size = fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  std::fclose(f);
  static const char kTag[] = "BOXMEDIA seconds=";
  if (std::strncmp(head, kTag, sizeof kTag - 1) == 0) {
    double s = std::strtod(head + sizeof kTag - 1, nullptr);
    // A header time that is not above zero, or is a day or more, is ignored and the size decides.
    if (s > 0 && s < 86400) return s;
  }
  // Rounds up: 65537 bytes make 2 blocks, so 2 seconds.
  long long blocks = (size + 65535) / 65536;
  return blocks < 1 ? 1.0 : double(blocks);
}

std::vector<std::string> file_words(const std::vector<std::string>& words) {
  struct Option {
    const char* name;
    int values;
  };
  static const Option kOptions[] = {{"-window", 4}, {"-fixvop", 2}, {"-cutstrips", 2}, {"-strips", 2},
                                    {"-cc", 1},     {"-dmapool", 2}, {"-vfifo", 1}};
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!w.empty() && w[0] == '-') {
      // After -window four more words are skipped; an unlisted option skips only itself, so a
      // value behind it counts as a file.
      for (const Option& o : kOptions)
        if (w == o.name) i += size_t(o.values);
      continue;
    }
    out.push_back(w);
  }
  return out;
}

std::vector<unsigned char> stream_datagram(int code) {
  std::vector<unsigned char> d(560, 0);
  d[0] = 1;  // type word, little-endian
  uint32_t c = uint32_t(code);
  for (int i = 0; i < 4; ++i) d[size_t(4 + i)] = static_cast<unsigned char>(c >> (8 * i));
  return d;
}

}  // namespace rmfp_standin
