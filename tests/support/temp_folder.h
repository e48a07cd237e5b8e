#pragma once
// A new empty folder for one test: /tmp/<prefix>XXXXXX on POSIX systems, <prefix><pid>-<n> in the
// user's temporary folder on Windows, removed with all in it when the TempFolder goes.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <process.h>
#else
#include <stdlib.h>
#endif

namespace temp_folder_detail {
// The folder as the file system names it, so that it is removed also where the narrow string
// would be read in another code page.
inline std::filesystem::path Make(const std::string& prefix) {
#ifdef _WIN32
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path dir = base / (prefix + std::to_string(_getpid()) + "-" + std::to_string(n));
    if (std::filesystem::create_directory(dir, error)) return dir;
    if (error) return {};
  }
#else
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
#endif
}
}  // namespace temp_folder_detail

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix)
      : native_(temp_folder_detail::Make(prefix)), path_(native_.string()) {}
  ~TempFolder() {
    if (native_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // False when no folder could be made; the path is then empty.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::filesystem::path native_;
  std::string path_;
};
