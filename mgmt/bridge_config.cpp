// mgmt_bridge's package record (/kyx/cms_config.ini) and the time-zone index
// of showdeck's settings file.
#include <cstdio>
#include <cstring>
#include <string>

#include "atomicfile.h"
#include "boxroot.h"
#include "boxtext.h"
#include "fileops.h"
#include "bridge.h"
#include "mgmt_log.h"
#include "settingslines.h"

namespace {

// A line is read to 1023 characters.
constexpr size_t kLineChars = 1023;

// Reads a file of settings lines and hands each (key, value) on, printing
// the lines as the box does. False when it cannot be read, or is refused as
// damaged (not a regular file, or larger than any settings file can be:
// fileops::read_text_file), with a line.
template <typename F>
bool ReadLines(const char* box_path, F on_entry) {
  std::string text;
  fileops::TextFile r = fileops::read_text_file(box::path(box_path), &text);
  if (r != fileops::TextFile::Read) {
    if (r != fileops::TextFile::Missing)
      std::printf("settings: %s %s: taken as damaged\n", box_path, fileops::text_file_problem(r).c_str());
    return false;
  }
  for (std::string line : boxtext::lines_of(text)) {
    if (line.size() > kLineChars) line.resize(kLineChars);
    std::printf("tmp = %s\n", line.c_str());
    std::string key, value;
    if (settings::split_line(line, &key, &value)) on_entry(key, value);
  }
  return true;
}

}  // namespace

int save_cms_config(const char* path, const char* name, int type, int id) {
  // A control byte in the name (a line feed would add a line) is dropped.
  std::string clean;
  for (const char* c = name; c != nullptr && *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) clean += *c;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "CMS_PACKAGE_TYPE=%d\nCMS_PACKAGE_ID=%d\n", type, id);
  const std::string text = "CMS_PACKAGE_NAME=" + clean + "\n" + numbers;
  // Whole or not at all: a power cut leaves the old record or the new one.
  if (atomicfile::write(box::path(path), text) != 0) {
    MLOG("the package record %s could not be written", path);
    return -1;
  }
  return 0;
}

int load_cms_config(const char* path) {
  const bool read = ReadLines(path, [](const std::string& key, const std::string& value) {
    KorOS::KorAutoLock guard(&g_socketLock);
    if (key == "CMS_PACKAGE_NAME") {
      boxtext::copy_text(CMS_Download_Package_Name, value.c_str());
    } else if (key == "CMS_PACKAGE_TYPE") {
      std::printf("The CMS Pacjage TYPE is %s\n", value.c_str());
    } else if (key == "CMS_PACKAGE_ID") {
      download_package_id = boxtext::to_int(value.c_str());
    }
  });
  if (!read) {
    std::printf("error to open %s on load_cms_config\n", path);
    return -1;
  }
  return 0;
}

int load_timezone_config(const char* path) {
  const bool read = ReadLines(path, [](const std::string& key, const std::string& value) {
    if (key != "OPTION_TIMEZONE") return;
    KorOS::KorAutoLock guard(&g_socketLock);
    CMS_TZ = boxtext::to_int(value.c_str());
    std::printf("Set TZ to %d\n", CMS_TZ);
  });
  if (!read) {
    std::printf("error to open %s on load_TZ_CONFIG\n", path);
    std::printf("Set TZ to Default = Taiwan (25) +08:00\n");
    KorOS::KorAutoLock guard(&g_socketLock);
    CMS_TZ = 25;
    return -1;
  }
  return 0;
}
