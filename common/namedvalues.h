// Process-wide named text values. The box's programs keep mode and thread
// state (STATUS, Adv_State, TICKER_STATE, ...) as named values that several
// threads set and read; this table holds them behind one lock. A name that
// was never set here falls back to the environment the process started with.
//
// Each program or library declares the names it owns once, in one header
// (stagehand_names.h, showdeck_names.h, panelkit's sp_names.h): a Name for
// a free value, a Mode for a value that takes one of a few texts, with an
// enum whose texts are the box's own. Code uses the declared names, never a
// name written out.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nv {

// A declared name.
struct Name {
  std::string_view text;
  constexpr operator std::string_view() const { return text; }
};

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

// A named value that takes one of the texts of enum E (whose values are 0,
// 1, ... in the order of the texts).
template <typename E, size_t N>
struct Mode {
  std::string_view name;
  std::array<std::string_view, N> texts;

  constexpr operator std::string_view() const { return name; }
  constexpr std::string_view text(E v) const { return texts[size_t(v)]; }
  void set(E v) const { nv::set(name, text(v)); }
  bool is(E v) const { return nv::is(name, text(v)); }
  // The value when it is one of the texts; nothing when it is unset or
  // holds another text.
  std::optional<E> get() const {
    std::string v;
    if (!nv::get(name, &v)) return std::nullopt;
    return of(v);
  }
  // The value a text stands for; nothing for another text.
  std::optional<E> of(std::string_view v) const {
    for (size_t i = 0; i < N; ++i)
      if (texts[i] == v) return E(i);
    return std::nullopt;
  }
};

// The values of a yes-or-no flag.
enum class YesNo { YES, NO };
using Flag = Mode<YesNo, 2>;
constexpr Flag flag(std::string_view name) { return Flag{name, {"YES", "NO"}}; }

}  // namespace nv
