#include "procs.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <net/if.h>
#include <string>
#include <unistd.h>

namespace {
// One look-up and its signal form one step that no other look-up interleaves.
std::mutex g_proc_lock;

// The kernel's interface table and flags are small; a box with many
// interfaces still fits easily.
constexpr size_t kTableLimit = 256 * 1024;

}  // namespace

const char* const kScrollerPrograms[5] = {"play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss",
                                          "play_gfx_13_Hori_Rss_L", "play_gfx_13_Hori_Rss_Multi"};

int Check_Process_On(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  return launcher::is_running(name) ? 0 : -1;
}

void Off_RunningModules(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  launcher::stop(name);
}

void Force_Off_RunningModules(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  std::printf("Force_Off_RunningModules by [killall %s]\n", name);
  launcher::stop_all(name);
}

int Check_RMFP_On() {
  std::lock_guard<std::mutex> l(g_proc_lock);
  if (!launcher::is_running("test_rmfp")) return -1;
  std::printf("rmfp is on.....\n");
  return 0;
}

int get_ifname() {
  // /proc/net/dev: two heading lines, then "  name: counters..." per interface.
  std::string table;
  if (!atomicfile::read(box::path("/proc/net/dev"), &table, kTableLimit)) {
    std::printf("no any interface for network\n");
    return 0;
  }
  const std::string wanted = "ra0";
  bool listed = false;
  size_t pos = 0;
  while (pos < table.size() && !listed) {
    size_t end = table.find('\n', pos);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(pos, end - pos);
    pos = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t b = line.find_first_not_of(" \t");
    if (b < colon && line.substr(b, colon - b) == wanted) listed = true;
  }
  if (!listed) return 0;
  // ifconfig lists only interfaces that are up.
  std::string flags;
  if (atomicfile::read(box::path("/sys/class/net/" + wanted + "/flags"), &flags, kTableLimit) && !flags.empty())
    return (std::strtoul(flags.c_str(), nullptr, 16) & IFF_UP) != 0 ? 1 : 0;
  return 1;
}

void Stop_HOri_Scroller() {
  int fd = open(box::path("/dev/HOriFifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = write(fd, "1", 1);
  (void)n;
  close(fd);
}

void Stop_Players_And_Scrollers() {
  Off_RunningModules("test_rmfp");
  for (const char* s : kScrollerPrograms) Off_RunningModules(s);
  Force_Off_RunningModules("streamtap");
}

void Start_Pinset(const char* arg) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  if (launcher::is_running("pinset")) return;
  if (arg != nullptr) launcher::start({"pinset", arg});
  else launcher::start({"pinset"});
}

void Sync_Storage() {
  for (int i = 0; i < 3; ++i) launcher::run({"sync"});
}

void Reboot_Box() {
  Sync_Storage();
  launcher::run({"reboot"});
}
