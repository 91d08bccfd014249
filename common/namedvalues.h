// Process-wide named text values. The box's programs keep mode and thread
// state (STATUS, Adv_State, TICKER_STATE, ...) as named values that several
// threads set and read; this table holds them behind one lock. A name that
// was never set here falls back to the environment the process started with.
#pragma once

#include <string>
#include <string_view>

namespace nv {

void set(std::string_view name, std::string_view value);
void unset(std::string_view name);

// The value, or "" when the name is unset.
std::string get(std::string_view name);

// False when the name is unset (out is left alone).
bool get(std::string_view name, std::string* out);

bool is_set(std::string_view name);

// True when the name is set and holds exactly `value`.
bool is(std::string_view name, std::string_view value);

// Removes every value set in this process (tests).
void clear_all();

}  // namespace nv
