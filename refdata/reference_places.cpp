#include "refdata/reference_places.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace zorv {
namespace {

// dir + "/" + name, with one slash however many dir ends in, the root folder included.
std::string Join(std::string dir, const std::string& name) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/" + name;
}

std::string ValueOf(const EnvironmentLookup& env, const std::string& name) {
  const std::optional<std::string> value = env(name);
  return value ? *value : std::string();
}

}  // namespace

std::vector<std::string> ReferenceFilePlaces(const std::string& programDir, const EnvironmentLookup& env) {
  std::vector<std::string> folders;
  if (!programDir.empty()) folders.push_back(programDir);

  std::string dataHome = ValueOf(env, "XDG_DATA_HOME");
  if (dataHome.empty() || dataHome.front() != '/') {
    const std::string home = ValueOf(env, "HOME");
    dataHome = home.empty() ? std::string() : Join(home, ".local/share");
  }
  if (!dataHome.empty() && dataHome.front() == '/') folders.push_back(Join(dataHome, "zorv9000"));

  std::string dataDirs = ValueOf(env, "XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  for (std::size_t start = 0; start <= dataDirs.size();) {
    std::size_t end = dataDirs.find(':', start);
    if (end == std::string::npos) end = dataDirs.size();
    const std::string dir = dataDirs.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') folders.push_back(Join(dir, "zorv9000"));
    start = end + 1;
  }

  std::vector<std::string> places;
  for (const std::string& folder : folders) {
    const std::string path = Join(folder, kReferenceFileName);
    if (std::find(places.begin(), places.end(), path) == places.end()) places.push_back(path);
  }
  return places;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
#ifdef _WIN32
  // In UTF-8, as every path of the core: getenv() gives the ANSI code page, which has no "ł" for
  // a user folder such as C:\Users\Paweł.
  const std::wstring wideName(name.begin(), name.end());
  const wchar_t* value = _wgetenv(wideName.c_str());
  if (!value) return std::nullopt;
  const int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(n - 1));
  return text;
#else
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace zorv
