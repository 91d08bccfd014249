/*
 * Maps absolute box paths into a root folder kept in one mutex-guarded global. The root comes from
 * the environment at first use unless set_root has stored one, and the path functions get their
 * copy through root.
 */
#include "boxroot.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/ipc.h>

namespace box {
namespace {

std::mutex g_lock;
bool g_loaded = false;
std::string g_root = "/";

std::string canonical(const std::string& r) {
  if (r.empty()) return "/";
  char buf[PATH_MAX];
  std::string out = r;
  // A folder that cannot be resolved keeps its given text, less trailing slashes: "/x/" becomes
  // "/x".
  if (realpath(r.c_str(), buf) != nullptr) out = buf;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void load_locked() {
  if (g_loaded) return;
  const char* env = std::getenv("BOX_ROOT");
  g_root = canonical(env != nullptr ? env : "");
  g_loaded = true;
}

}  // namespace

std::string root() {
  std::lock_guard<std::mutex> l(g_lock);
  load_locked();
  return g_root;
}

bool under_root() { return root() != "/"; }

std::string path(const std::string& box_path) {
  if (box_path.empty() || box_path[0] != '/') return box_path;
  std::string r = root();
  if (r == "/") return box_path;
  return r + box_path;
}

std::string bin_dir() { return path("/bin"); }

key_t queue_key(int id) { return ftok(path("/tmp").c_str(), id); }

void set_root(const std::string& r) {
  std::lock_guard<std::mutex> l(g_lock);
  g_root = canonical(r);
  // Stops load_locked from replacing this root with the environment's.
  g_loaded = true;
}

}  // namespace box
