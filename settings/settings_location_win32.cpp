/*
 * Builds the settings path under the user's local application data and, on the first request in a
 * process, copies an earlier file there if none exists. Paths are kept in UTF-8 and widened just
 * for the system calls. The folder lookup serves both the new path and the first of the two
 * earlier ones, so they follow the same environment.
 */
#include <shlobj.h>
#include <windows.h>

#include "files/windows_text.h"
#include "settings/settings_location.h"
#include "settings/settings_location_files.h"

namespace zorv {

using settings_files::ValueOf;

namespace {

std::string LocalAppData(const SettingsEnvironment& env) {
  std::string dir = ValueOf(env, "LOCALAPPDATA");
  if (!dir.empty()) return dir;
  wchar_t* known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) dir = Utf8Text(known);
  // Freed whether or not the lookup succeeded, as the shell function requires; a null pointer is
  // allowed.
  CoTaskMemFree(known);
  if (dir.empty()) dir = ValueOf(env, "USERPROFILE") + "\\AppData\\Local";
  return dir;
}

}  // namespace

namespace settings_files {

// Reparse points are refused, so a symbolic link does not count even when it leads to a regular
// file.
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
  // Makes just the last folder of the path. The result is not checked because the folder usually
  // exists, and if it is missing the copy fails.
  if (slash != std::string::npos) CreateDirectoryW(WidePath(to.substr(0, slash)).c_str(), nullptr);
  // Never over a file that appeared meanwhile: that one is newer than the earlier tool's.
  return CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), TRUE) != 0;
}

}  // namespace settings_files

std::string SettingsFilePathIn(const SettingsEnvironment& env) {
  std::string dir = LocalAppData(env);
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir + "\\" + kSettingsFileName;
}

std::vector<std::string> EarlierSettingsFiles(const SettingsEnvironment& env) {
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  // 0 means failure. When the buffer is too small the call returns the size it needs, so a large
  // result means the buffer holds no usable path.
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string windowsDir = Utf8Text(windows);
  // C:\Windows -> %LOCALAPPDATA%\VirtualStore\Windows: the drive is left out.
  const std::size_t colon = windowsDir.find(':');
  std::string rest = colon == std::string::npos ? windowsDir : windowsDir.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.erase(0, 1);
  // For C:\Windows the stripped rest is "Windows", which gives
  // ...\VirtualStore\Windows\zorv9000.ini first and C:\Windows\zorv9000.ini second. The order
  // matters, as the carry-over takes the first regular file.
  return {LocalAppData(env) + "\\VirtualStore\\" + rest + "\\" + kSettingsFileName,
          windowsDir + "\\" + kSettingsFileName};
}

std::optional<std::string> ProcessSettingsEnvironment(const std::string& name) {
  const wchar_t* value = _wgetenv(WidePath(name).c_str());
  if (!value) return std::nullopt;
  return Utf8Text(value);
}

std::string HomeFolder(const SettingsEnvironment& env) { return ValueOf(env, "USERPROFILE"); }

std::string SettingsFilePath() {
  const std::string path = SettingsFilePathIn(ProcessSettingsEnvironment);
  // The first call of a process carries the earlier tool's file over, once.
  static const bool carried = [&path] {
    // Runs inside the initialiser of a static, so threads calling at the same time wait until the
    // copy is done. The returned file name is dropped, and a failed copy is not tried again in
    // this process.
    CarryOverSettings(path, EarlierSettingsFiles(ProcessSettingsEnvironment));
    return true;
  }();
  (void)carried;
  return path;
}

}  // namespace zorv
