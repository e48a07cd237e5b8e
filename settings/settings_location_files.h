#pragma once
// What the settings file's location needs of the file system, one file per system
// (settings_location_posix.cpp, settings_location_win32.cpp).
#include <string>

#include "settings/settings_location.h"

namespace zorv::settings_files {

inline std::string ValueOf(const SettingsEnvironment& env, const std::string& name) {
  const std::optional<std::string> value = env ? env(name) : std::nullopt;
  return value ? *value : std::string();
}

bool IsRegularFile(const std::string& path);
bool Exists(const std::string& path);  // anything at all, a dangling link included
// Copies `from` to the new file `to`, making its folder; never over a file that is there.
bool CopyNew(const std::string& from, const std::string& to);

}  // namespace zorv::settings_files
