// boxstand: one program that stands in for the box's outside commands and
// for the box's own programs that are not built yet. It records every call
// in the root's journal and behaves towards its callers as the real program
// would (ending at once, or staying until it is told to stop), without ever
// touching the host: it only runs under a box root.
#include "standins.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"
#include "fileops.h"
#include "journal.h"
#include "launcher.h"
#include "netnames.h"
#include "scroller.h"
#include "settingslines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace standins {
namespace {

const std::vector<std::string> kSystem = {
    "reboot", "mount", "umount", "ifconfig", "route", "udhcpc", "insmod", "rmmod", "modprobe",
    "mknod", "date", "sync", "set_outports", "main-para-1203",
    "play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss", "play_gfx_13_Hori_Rss_L",
    "play_gfx_13_Hori_Rss_Multi", "jpegtran", "test_rmfp"};

const std::vector<std::string> kBox = {
    "stagehand", "showdeck", "mgmt_bridge", "mgmt_agent", "streamtap", "camcue", "pinrest", "pinset",
    "clockread", "clockset", "tallstrip", "widestrip", "ratecard"};

bool is_one_of(const std::string& n, std::initializer_list<const char*> names) {
  for (const char* x : names)
    if (n == x) return true;
  return false;
}

// Waits until one of the given signals arrives (or the timeout passes when
// it is not negative). Returns the signal, or 0 on timeout.
int wait_signal(std::initializer_list<int> sigs, long timeout_ms = -1) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : sigs) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    int r;
    if (timeout_ms < 0) {
      r = sigwaitinfo(&set, nullptr);
    } else {
      struct timespec ts = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000};
      r = sigtimedwait(&set, nullptr, &ts);
      if (r < 0 && errno == EAGAIN) return 0;
    }
    if (r > 0) return r;
    if (errno != EINTR) return 0;
  }
}

// ------------------------------------------------------------- mounts --
struct MountLine {
  std::string dev, dir, type, opts;
};

std::vector<MountLine> read_mounts() {
  std::vector<MountLine> out;
  FILE* f = std::fopen(box::path("/proc/mounts").c_str(), "r");
  if (f == nullptr) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char dev[256], dir[256], type[64], opts[256];
    if (std::sscanf(line, "%255s %255s %63s %255s", dev, dir, type, opts) == 4) out.push_back({dev, dir, type, opts});
  }
  std::fclose(f);
  return out;
}

void write_mounts(const std::vector<MountLine>& m) {
  std::string text;
  for (const auto& l : m) text += l.dev + " " + l.dir + " " + l.type + " " + l.opts + " 0 0\n";
  atomicfile::write(box::path("/proc/mounts"), text);
}

// Mounting a simulated device: <root>/devices/<name> appears at the target
// (the target becomes a link to it; a folder that was there is kept aside
// and comes back at the unmount).
int do_mount(int argc, char** argv) {
  std::string type, opts, dev, dir;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-t" && i + 1 < argc) type = argv[++i];
    else if (a == "-o" && i + 1 < argc) opts = argv[++i];
    else if (!a.empty() && a[0] == '-') continue;
    else pos.push_back(a);
  }
  if (pos.size() != 2) {
    std::fprintf(stderr, "mount: need a device and a folder\n");
    return 1;
  }
  dev = pos[0];
  dir = pos[1];
  // A kernel file system such as usbfs, proc or tmpfs has no device: it is only
  // listed, and its folder made.
  if (dev.rfind("/dev/", 0) != 0 && !type.empty() && type != "vfat") {
    auto mounts = read_mounts();
    fileops::make_dirs(box::path(dir));
    mounts.push_back({dev, dir, type, opts.empty() ? "rw" : "rw," + opts});
    write_mounts(mounts);
    return 0;
  }
  std::string name = boxtext::base_name(dev);
  std::string devdir = box::path("/devices/" + name);
  struct stat st;
  if (stat(devdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "mount: %s: special device does not exist\n", dev.c_str());
    return 32;
  }
  bool notfat = access(box::path("/devices/" + name + ".notfat").c_str(), F_OK) == 0;
  if (notfat || (!type.empty() && type != "vfat")) {
    std::fprintf(stderr, "mount: %s: wrong fs type, bad option, bad superblock\n", dev.c_str());
    return 32;
  }
  auto mounts = read_mounts();
  for (const auto& m : mounts) {
    if (m.dir == dir) {
      std::fprintf(stderr, "mount: %s: %s already mounted or mount point busy\n", dir.c_str(), dev.c_str());
      return 32;
    }
  }
  std::string target = box::path(dir);
  struct stat tst;
  if (lstat(target.c_str(), &tst) == 0) {
    if (S_ISLNK(tst.st_mode)) unlink(target.c_str());
    else if (S_ISDIR(tst.st_mode) && rmdir(target.c_str()) != 0 &&
             rename(target.c_str(), (target + ".under-mount").c_str()) != 0) {
      std::fprintf(stderr, "mount: %s: mount point busy\n", dir.c_str());
      return 32;
    }
  } else {
    std::fprintf(stderr, "mount: %s: mount point does not exist\n", dir.c_str());
    return 32;
  }
  if (symlink(devdir.c_str(), target.c_str()) != 0) {
    mkdir(target.c_str(), 0755);
    return 32;
  }
  mounts.push_back({dev, dir, "vfat", opts.empty() ? "rw" : "rw," + opts});
  write_mounts(mounts);
  return 0;
}

