// A box root for one test: made fresh in a temporary folder, made the
// process's current root, and torn down (processes ended, queues removed,
// folder removed) at the end of the test.
#pragma once

#include "boxroot.h"
#include "journal.h"
#include "launcher.h"
#include "rootbuilder.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

// Moves this process into a network namespace of its own, with lo up, for
// tests whose programs bind the box's fixed loopback ports: tests run in
// parallel and never touch the host's network. Call it at the start of a
// test, before any thread starts; the programs the test starts inherit the
// namespace.
inline void own_network() {
  if (unshare(CLONE_NEWNET) != 0) {
    // Without the right to make one, a user namespace of our own gives it.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) throw std::runtime_error("no network namespace of our own");
    auto put = [](const char* path, const std::string& text) {
      int fd = open(path, O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        ssize_t w = write(fd, text.data(), text.size());
        (void)w;
        close(fd);
      }
    };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("no socket");
  ifreq ifr = {};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  if (!up) throw std::runtime_error("lo does not come up");
}

// The argument vectors (without the program name) of the running processes
// of this root named `name`, newest first: the box's real programs leave no
// journal, so what they were started with is read from /proc.
inline std::vector<std::vector<std::string>> running_args(const std::string& name) {
  std::vector<std::vector<std::string>> out;
  for (pid_t pid : launcher::pids_of(name)) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "rb");
    if (f == nullptr) continue;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    std::vector<std::string> args;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      args.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    out.push_back(args);
  }
  return out;
}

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
