#include "namedvalues.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace nv {
namespace {

struct Table {
  std::mutex lock;
  // nullopt marks a name unset here that must not fall back to the environment.
  std::map<std::string, std::optional<std::string>, std::less<>> values;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: threads may outlive main
  return *t;
}

std::optional<std::string> lookup(std::string_view name) {
  Table& t = table();
  {
    std::lock_guard<std::mutex> l(t.lock);
    auto it = t.values.find(name);
    if (it != t.values.end()) return it->second;
  }
  // The start-up environment never changes: nothing in the box calls setenv.
  std::string key(name);
  const char* env = std::getenv(key.c_str());
  if (env == nullptr) return std::nullopt;
  return std::string(env);
}

}  // namespace

void set(std::string_view name, std::string_view value) {
  Table& t = table();
  std::lock_guard<std::mutex> l(t.lock);
  t.values[std::string(name)] = std::string(value);
}

void unset(std::string_view name) {
  Table& t = table();
  std::lock_guard<std::mutex> l(t.lock);
  t.values[std::string(name)] = std::nullopt;
}

std::string get(std::string_view name) { return lookup(name).value_or(std::string()); }

bool get(std::string_view name, std::string* out) {
  auto v = lookup(name);
  if (!v) return false;
  *out = *v;
  return true;
}

bool is_set(std::string_view name) { return lookup(name).has_value(); }

bool is(std::string_view name, std::string_view value) {
  auto v = lookup(name);
  return v && *v == value;
}

void clear_all() {
  Table& t = table();
  std::lock_guard<std::mutex> l(t.lock);
  t.values.clear();
}

}  // namespace nv
