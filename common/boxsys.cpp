/*
 * System helpers that work on box paths: existence checks, tree removal, a test for a running
 * wireless interface, and sync and reboot through the launcher. File access goes through
 * box::path, so it stays under the configured root.
 */
#include "boxsys.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <net/if.h>
#include <sys/stat.h>

namespace {

// nftw passes no caller data to its callback, so failures are reported through this per-thread
// flag.
thread_local bool g_remove_ok = true;

int remove_one(const char* p, const struct stat*, int, struct FTW*) {
  if (::remove(p) != 0 && errno != ENOENT) g_remove_ok = false;
  // Zero keeps the walk going, so one failure does not stop the rest from being removed.
  return 0;
}

// The kernel's interface table and flags are small; a box with many
// interfaces still fits easily.
constexpr size_t kTableLimit = 256 * 1024;

}  // namespace

bool Path_Exists(const std::string& box_path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as existing.
  return lstat(box::path(box_path).c_str(), &st) == 0;
}

bool Remove_Tree(const std::string& box_path) {
  if (!Path_Exists(box_path)) return true;
  g_remove_ok = true;
  // FTW_DEPTH visits contents before their folder, which must be empty to be removed; FTW_PHYS
  // removes links without entering their targets.
  nftw(box::path(box_path).c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
  return g_remove_ok && !Path_Exists(box_path);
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
    // For "  ra0: 12", b is 2 and colon is 5, leaving "ra0".
    if (b < colon && line.substr(b, colon - b) == wanted) listed = true;
  }
  if (!listed) return 0;
  // ifconfig lists only interfaces that are up.
  std::string flags;
  // Flags are hexadecimal text; if they cannot be read, being listed is enough for 1.
  if (atomicfile::read(box::path("/sys/class/net/" + wanted + "/flags"), &flags, kTableLimit) && !flags.empty())
    return (std::strtoul(flags.c_str(), nullptr, 16) & IFF_UP) != 0 ? 1 : 0;
  return 1;
}

void Sync_Storage() {
  for (int i = 0; i < 3; ++i) launcher::run({"sync"});
}

void Reboot_Box() {
  Sync_Storage();
  launcher::run({"reboot"});
}
