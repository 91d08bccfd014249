// csv_parser: the CSV reader of the box's platform, a small class of our
// own with the calls the currency table reader uses. It reads a file record
// by record: fields end at the field terminator, records at the line
// terminator (a carriage return just before it belongs to the line end), and
// a field may be enclosed in the enclosure character, inside which
// terminators are text and a doubled enclosure character stands for one.
// As spreadsheet CSV is read: the enclosure counts only at the start of a
// field, text after a closing one is kept, an empty line is a record of no
// fields, and an enclosure left open runs to the end of the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

typedef std::vector<std::string> csv_row;

class csv_parser {
 public:
  // Enclosure types.
  enum { ENCLOSURE_NONE = 1, ENCLOSURE_REQUIRED = 2, ENCLOSURE_OPTIONAL = 3 };

  csv_parser();
  ~csv_parser();
  csv_parser(const csv_parser&) = delete;
  csv_parser& operator=(const csv_parser&) = delete;

  // Opens the file (a path as given); false when it cannot be read, and
  // then no rows are reported.
  bool init(const char* input_file);

  // The enclosure character and type; with ENCLOSURE_NONE it is text.
  // (ENCLOSURE_REQUIRED reads as ENCLOSURE_OPTIONAL: a field without one is
  // still taken.)
  void set_enclosed_char(char c, int type);
  void set_field_term_char(char c);
  void set_line_term_char(char c);

  // True while the file holds another record.
  bool has_more_rows();

  // The next record's fields; empty when there is none.
  csv_row get_row();

 private:
  int next();  // the next byte, or EOF
  int peek();

  FILE* file_ = nullptr;
  std::vector<char> buffer_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  char enclosure_ = '"';
  int enclosure_type_ = ENCLOSURE_OPTIONAL;
  char field_term_ = ',';
  char line_term_ = '\n';
};
