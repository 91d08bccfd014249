/*
 * Returns the login from the settings file, or the built-in one when either the read or the lookup
 * fails.
 */
#include "camwire_settings.h"

#include <vector>

#include "boxroot.h"
#include "settingslines.h"

namespace {
const char kSettingsFile[] = "/kyx/camwire.ini";
const char kDefaultLoginKey[] = "CAMWIRE_DEFAULT_LOGIN";
const char kFactoryLogin[] = "7272";
}  // namespace

std::string KorXDefaultLogin() {
  std::vector<settings::Entry> entries;
  std::string value;
  if (settings::read_file(box::path(kSettingsFile), &entries) && settings::find(entries, kDefaultLoginKey, &value)) {
    // A longer value is cut to 63 characters, not rejected.
    return value.substr(0, 63);
  }
  return kFactoryLogin;
}
