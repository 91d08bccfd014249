/*
 * Builds a folder that programs can use as their "/", ends what runs in it and deletes it. create
 * makes the folders first, then claims the message queues, whose keys depend on the tmp folder,
 * and only then adds devices, /proc texts, pictures, the board and the program links. A failed
 * create leaves what it has made so far. destroy runs stop before deleting the folder. Helpers
 * that take box paths work on the process-wide current root, which create and stop switch for
 * their own duration and then put back.
 */
#include "rootbuilder.h"

#include "atomicfile.h"
#include "fbpng.h"

#include "boardsim.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "fileops.h"
#include "launcher.h"
#include "standins.h"
#include "weathericons.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef BOX_DEFAULT_BUILD_BIN
#define BOX_DEFAULT_BUILD_BIN ""
#endif
#ifndef BOX_DEFAULT_SAMPLE_DIR
#define BOX_DEFAULT_SAMPLE_DIR ""
#endif

namespace rootbuilder {
namespace {

// Each id goes to ftok, which uses only its low 8 bits, so ids must differ within 1 to 255.
// claim_queues and stop share the list: an id added here is both claimed and removed.
const std::vector<int> kQueues = {20, 40, 41, 42, 50, 51, 52, 80, 100};

// Keeps the current root and restores it.
struct RootScope {
  std::string saved;
  // The old root is copied before set_root replaces it. Scopes may nest, since they unwind in
  // reverse order.
  explicit RootScope(const std::string& r) : saved(box::root()) { box::set_root(r); }
  ~RootScope() { box::set_root(saved); }
};

bool write_text(const std::string& p, const std::string& text) {
  FILE* f = std::fopen(p.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write. It also flushes, so a
  // full disk may show only here.
  return std::fclose(f) == 0 && ok;
}

// Copies folders and regular files, and goes on after a failure so that as much as possible is
// copied; the result is true only if all copies worked.
bool copy_tree(const std::string& from, const std::string& to) {
  DIR* d = opendir(from.c_str());
  if (d == nullptr) return false;
  fileops::make_dirs(to);
  bool ok = true;
  while (dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n == "." || n == "..") continue;
    std::string src = from + "/" + n, dst = to + "/" + n;
    struct stat st;
    // stat follows links, so a linked file is copied as its content. A dangling link is skipped
    // and does not count as a failure.
    if (stat(src.c_str(), &st) != 0) continue;
    // The call stands before "&& ok" so that it still runs after an earlier failure.
    if (S_ISDIR(st.st_mode)) ok = copy_tree(src, dst) && ok;
    else if (S_ISREG(st.st_mode)) ok = fileops::copy_file(src, dst) && ok;
  }
  closedir(d);
  return ok;
}

int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
  ::remove(p);
  // A nonzero return would end the nftw walk, so an entry that cannot be removed does not keep the
  // others from going.
  return 0;
}

std::string whole_disk(const std::string& part) {
  // mmcblk0p1 -> mmcblk0, sda1 -> sda
  size_t p = part.find('p', 6);
  // These disk names end in a digit themselves, so the partition is cut at the p. Stripping
  // digits, as done below, would turn mmcblk0p1 into mmcblk0p.
  if (part.rfind("mmcblk", 0) == 0) return p == std::string::npos ? part : part.substr(0, p);
  size_t end = part.size();
  while (end > 0 && isdigit(static_cast<unsigned char>(part[end - 1]))) --end;
  return part.substr(0, end);
}

// Claims the root's queue keys: each queue is created exclusively, so two
// roots whose tmp folders give the same ftok key (it keeps only part of the
// inode) are told apart here instead of sharing queues later.
bool claim_queues(const std::string& root, std::string* err) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string tmp = root + "/tmp";
    std::vector<int> made;
    bool clash = false;
    for (int id : kQueues) {
      key_t k = ftok(tmp.c_str(), id);
      if (k == -1) {
        *err = "ftok failed on " + tmp;
        return false;
      }
      // IPC_EXCL makes msgget fail on a queue that already exists; without it the call would
      // quietly open another root's queue.
      int q = msgget(k, IPC_CREAT | IPC_EXCL | 0660);
      if (q < 0) {
        clash = true;
        break;
      }
      made.push_back(q);
    }
    if (!clash) return true;
    // Gives back the part of the set already claimed. Message queues outlive the process, so they
    // would otherwise stay in the kernel under keys no root uses.
    for (int q : made) msgctl(q, IPC_RMID, nullptr);
    // A new tmp folder gets a new inode, and so new keys. The old one stays
    // until the end so that its inode is not handed out again at once.
    std::string aside = root + "/.tmp-clash-" + std::to_string(attempt);
    rename(tmp.c_str(), aside.c_str());
    mkdir(tmp.c_str(), 01777);
  }
  *err = "every queue key tried is already in use";
  return false;
}

}  // namespace

