#include "boxsys.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "launcher.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local bool g_remove_ok = true;

int remove_one(const char* p, const struct stat*, int, struct FTW*) {
  if (::remove(p) != 0 && errno != ENOENT) g_remove_ok = false;
  return 0;
}

// The kernel's interface table and flags are small; a box with many
// interfaces still fits easily.
constexpr size_t kTableLimit = 256 * 1024;

}  // namespace

bool Path_Exists(const std::string& box_path) {
  struct stat st;
  return lstat(box::path(box_path).c_str(), &st) == 0;
}

bool Remove_Tree(const std::string& box_path) {
  if (!Path_Exists(box_path)) return true;
  g_remove_ok = true;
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
    if (b < colon && line.substr(b, colon - b) == wanted) listed = true;
  }
  if (!listed) return 0;
  // ifconfig lists only interfaces that are up.
  std::string flags;
  if (atomicfile::read(box::path("/sys/class/net/" + wanted + "/flags"), &flags, kTableLimit) && !flags.empty())
    return (std::strtoul(flags.c_str(), nullptr, 16) & IFF_UP) != 0 ? 1 : 0;
  return 1;
}

bool Interface_Address(const std::string& ifname, std::string* dotted) {
  dotted->clear();
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  struct ifreq ifr = {};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname.c_str());
  ifr.ifr_addr.sa_family = AF_INET;
  const bool asked = ioctl(s, SIOCGIFADDR, &ifr) == 0;
  const int e = errno;
  close(s);
  errno = e;
  if (!asked) return false;
  char text[INET_ADDRSTRLEN] = {};
  const auto* a = reinterpret_cast<const struct sockaddr_in*>(&ifr.ifr_addr);
  if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr) return false;
  *dotted = text;
  return true;
}

void Sync_Storage(int times) {
  for (int i = 0; i < times; ++i) launcher::run({"sync"});
}

void Reboot_Box() {
  Sync_Storage();
  launcher::run({"reboot"});
}
