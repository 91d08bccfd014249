/*
 * Judges whether /opt/download holds what a download kind needs, and clears, copies and moves
 * folder contents. Arguments are box paths; box::path turns them into real ones just before a
 * system call, so messages show the box form. The folder operations get their names from
 * list_folder, which closes the directory before a caller changes anything in it. An unopenable
 * folder counts as already empty for Remove_Inside but as a failure for Copy_Files.
 */
#include "downloads.h"

#include "boxmsg.h"
#include "boxroot.h"
#include "fileops.h"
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
  // stat follows symbolic links, so a link to a regular file passes too.
  struct stat st;
  return stat(box::path(box_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// *why is written only when the result is false, and must not be null then.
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
      // The prefix is 18 characters; a shorter name compares unequal, so no length test is needed.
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
  // Remove_Tree stands left of && so that it still runs for the remaining names after one has
  // failed.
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
    // Folders and names that cannot be examined are passed over without turning the result false.
    if (stat(box::path(from + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The mask keeps just the permission bits: mode 0100644 gives 0644.
    if (!fileops::copy_file(box::path(from + "/" + n), box::path(to + "/" + n), st.st_mode & 0777)) {
      std::printf("cannot copy %s/%s into %s\n", from.c_str(), n.c_str(), to.c_str());
      ok = false;
    }
  }
  return ok;
}

bool Move_Path(const std::string& from, const std::string& to) {
  std::string f = box::path(from), t = box::path(to);
  // rename replaces an existing file at the target, but fails across file systems; that error is
  // not retried below.
  if (rename(f.c_str(), t.c_str()) == 0) return true;
  // A folder that is in the way and empty gives way, as mv into it would.
  if ((errno == EEXIST || errno == ENOTEMPTY || errno == EISDIR || errno == ENOTDIR) && rmdir(t.c_str()) == 0 &&
      rename(f.c_str(), t.c_str()) == 0)
    return true;
  // errno belongs to the last call that failed, which may be the rmdir or the second rename.
  std::printf("cannot move %s to %s: %s\n", from.c_str(), to.c_str(), std::strerror(errno));
  return false;
}