const std::vector<int>& queue_ids() { return kQueues; }

// Lists each disk once, ahead of its first partition. mmcblk0p1 with 7757824 blocks gives mmcblk0
// with minor 0 and 7761920 blocks, then mmcblk0p1 with minor 1 and its own 7757824.
std::string partitions_text(const std::vector<Device>& devices) {
  std::string out = "major minor  #blocks  name\n\n";
  std::vector<std::string> disks;
  char line[256];
  int minor = 0;
  for (const auto& d : devices) {
    std::string disk = whole_disk(d.name);
    // Linux uses major 179 for MMC block devices and 8 for SCSI disks such as sda.
    int major = d.name.rfind("mmcblk", 0) == 0 ? 179 : 8;
    bool seen = false;
    for (const auto& x : disks) seen = seen || x == disk;
    // A name without a partition number, such as sda, is its own disk and gets just the one line
    // below.
    if (!seen && disk != d.name) {
      disks.push_back(disk);
      std::snprintf(line, sizeof line, " %3d %8d %10llu %s\n", major, minor++, d.blocks + 4096, disk.c_str());
      out += line;
    }
    std::snprintf(line, sizeof line, " %3d %8d %10llu %s\n", major, minor++, d.blocks, d.name.c_str());
    out += line;
  }
  return out;
}

