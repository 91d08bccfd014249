// mgmt_bridge's package record and time-zone setting.
//
// Not built yet: neither file is read or written; the start values stay
// (no package: id -1 and an empty name; time zone 25).
#include "bridge.h"
#include "mgmt_log.h"

int save_cms_config(const char* path, const char*, int, int) {
  MLOG("the package record %s is not written in this build", path);
  return -1;
}

int load_cms_config(const char* path) {
  MLOG("the package record %s is not read in this build: id %d, name \"%s\"", path, download_package_id,
       CMS_Download_Package_Name);
  return -1;
}

int load_timezone_config(const char* path) {
  MLOG("the time zone of %s is not read in this build: index %d", path, CMS_TZ);
  return -1;
}
