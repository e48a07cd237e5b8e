/*
 * Builds the ordered list of paths at which the start-up reference file may lie, without looking
 * at the disk. Each platform's rule gathers folders in order of preference, drops unusable ones,
 * appends the file name and keeps the first of any repeats. Variables arrive through a lookup
 * function, so both rules compile and run on either system.
 */
#include "refdata/reference_places.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorv {
namespace {

// dir + "/" + name, with one slash however many dir ends in, the root folder included.
std::string Join(std::string dir, const std::string& name) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // The root "/" is stripped to nothing and gives "/name". An empty dir would give the same, so
  // callers rule that out first.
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
  // A relative value falls back to HOME just as an unset one does.
  if (dataHome.empty() || dataHome.front() != '/') {
    const std::string home = ValueOf(env, "HOME");
    dataHome = home.empty() ? std::string() : Join(home, ".local/share");
  }
  // Tested again because HOME may itself be relative: "work" gives "work/.local/share", which is
  // dropped here.
  if (!dataHome.empty() && dataHome.front() == '/') folders.push_back(Join(dataHome, "zorv9000"));

  std::string dataDirs = ValueOf(env, "XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  // With "/a:/b" the entries start at 0 and 3, then start becomes 6, past the size of 5, and the
  // loop ends. A trailing colon yields one empty entry, dropped below.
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
    // Compared after joining, so "/usr/share/" and "/usr/share" count as one place.
    if (std::find(places.begin(), places.end(), path) == places.end()) places.push_back(path);
  }
  return places;
}

std::vector<std::string> WindowsReferenceFilePlaces(const std::string& programDir,
                                                    const EnvironmentLookup& env) {
  auto absolute = [](const std::string& dir) {
    // The slash is required because "C:data" is relative to the current folder of drive C.
    const bool drive = dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
                       (dir[2] == '\\' || dir[2] == '/');
    const bool share =
        dir.size() >= 3 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/');
    return drive || share;
  };
  // Stripping stops at three characters so that "C:\" keeps its slash. dir must not be empty,
  // since back() is then undefined; the folders gathered below never are.
  auto join = [](std::string dir, const std::string& name) {
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + name;
  };
  std::vector<std::string> folders;
  if (!programDir.empty()) folders.push_back(programDir);
  for (const char* variable : {"LOCALAPPDATA", "PROGRAMDATA"}) {
    const std::string dir = ValueOf(env, variable);
    if (absolute(dir)) folders.push_back(join(dir, "zorv9000"));
  }
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  std::vector<std::string> places;
  for (const std::string& folder : folders) {
    const std::string path = join(folder, kReferenceFileName);
    if (std::none_of(places.begin(), places.end(), [&](const std::string& p) { return same(p, path); }))
      places.push_back(path);
  }
  return places;
}

std::vector<std::string> SystemReferenceFilePlaces(const std::string& programDir,
                                                   const EnvironmentLookup& env) {
#ifdef _WIN32
  return WindowsReferenceFilePlaces(programDir, env);
#else
  return ReferenceFilePlaces(programDir, env);
#endif
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
#ifdef _WIN32
  // The length -1 makes the count include the terminating zero: four ASCII letters give 5.
  const int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wideName(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wideName.data(), n);
  const wchar_t* value = _wgetenv(wideName.c_str());
  if (!value) return std::nullopt;
  const int m = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(m > 0 ? m : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, text.data(), m, nullptr, nullptr);
  // Drops the terminating zero counted in m. After a failed conversion it drops the single filler
  // character, leaving an empty text.
  text.pop_back();
  return text;
#else
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer.
  return std::string(value);
#endif
}

}  // namespace zorv
