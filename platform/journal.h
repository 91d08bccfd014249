// The journal of a box root: every stand-in of the platform's outside
// programs appends one line per call to <root>/journal/calls.log, with the
// time, its pid, its name and its arguments, so that tests can see what the
// box asked for.
#pragma once

#include <string>
#include <vector>

namespace journal {

struct Entry {
  double time = 0;  // seconds since 1970
  int pid = 0;
  std::string name;
  std::vector<std::string> args;  // without the program name
};

// <root>/journal/calls.log of the current root.
std::string file();

// Appends one entry for this process (one write, so lines never mix).
void record(const std::string& name, const std::vector<std::string>& args);

// Every entry of the current root's journal, in order.
std::vector<Entry> read_all();

// The entries of one program.
std::vector<Entry> of(const std::string& name);

// Escaping used in the file: \\ \t \n \r.
std::string escape(const std::string& s);
std::string unescape(const std::string& s);

}  // namespace journal
