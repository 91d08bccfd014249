/*
 * Splits a file into records, reading it through a 64 KiB buffer with one byte of lookahead. init
 * comes first, since peek refills the buffer from the file it opens; next consumes the byte peek
 * showed, and get_row builds a record from both. The read position outlives each call, so a record
 * starts where the one before it ended.
 */
#include "csv_parser.h"

namespace {
constexpr size_t kBuffer = 64 * 1024;
}

csv_parser::csv_parser() = default;

csv_parser::~csv_parser() {
  if (file_ != nullptr) std::fclose(file_);
}

bool csv_parser::init(const char* input_file) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = input_file != nullptr ? std::fopen(input_file, "rb") : nullptr;
  pos_ = len_ = 0;
  eof_ = file_ == nullptr;
  if (file_ != nullptr) buffer_.resize(kBuffer);
  return file_ != nullptr;
}

void csv_parser::set_enclosed_char(char c, int type) {
  enclosure_ = c;
  enclosure_type_ = type;
}

void csv_parser::set_field_term_char(char c) { field_term_ = c; }

void csv_parser::set_line_term_char(char c) { line_term_ = c; }

int csv_parser::peek() {
  if (pos_ == len_) {
    if (eof_) return EOF;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (len_ == 0) {
      eof_ = true;
      return EOF;
    }
  }
  // The cast keeps byte 0xFF at 255, distinct from the negative EOF.
  return static_cast<unsigned char>(buffer_[pos_]);
}

int csv_parser::next() {
  int c = peek();
  if (c != EOF) ++pos_;
  return c;
}

bool csv_parser::has_more_rows() { return peek() != EOF; }

csv_row csv_parser::get_row() {
  csv_row row;
  if (peek() == EOF) return row;
  const bool enclosing = enclosure_type_ != ENCLOSURE_NONE;
  std::string field;
  bool in_field = false;    // a field has begun on this line
  bool enclosed = false;    // inside an enclosure
  bool at_start = true;     // nothing of this field read yet
  for (;;) {
    int c = next();
    if (c == EOF) break;
    char ch = char(c);
    if (enclosed) {
      if (ch == enclosure_) {
        // After a"" the lookahead finds a second enclosure character and one is kept; after a", it
        // finds the terminator, so the enclosure ends.
        if (peek() == static_cast<unsigned char>(enclosure_)) {
          next();
          field += enclosure_;  // a doubled enclosure character
        } else {
          enclosed = false;
        }
      } else {
        field += ch;
      }
      continue;
    }
    if (ch == line_term_) break;
    if (ch == '\r' && peek() == static_cast<unsigned char>(line_term_)) {
      next();
      break;
    }
    // Set before the terminator test, so "a," gives two fields, the last one empty, while an empty
    // line gives none.
    in_field = true;
    if (ch == field_term_) {
      row.push_back(field);
      field.clear();
      at_start = true;
      continue;
    }
    if (enclosing && at_start && ch == enclosure_) {
      enclosed = true;
      at_start = false;
      continue;
    }
    field += ch;
    at_start = false;
  }
  if (in_field || enclosed || !field.empty()) row.push_back(field);
  return row;
}
