// What the strip renderers (widestrip, tallstrip) and the currency board
// renderer share about their input: colour arguments, the UTF-8 lines of a
// text file, size arguments and the name of the JPEG written beside the
// text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace strips {

// The colour used when an argument is not a colour.
constexpr uint32_t kBadColour = 0xFF010101u;

// A colour argument: the hexadecimal text that the front end prints with
// "%x" for a 0xAARRGGBB word (leading zeros dropped, so one to eight
// digits). The alpha byte is ignored; the result is 0xFF000000 (or_mask's
// alpha) with red, green and blue ORed with `or_mask`. Any other text prints
// "Error Translation..." and gives kBadColour; a good one prints
// " COLOR Presentation is 0x%x \n".
uint32_t parse_colour(const char* text, uint32_t or_mask);

// The longest line the renderers take (bytes), and how many characters the
// character list holds (two 16-bit words a character in 4096 words).
constexpr size_t kLineBytes = 4096;
constexpr size_t kLineChars = 2048;

// Decodes one line of UTF-8 into 16-bit code points, at most `max_chars`:
// one-byte characters as they are; lead 0xC0-0xDF with one byte after it,
// 0xE0-0xEF with two; a stray continuation byte (0x80-0xBF) or a four-byte
// lead (0xF0 and above) gives a character of code 0. A sequence cut by the
// end of the line gives code 0 and ends the decoding. Returns false when
// the line held more characters than max_chars (the rest is dropped).
bool decode_utf8(const std::string& line, size_t max_chars, std::vector<uint16_t>* codes);

// Reads a text file one byte at a time, line by line. A line ends at a
// newline or at the end of the file; an empty last line (the file ends with
// a newline) is no line. A line longer than kLineBytes is cut there (the rest
// up to its newline is dropped) and `cut` says so.
class LineReader {
 public:
  explicit LineReader(FILE* f) : f_(f) {}
  bool next(std::string* line, bool* cut);

 private:
  FILE* f_;
};

// A size argument in range (min to 8192).
constexpr long kMaxSize = 8192;
bool size_ok(long v, long min = 1);

// The JPEG beside a text file: the first ".txt" after the last "/" becomes
// ".jpg"; a name without one gets ".jpg" appended. False for a path of 256
// characters or more (the renderers keep paths in 256 bytes).
bool output_path(const std::string& text_path, std::string* jpeg_path);

// A box path argument mapped into the box root (relative paths as given).
std::string host_path(const std::string& arg);

}  // namespace strips
