#include "settings/settings_location.h"

#include <cstdlib>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>

#include "settings/windows_text.h"
#else
#include <sys/stat.h>

#include <fstream>
#endif

namespace zorv {
namespace {

std::string ValueOf(const SettingsEnvironment& env, const std::string& name) {
  const std::optional<std::string> value = env ? env(name) : std::nullopt;
  return value ? *value : std::string();
}

#ifdef _WIN32
std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string result(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), n, nullptr, nullptr);
  result.pop_back();
  return result;
}

std::string LocalAppData(const SettingsEnvironment& env) {
  std::string dir = ValueOf(env, "LOCALAPPDATA");
  if (!dir.empty()) return dir;
  wchar_t* known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) dir = Utf8(known);
  CoTaskMemFree(known);
  if (dir.empty()) dir = ValueOf(env, "USERPROFILE") + "\\AppData\\Local";
  return dir;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyNew(const std::string& from, const std::string& to) {
  const std::size_t slash = to.find_last_of("\\/");
  if (slash != std::string::npos) CreateDirectoryW(WidePath(to.substr(0, slash)).c_str(), nullptr);
  // Never over a file that appeared meanwhile: that one is newer than the earlier tool's.
  return CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), TRUE) != 0;
}
#else
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool CopyNew(const std::string& from, const std::string& to) {
  const std::size_t slash = to.rfind('/');
  if (slash != std::string::npos && slash > 0) mkdir(to.substr(0, slash).c_str(), 0777);
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out.good();
}
#endif

}  // namespace

std::string SettingsFilePathIn(const SettingsEnvironment& env) {
#ifdef _WIN32
  std::string dir = LocalAppData(env);
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir + "\\" + kSettingsFileName;
#else
  std::string dir = ValueOf(env, "XDG_CONFIG_HOME");
  // Relative values are ignored, as the XDG base directory rules demand.
  if (dir.empty() || dir.front() != '/') dir = ValueOf(env, "HOME") + "/.config";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + kSettingsFileName;
#endif
}

std::vector<std::string> EarlierSettingsFiles(const SettingsEnvironment& env) {
#ifdef _WIN32
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string windowsDir = Utf8(windows);
  // C:\Windows -> %LOCALAPPDATA%\VirtualStore\Windows: the drive is left out.
  const std::size_t colon = windowsDir.find(':');
  std::string rest = colon == std::string::npos ? windowsDir : windowsDir.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.erase(0, 1);
  return {LocalAppData(env) + "\\VirtualStore\\" + rest + "\\" + kSettingsFileName,
          windowsDir + "\\" + kSettingsFileName};
#else
  (void)env;
  return {};
#endif
}

std::string CarryOverSettings(const std::string& path, const std::vector<std::string>& earlier) {
  if (path.empty() || Exists(path)) return {};
  for (const std::string& file : earlier)
    if (IsRegularFile(file)) return CopyNew(file, path) ? file : std::string();
  return {};
}

std::optional<std::string> ProcessSettingsEnvironment(const std::string& name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(WidePath(name).c_str());
  if (!value) return std::nullopt;
  return Utf8(value);
#else
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
#endif
}

std::string SettingsFilePath() {
  const std::string path = SettingsFilePathIn(ProcessSettingsEnvironment);
#ifdef _WIN32
  static const bool carried = [&path] {
    CarryOverSettings(path, EarlierSettingsFiles(ProcessSettingsEnvironment));
    return true;
  }();
  (void)carried;
#endif
  return path;
}

}  // namespace zorv
