// A box root for one test: made fresh in a temporary folder, made the
// process's current root, and torn down (processes ended, queues removed,
// folder removed) at the end of the test.
#pragma once

#include "boxroot.h"
#include "journal.h"
#include "launcher.h"
#include "rootbuilder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_box {

class TestRoot {
 public:
  explicit TestRoot(const rootbuilder::Options& opt = {}) {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t != nullptr && *t ? t : "/tmp") + "/boxroot-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    std::string err;
    if (rootbuilder::create(dir_, opt, &err) != 0) throw std::runtime_error("box root: " + err);
    box::set_root(dir_);
    dir_ = box::root();
  }
  ~TestRoot() {
    rootbuilder::destroy(dir_);
    box::set_root("/");
  }
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& box_path) const { return dir_ + box_path; }
  void use() const { box::set_root(dir_); }

 private:
  std::string dir_;
};

// Polls `pred` every 10 ms until it holds or `timeout_ms` passes.
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The arguments (without the program name) of every running process of the
// root named `name`, newest first, as /proc/<pid>/cmdline gives them.
inline std::vector<std::vector<std::string>> running_arguments(const std::string& name) {
  std::vector<std::vector<std::string>> out;
  for (pid_t pid : launcher::pids_of(name)) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\0', at);
      if (end == std::string::npos) end = text.size();
      args.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (args.empty()) continue;  // ended meanwhile
    args.erase(args.begin());
    out.push_back(args);
  }
  return out;
}

}  // namespace testing_box
