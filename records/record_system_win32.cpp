/*
 * Answers the records code's questions to the system with Windows calls and std::filesystem. A
 * RecordFolder holds the path and no handle, so each listing and each read starts from the path
 * again and nothing needs closing.
 */
#include <process.h>
#include <windows.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "files/file_replace.h"
#include "files/input_file.h"
#include "records/record_system.h"
#include "records/service_record.h"

namespace zorv {

int ProcessId() { return _getpid(); }

std::tm Utc(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

bool IsRootedOnThisDrive(const std::string& folder) {
  return !folder.empty() && (folder[0] == '\\' || folder[0] == '/');
}

std::string UserDataFolder(const SettingsEnvironment& env, std::string* why) {
  auto value = [&](const char* name) {
    const std::optional<std::string> v = env ? env(name) : std::nullopt;
    return v ? *v : std::string();
  };
  std::string folder = value("LOCALAPPDATA");
  if (folder.empty()) folder = value("APPDATA");
  // APPDATA is consulted only when LOCALAPPDATA is empty, so a relative LOCALAPPDATA is refused
  // here, not replaced.
  if (!IsAbsolutePath(folder)) {
    *why = "neither LOCALAPPDATA nor APPDATA names a folder";
    return {};
  }
  return folder;
}

RecordFolder::RecordFolder(std::string dir) : dir_(std::move(dir)) {}

RecordFolder::~RecordFolder() = default;

void RecordFolder::ForEachName(
    const std::function<void(std::string_view name, bool listedRegular)>& name) const {
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty loop, so no name is reported.
  for (const std::filesystem::directory_entry& f :
       std::filesystem::directory_iterator(std::filesystem::u8path(dir_), ec)) {
    const std::string file = f.path().filename().u8string();
    if (IsRecordFileName(file)) name(std::string_view(file), false);
  }
}

bool RecordFolder::ReadListedRegular(const std::string& name, std::size_t maxBytes, std::string* text,
                                     std::string* why) const {
  InputFile file = ReadInputFile(dir_ + "/" + name, InputLimits{maxBytes, false, false});
  if (file.status != InputStatus::Ok) {
    *why = file.reason;
    return false;
  }
  *text = std::move(file.text);
  // Reached only on success: after a failure *text still holds what it held before.
  return true;
}

std::string HostName() {
  char name[256] = {};
  // In: the buffer's room, terminator included; out: the length of the name.
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "host";
  return name[0] ? name : "host";
}

}  // namespace zorv
