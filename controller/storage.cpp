/*
 * Finds the content device by matching the partition table against a fixed list of names, mounts
 * it on /opt by running umount and mount, and walks its folders for the scenario file.
 * Is_STOR_Available reads the table and passes its text to Find_STOR_Device; Check_Mount_Status
 * builds on that and looks the name up among the mounts. Results travel as return codes with
 * printed progress lines. None of these steps touches the status kept here: callers record it
 * through SetMountDeviceStatus.
 */
#include "storage.h"

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Atomic, so one thread can set the status while another reads it.
std::atomic<int> dev_status{0};

// /proc/partitions and /proc/mounts are small; a box with many partitions
// still fits easily.
constexpr size_t kProcLimit = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The name column of a partitions line: its last field, and where it starts.
bool name_field(const std::string& line, std::string* name, size_t* at) {
  size_t end = line.size();
  while (end > 0 && (is_blank(line[end - 1]) || line[end - 1] == '\r')) --end;
  if (end == 0) return false;
  size_t start = end;
  while (start > 0 && !is_blank(line[start - 1])) --start;
  *name = line.substr(start, end - start);
  *at = start;
  return true;
}

// A partition line names a usable device when its name column holds exactly
// the candidate, with one blank before it and four non-blanks before that
// (the end of a block count of at least four digits).
bool qualifies(const std::string& line, size_t at) {
  // The test looks at the five characters before the name, so a name that starts earlier in the
  // line cannot pass.
  if (at < 5) return false;
  if (!is_blank(line[at - 1])) return false;
  // For "8 1 15558144 sda1" the four characters are "8144" and the line passes; a count of 999
  // leaves a blank among them and is refused.
  for (size_t i = at - 5; i < at - 1; ++i)
    if (is_blank(line[i])) return false;
  return true;
}

// The order is the search priority. The loop adds sdf1 to sdz1, which makes 30 names, built on
// first use and kept.
const std::vector<std::string>& usb_candidates() {
  static const std::vector<std::string> c = [] {
    std::vector<std::string> v = {"sda1", "sda5", "sdb1", "sdb5", "sdc1", "sdc5", "sdd1", "sdd5", "sde1"};
    for (char d = 'f'; d <= 'z'; ++d) v.push_back(std::string("sd") + d + "1");
    return v;
  }();
  return c;
}

// Cards 0 and 1 are tried with partitions 1 to 5, then cards 2 to 7 with partition 1 only: 16
// names in priority order.
const std::vector<std::string>& sd_candidates() {
  static const std::vector<std::string> c = [] {
    std::vector<std::string> v;
    for (int card = 0; card < 2; ++card)
      for (int p = 1; p <= 5; ++p) v.push_back("mmcblk" + std::to_string(card) + "p" + std::to_string(p));
    for (int card = 2; card <= 7; ++card) v.push_back("mmcblk" + std::to_string(card) + "p1");
    return v;
  }();
  return c;
}

}  // namespace

void SetMountDeviceStatus(int status) { dev_status = status; }
int GetMountDeviceStatus() { return dev_status; }

int Find_STOR_Device(const std::string& kind, const std::string& partitions, std::string* name) {
  name->clear();
  bool usb = kind == "USB";
  bool sd = kind == "SD";
  if (!usb && !sd) return -1;
  std::printf(usb ? "searching usb......\n" : "searching SD......\n");
  std::vector<std::string> lines = boxtext::lines_of(partitions);
  const auto& candidates = usb ? usb_candidates() : sd_candidates();
  bool any_listed = false;
  // Candidates form the outer loop, so their order decides and not the table's: with sdb1 listed
  // above sda1, sda1 is still returned. A line that fails qualifies does not end the search.
  for (const std::string& cand : candidates) {
    for (const std::string& line : lines) {
      std::string n;
      size_t at = 0;
      if (!name_field(line, &n, &at) || n != cand) continue;
      any_listed = true;
      std::printf("q = %s\n", line.c_str() + at);
      if (qualifies(line, at)) {
        *name = cand;
        return usb ? 0 : 1;
      }
    }
  }
  // A partition that was listed but failed qualifies still sets any_listed and so rules out the
  // whole-card search. The whole-card match itself does not ask qualifies.
  if (sd && !any_listed) {
    // A card without partitions is listed as the whole card only.
    for (int card = 0; card <= 7; ++card) {
      std::string whole = "mmcblk" + std::to_string(card);
      for (const std::string& line : lines) {
        std::string n;
        size_t at = 0;
        if (name_field(line, &n, &at) && n == whole) {
          *name = whole;
          return 1;
        }
      }
    }
  }
  std::printf(usb ? "Cannot find out USB...\n" : "Cannot find out SD...\n");
  return -1;
}