int do_umount(int argc, char** argv) {
  std::string what;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') what = argv[i];
  auto mounts = read_mounts();
  auto it = std::find_if(mounts.begin(), mounts.end(),
                         [&](const MountLine& m) { return m.dir == what || m.dev == what; });
  if (what.empty() || it == mounts.end()) {
    std::fprintf(stderr, "umount: %s: not mounted\n", what.c_str());
    return 32;
  }
  std::string target = box::path(it->dir);
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(target.c_str());
  if (rename((target + ".under-mount").c_str(), target.c_str()) != 0) mkdir(target.c_str(), 0755);
  mounts.erase(it);
  write_mounts(mounts);
  return 0;
}

// ------------------------------------------------------------ ifconfig --
// "ifconfig NAME up", "ifconfig NAME down" and "ifconfig NAME ADDR ...": the
// interface appears in the root's interface table (<root>/proc/net/dev) and
// its flags (<root>/sys/class/net/NAME/flags) say whether it is up, as the
// kernel would show them.
int do_ifconfig(int argc, char** argv) {
  if (argc < 3) return 0;  // listing or a query: nothing to change
  std::string ifn = argv[1];
  if (!netnames::is_interface_name(ifn.c_str())) {
    std::fprintf(stderr, "ifconfig: %s: error fetching interface information: Device not found\n", ifn.c_str());
    return 1;
  }
  bool up = true;
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "down") == 0) up = false;
  std::string table = box::path("/proc/net/dev");
  std::string text;
  if (!atomicfile::read(table, &text)) text.clear();
  if (text.empty())
    text = "Inter-|   Receive                                                |  Transmit\n"
           " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
           "carrier compressed\n";
  if (text.find(" " + ifn + ":") == std::string::npos) {
    char line[256];
    std::snprintf(line, sizeof line, "%6s:%8d %7d %4d %4d %4d %5d %10d %9d %8d %7d %4d %4d %4d %5d %7d %10d\n",
                  ifn.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    text += line;
    fileops::make_dirs(box::path("/proc/net"));
    atomicfile::write(table, text);
  }
  std::string dir = box::path("/sys/class/net/" + ifn);
  fileops::make_dirs(dir);
  if (FILE* f = std::fopen((dir + "/flags").c_str(), "w")) {
    std::fputs(up ? "0x1003\n" : "0x1002\n", f);
    std::fclose(f);
  }
  return 0;
}

// -------------------------------------------------------------- reboot --
// Ends the root's box programs, as a reboot would; the journal stays.
int do_reboot() {
  std::vector<std::string> names = kBox;
  names.insert(names.end(), kSystem.begin(), kSystem.end());
  std::vector<pid_t> victims;
  for (pid_t pid : launcher::root_processes()) {
    std::string n = launcher::process_name(pid);
    if (std::find(names.begin(), names.end(), n) != names.end()) victims.push_back(pid);
  }
  for (pid_t p : victims) kill(p, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    bool any = false;
    for (pid_t p : victims)
      if (kill(p, 0) == 0 && !launcher::process_name(p).empty()) any = true;
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t p : victims) kill(p, SIGKILL);
  return 0;
}

// ------------------------------------------------------------- jpegtran --
// The host's jpegtran does the work: the call is journaled as the box made
// it, and box paths among the arguments are mapped into the root.
int do_jpegtran(int argc, char** argv) {
  std::string bin = box::bin_dir();
  std::string found;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t pos = 0; pos <= dirs.size();) {
    size_t colon = dirs.find(':', pos);
    std::string dir = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    pos = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
    if (dir.empty() || dir == bin) continue;
    std::string cand = dir + "/jpegtran";
    char real_c[4096], real_bin[4096];
    if (realpath(dir.c_str(), real_c) != nullptr && realpath(bin.c_str(), real_bin) != nullptr &&
        std::strcmp(real_c, real_bin) == 0)
      continue;
    if (access(cand.c_str(), X_OK) == 0) {
      found = cand;
      break;
    }
  }
  if (found.empty()) {
    std::fprintf(stderr, "jpegtran: the host has no jpegtran (libjpeg-turbo-progs)\n");
    return 127;
  }
  std::vector<std::string> args = {found};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i][0] == '/' ? box::path(argv[i]) : std::string(argv[i]));
  std::vector<char*> av;
  for (auto& a : args) av.push_back(&a[0]);
  av.push_back(nullptr);
  execv(found.c_str(), av.data());
  std::fprintf(stderr, "jpegtran: cannot run %s: %s\n", found.c_str(), std::strerror(errno));
  return 127;
}

}  // namespace

const std::vector<std::string>& system_commands() { return kSystem; }
const std::vector<std::string>& box_programs() { return kBox; }

int run(const std::string& name, int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  journal::record(name, args);

  if (name == "mount") return do_mount(argc, argv);
  if (name == "umount") return do_umount(argc, argv);
  if (name == "reboot") return do_reboot();
  if (name == "ifconfig") return do_ifconfig(argc, argv);
  if (name == "date") {
    if (argc == 1) {
      char buf[64];
      time_t t = time(nullptr);
      strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Z %Y", localtime(&t));
      std::printf("%s\n", buf);
    }
    return 0;
  }
  if (scroller::is_scroller(name)) return scroller::run(name, args);
  if (name == "jpegtran") return do_jpegtran(argc, argv);
  if (is_one_of(name, {"main-para-1203", "test_rmfp"})) {
    wait_signal({SIGUSR1, SIGTERM, SIGINT});
    return 0;
  }
  // Every other command: recorded, and done.
  return 0;
}

}  // namespace standins