// Works on the current root, which must be set first. A name that already exists counts as
// success.
int make_fifo(const std::string& box_path) {
  std::string p = box::path(box_path);
  if (mkfifo(p.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  return 0;
}

int create(const std::string& dir, const Options& opt, std::string* err) {
  std::string e;
  // Lets the code below write to *err without checking it for null.
  if (err == nullptr) err = &e;
  if (!fileops::make_dirs(dir)) {
    *err = "cannot make " + dir;
    return -1;
  }
  char real[PATH_MAX];
  // The links made later hold root as part of their target, so it must be absolute. Resolving it
  // also lets the check below catch every spelling of "/".
  if (realpath(dir.c_str(), real) == nullptr) {
    *err = "cannot resolve " + dir;
    return -1;
  }
  std::string root = real;
  if (root == "/") {
    *err = "a box root cannot be /";
    return -1;
  }
  for (const char* d : {"tmp", "kyx", "kyx/SDK", "kyx/images", "opt", "dev", "proc", "etc",
                        "etc/Wireless/RT2870STA", "journal", "bin", "devices"}) {
    if (!fileops::make_dirs(root + "/" + d)) {
      *err = std::string("cannot make ") + d;
      return -1;
    }
  }
  // The umask can take bits away when a folder is made; chmod sets the full mode, sticky and
  // writable for everyone.
  chmod((root + "/tmp").c_str(), 01777);
  // This has to come before anything is put into tmp, since a key clash replaces that folder with
  // an empty one.
  if (!claim_queues(root, err)) return -1;

  // From here box::path leads into the new root. The old root comes back on every return, failures
  // included.
  RootScope scope(root);
  for (const char* f : {"/dev/ir", "/dev/123", "/dev/HOriFifo"}) {
    if (make_fifo(f) != 0) {
      *err = std::string("cannot make the FIFO ") + f;
      return -1;
    }
  }

  if (opt.with_framebuffer) {
    std::string fb_err;
    if (fbdev::create_stand_in(box::path("/dev/fb0"), opt.framebuffer, &fb_err) != 0) {
      *err = "cannot make the framebuffer: " + fb_err;
      return -1;
    }
  }

  std::string sample = opt.sample_dir.empty() ? BOX_DEFAULT_SAMPLE_DIR : opt.sample_dir;
  for (size_t i = 0; i < opt.devices.size(); ++i) {
    const Device& d = opt.devices[i];
    std::string devdir = root + "/devices/" + d.name;
    fileops::make_dirs(devdir);
    if (!d.fat) write_text(root + "/devices/" + d.name + ".notfat", "not a FAT file system\n");
    // Only the first device gets the sample; the others stay empty folders.
    if (i == 0 && opt.with_sample && !copy_tree(sample, devdir)) {
      *err = "cannot copy the sample package from " + sample;
      return -1;
    }
  }
  write_text(root + "/proc/partitions", partitions_text(opt.devices));
  std::string mounts = "rootfs / rootfs rw 0 0\nproc /proc proc rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n";
  if (opt.mounted && !opt.devices.empty()) {
    const std::string& n = opt.devices.front().name;
    // symlink refuses a name that exists, so the empty opt folder has to go first. rmdir leaves a
    // folder with files in it alone, and the symlink then reports the error.
    rmdir((root + "/opt").c_str());
    if (symlink((root + "/devices/" + n).c_str(), (root + "/opt").c_str()) != 0) {
      *err = "cannot mount the sample storage";
      return -1;
    }
    // The mount line is added only once the link is in place, so /proc/mounts and /opt agree.
    mounts += "/dev/" + n + " /opt vfat rw,utf8 0 0\n";
  }
  write_text(root + "/proc/mounts", mounts);
  if (opt.with_weather_icons) {
    std::string icon_err;
    if (!weathericons::write_all(root + "/kyx/images", &icon_err)) {
      *err = "cannot lay out the weather icons: " + icon_err;
      return -1;
    }
  }
  if (opt.with_fonts) {
    std::vector<std::string> missing;
    install_fonts(root, &missing);
    // A missing font is only a warning, as the fonts depend on what the host has installed.
    for (const auto& m : missing) std::fprintf(stderr, "boxroot: no free font for %s on this host\n", m.c_str());
  }
  if (!write_message_box_picture(root + kMessageBoxPicture)) {
    *err = std::string("cannot write ") + kMessageBoxPicture;
    return -1;
  }
  write_text(root + "/etc/standin.conf", "# settings of the platform stand-ins\nSCROLL_PASS_MS=2000\n");
  // The live-stream routine's default camera login, as the box installs it:
  // a file of its own, readable by its owner only.
  if (atomicfile::write(root + "/kyx/rtsp.ini", "RTSP_DEFAULT_USER=admin\nRTSP_DEFAULT_PASSWD=admin\n",
                        atomicfile::Kind::Secret) != 0) {
    *err = "cannot write kyx/rtsp.ini";
    return -1;
  }
  if (opt.with_board) {
    std::string board_err;
    // The board folder must exist before its state and recording files are created in it.
    if (!fileops::make_dirs(root + "/board") ||
        !boardsim::create(box::path(boardsim::kStatePath), box::path(boardsim::kVcdPath), &board_err)) {
      *err = "cannot make the board: " + board_err;
      return -1;
    }
  }

  std::string bin = opt.build_bin.empty() ? BOX_DEFAULT_BUILD_BIN : opt.build_bin;
  std::string standin = bin + "/boxstand";
  // boxstand is the fallback for every program name, so without it the links below could point at
  // nothing.
  if (access(standin.c_str(), X_OK) != 0) {
    *err = "no stand-in program at " + standin;
    return -1;
  }
  auto link_program = [&](const std::string& name, bool real_first) {
    std::string real_prog = bin + "/" + name;
    std::string target = real_first && access(real_prog.c_str(), X_OK) == 0 ? real_prog : standin;
    std::string link = root + "/bin/" + name;
    // symlink does not replace an existing link, so an earlier one is taken away first.
    unlink(link.c_str());
    return symlink(target.c_str(), link.c_str()) == 0;
  };
  // Outside commands: a dedicated stand-in program of the same name when the
  // build has one (the media player), else boxstand.
  for (const auto& n : standins::system_commands()) link_program(n, true);
  for (const auto& n : standins::box_programs()) link_program(n, true);
  return 0;
}

bool write_message_box_picture(const std::string& host_path) {
  // A panel of our own: a dark blue gradient from top to bottom inside a
  // light frame, opaque everywhere (the memo puts the whole picture on the
  // screen, so a transparent pixel would open a hole to the video below).
  constexpr uint32_t W = 600, H = 300, FRAME = 3;
  fbpng::Image img;
  img.width = W;
  img.height = H;
  // Fills the alpha bytes with 0xFF as well. The loop writes only the first three bytes of a
  // pixel, which keeps the picture opaque.
  img.rgba.assign(size_t(W) * H * 4, 0xFF);
  for (uint32_t y = 0; y < H; ++y) {
    // t runs from exactly 0 in the top row to 1 in the bottom row, so the colour goes from 28 48
    // 78 to 10 20 40 in hex, with the frame covering the outer rows.
    const double t = double(y) / (H - 1);
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* p = &img.rgba[(size_t(y) * W + x) * 4];
      const bool frame = x < FRAME || y < FRAME || x >= W - FRAME || y >= H - FRAME;
      p[0] = frame ? 0xA0 : uint8_t(0x28 - 0x18 * t);
      p[1] = frame ? 0xB8 : uint8_t(0x48 - 0x28 * t);
      p[2] = frame ? 0xD0 : uint8_t(0x78 - 0x38 * t);
    }
  }
  return fbpng::write_png(host_path, img, nullptr);
}

const std::vector<BoxFont>& fonts() {
  static const std::vector<BoxFont> list = {
      {"/kyx/SDK/DroidSans.ttf", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
      {"/kyx/SDK/Vera.ttf", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
      {"/kyx/SDK/kaiu.ttf", {"/usr/share/fonts/truetype/arphic/ukai.ttc"}},
  };
  return list;
}

int install_fonts(const std::string& root, std::vector<std::string>* missing) {
  int placed = 0;
  for (const BoxFont& f : fonts()) {
    std::string to = root + f.box_path;
    fileops::make_dirs(to.substr(0, to.rfind('/')));
    bool done = false;
    // Takes the first source that is readable and can be linked. The old link is removed only once
    // a readable source is found, so a font without one keeps what was there.
    for (const std::string& from : f.sources) {
      if (access(from.c_str(), R_OK) != 0) continue;
      unlink(to.c_str());
      done = symlink(from.c_str(), to.c_str()) == 0;
      if (done) break;
    }
    if (done) {
      ++placed;
    } else if (missing != nullptr) {
      missing->push_back(f.box_path);
    }
  }
  return placed;
}

void stop(const std::string& dir) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return;
  std::string root = real;
  // Refuses the host's own "/", whichever path or link led to it.
  if (root == "/") return;
  {
    RootScope scope(root);
    auto procs = launcher::root_processes();
    for (pid_t p : procs) kill(p, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Waits up to 1.5 s for the processes to end by themselves, looking every 20 ms, so that a
    // quick stop does not cost the full time.
    while (std::chrono::steady_clock::now() < until) {
      if (launcher::root_processes().empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The list is read again here: processes that have ended are not signalled a second time, and
    // ones started meanwhile are included.
    for (pid_t p : launcher::root_processes()) kill(p, SIGKILL);
    // The queues go last, after the processes that may use them. boxq::remove gets only an id, so
    // this has to happen while the scope still holds the root.
    for (int id : kQueues) boxq::remove(id);
  }
}

void destroy(const std::string& dir) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return;
  std::string root = real;
  if (root == "/") return;
  stop(root);
  // FTW_DEPTH visits a folder's contents before the folder, which can only be removed empty.
  // FTW_PHYS does not follow links, so /opt, the fonts and the programs in bin are removed as
  // links and the host files behind them stay.
  nftw(root.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

}  // namespace rootbuilder