int Is_STOR_Available(char* devpoint) {
  std::printf("Is_STOR_Available...in\n");
  std::string kind = boxtext::field_text(devpoint, 64);
  // The kind has been copied out by now; clearing the buffer here gives each failure below an
  // empty name.
  devpoint[0] = '\0';
  if (kind != "USB" && kind != "SD") return -1;
  std::string text;
  if (!atomicfile::read(box::path("/proc/partitions"), &text, kProcLimit)) {
    std::printf("open partitions fails...\n");
    return -1;
  }
  if (text.empty()) return -1;
  std::string name;
  int r = Find_STOR_Device(kind, text, &name);
  if (r < 0) return -1;
  boxtext::copy_text(devpoint, 64, name.c_str());
  std::printf("devpoint is %s\n", devpoint);
  return r;
}

// Frees /e-stor first and ignores whether that worked, then reuses the device search, so an absent
// device gives -1 before the mounts are read.
int Check_Mount_Status(const char* kind) {
  Umount_STOR("/e-stor");
  char dev[64];
  boxtext::copy_text(dev, kind);
  if (Is_STOR_Available(dev) < 0) return -1;
  std::string mounts;
  if (!atomicfile::read(box::path("/proc/mounts"), &mounts, kProcLimit)) {
    std::printf("open /proc/mounts fails...\n");
    return -1;
  }
  std::printf("/proc/mounts = %s\n", mounts.c_str());
  std::printf("searching %s on /proc/mounts......\n", dev);
  for (const std::string& line : boxtext::lines_of(mounts)) {
    size_t end = 0;
    while (end < line.size() && !is_blank(line[end])) ++end;
    // Compares the last part of the first column, so "/dev/sda1" matches "sda1". The mount point
    // is not compared: a device mounted somewhere other than /opt also gives 0.
    if (end > 0 && boxtext::base_name(line.substr(0, end)) == dev) return 0;
  }
  return -3;
}

int Umount_STOR(const char* path) {
  if (launcher::run({"umount", path}) == 0) return 0;
  std::printf("umount %s is FAILING...\n", path);
  return -1;
}

int Mount_STOR(const char* device_path) {
  // The old mount is taken off first so that the new one does not stack on top of it. The result
  // is ignored because /opt may have nothing mounted.
  Umount_STOR("/opt");
  std::printf("try mount %s.......\n", device_path);
  static const char* const kTypes[] = {"vfat"};
  for (const char* type : kTypes)
    if (launcher::run({"mount", "-t", type, "-o", "utf8", device_path, "/opt"}) == 0) return 0;
  return -1;
}

namespace {

// Each match overwrites *found, so the last one in the walk wins. The caller must clear *found
// first. The parent's handle stays open during the recursion, and the depth limit bounds how many
// are open at once.
void find_below(const std::string& box_dir, const std::string& name, int depth, std::string* found) {
  if (depth > 64) return;
  DIR* d = opendir(box::path(box_dir).c_str());
  if (d == nullptr) return;
  while (dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n == "." || n == "..") continue;
    std::string p = box_dir + "/" + n;
    if (n == name && p.size() < 256) *found = p;
    bool dir = de->d_type == DT_DIR;
    // Some file systems do not report an entry's type. lstat is used rather than stat so that a
    // link to a folder is not followed.
    if (de->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = lstat(box::path(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (dir) find_below(p, name, depth + 1, found);
  }
  closedir(d);
}

}  // namespace

bool Find_Last_Named(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  // This open only tells an unreadable folder from one without a match, since find_below returns
  // silently in both cases.
  DIR* d = opendir(box::path(dir).c_str());
  if (d == nullptr) return false;
  closedir(d);
  find_below(dir, name, 0, found);
  return true;
}

int Check_Scenario(char* out) {
  out[0] = '\0';
  const std::string dir = "/opt/Scenario";
  std::printf("Prepare to parse %s....\n", dir.c_str());
  std::string found;
  if (!Find_Last_Named(dir, "mv210.xml", &found)) return -1;
  std::printf("Open %s Success....\n", dir.c_str());
  if (found.empty()) {
    std::printf("Get Nothing fomr Scenario....TRY AGAIN\n");
    // The upper-case name is tried only when the first search found nothing. 0 is returned only if
    // the folder opened for the first search but no longer does for the second.
    if (!Find_Last_Named(dir, "MV210.xml", &found)) return 0;
  }
  boxtext::copy_text(out, 256, found.c_str());
  return 1;
}

int Check_Loop_Video() { return access(box::path("/opt/Loop_Video").c_str(), R_OK) == 0 ? 1 : -1; }
