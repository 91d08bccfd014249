#include "downloads.h"

#include "boxmsg.h"
#include "boxroot.h"
#include "storage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Names directly inside a box folder, in directory order.
bool list_folder(const std::string& box_folder, std::vector<std::string>* names) {
  DIR* d = opendir(box::path(box_folder).c_str());
  if (d == nullptr) return false;
  while (dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names->push_back(n);
  }
  closedir(d);
  return true;
}

bool is_regular(const std::string& box_path) {
  struct stat st;
  return stat(box::path(box_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool copy_file(const std::string& from_host, const std::string& to_host, mode_t mode) {
  int in = open(from_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  static thread_local char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

}  // namespace

bool Download_Is_Complete(uint32_t kind, std::string* why) {
  const std::string dl = "/opt/download";
  std::vector<std::string> names;
  if (!list_folder(dl, &names)) {
    *why = "there is no /opt/download";
    return false;
  }
  switch (kind) {
    case LOOP_VIDEOs:
      for (const auto& n : names)
        if (n[0] != '.' && is_regular(dl + "/" + n)) return true;
      *why = "/opt/download holds no loop video file";
      return false;
    case SCENARIO_VIDEOs: {
      std::string found;
      if (Find_Last_Named(dl, "mv210.xml", &found) && !found.empty()) return true;
      if (Find_Last_Named(dl, "MV210.xml", &found) && !found.empty()) return true;
      *why = "/opt/download holds no scenario file";
      return false;
    }
    case SCHEDULE_FILES:
      if (is_regular(dl + "/Schedule/PowerSet.txt")) return true;
      *why = "/opt/download holds no Schedule/PowerSet.txt";
      return false;
    case FIRMWARE_FILEs:
      for (const auto& n : names)
        if (n.compare(0, std::strlen(kFirmwarePrefix), kFirmwarePrefix) == 0 && is_regular(dl + "/" + n)) return true;
      *why = "/opt/download holds no firmware image";
      return false;
    default:
      *why = "the download kind is unknown";
      return false;
  }
}

bool Remove_Inside(const std::string& box_folder) {
  std::vector<std::string> names;
  if (!list_folder(box_folder, &names)) return true;
  bool ok = true;
  for (const auto& n : names) ok = Remove_Tree(box_folder + "/" + n) && ok;
  return ok;
}

bool Copy_Files(const std::string& from, const std::string& to) {
  std::vector<std::string> names;
  if (!list_folder(from, &names)) return false;
  bool ok = true;
  for (const auto& n : names) {
    if (n[0] == '.') continue;
    struct stat st;
    if (stat(box::path(from + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!copy_file(box::path(from + "/" + n), box::path(to + "/" + n), st.st_mode)) {
      std::printf("cannot copy %s/%s into %s\n", from.c_str(), n.c_str(), to.c_str());
      ok = false;
    }
  }
  return ok;
}

bool Move_Path(const std::string& from, const std::string& to) {
  std::string f = box::path(from), t = box::path(to);
  if (rename(f.c_str(), t.c_str()) == 0) return true;
  // A folder that is in the way and empty gives way, as mv into it would.
  if ((errno == EEXIST || errno == ENOTEMPTY || errno == EISDIR || errno == ENOTDIR) && rmdir(t.c_str()) == 0 &&
      rename(f.c_str(), t.c_str()) == 0)
    return true;
  std::printf("cannot move %s to %s: %s\n", from.c_str(), to.c_str(), std::strerror(errno));
  return false;
}
