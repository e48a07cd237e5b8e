#pragma once
// A new empty folder for one test: /tmp/<prefix>XXXXXX on POSIX systems, <prefix><pid>-<n> in the
// user's temporary folder on Windows. Empty when none could be made; the caller removes it.
#include <string>

#ifdef _WIN32
#include <process.h>

#include <filesystem>
#include <system_error>
#else
#include <stdlib.h>
#endif

inline std::string NewTempFolder(const std::string& prefix) {
#ifdef _WIN32
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path dir = base / (prefix + std::to_string(_getpid()) + "-" + std::to_string(n));
    if (std::filesystem::create_directory(dir, error)) return dir.string();
    if (error) return {};
  }
#else
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
#endif
}
