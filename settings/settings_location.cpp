/*
 * Seeds a missing settings file from the first regular file among older ones; if that copy fails,
 * no later one is tried.
 */
#include "settings/settings_location.h"

#include "settings/settings_location_files.h"

namespace zorv {

std::string CarryOverSettings(const std::string& path, const std::vector<std::string>& earlier) {
  using namespace settings_files;
  if (path.empty() || Exists(path)) return {};
  for (const std::string& file : earlier)
    if (IsRegularFile(file)) return CopyNew(file, path) ? file : std::string();
  return {};
}

}  // namespace zorv
