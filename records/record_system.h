#pragma once
// The few things the service records ask of the system, one file per system
// (record_system_posix.cpp, record_system_win32.cpp).
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "settings/settings_location.h"

namespace zorv {

int ProcessId();
std::tm Utc(std::time_t t);
// Windows: a folder such as \lab\zorv is on the current drive (no current folder is in it);
// POSIX has no such names.
bool IsRootedOnThisDrive(const std::string& folder);
// Where a user's data goes when XDG_DATA_HOME does not say: ~/.local/share on POSIX (the account's
// home when HOME is no folder), %LOCALAPPDATA% (else %APPDATA%) on Windows; empty with *why when
// there is none.
std::string UserDataFolder(const SettingsEnvironment& env, std::string* why);

// A record file's name: "*.json", not hidden.
inline bool IsRecordFileName(std::string_view name) {
  return name.size() > 5 && name[0] != '.' && name.substr(name.size() - 5) == ".json";
}

// One serial folder of records, opened once: its names listed and its files read relative to
// it, so that a history walks the folder's path once and not once per record. On POSIX it holds a
// descriptor of the folder; on Windows its path. Reading may go on from several threads at once.
class RecordFolder {
 public:
  explicit RecordFolder(std::string dir);
  ~RecordFolder();
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;

  const std::string& path() const { return dir_; }
  // Calls `name` for every record file name ("*.json", not hidden), with whether the folder
  // lists it as a regular file (false also where the folder does not say).
  void ForEachName(const std::function<void(std::string_view name, bool listedRegular)>& name) const;
  // A file the folder listed as regular, at most maxBytes, into *text (its room is kept for the
  // next). On POSIX opened without following a link and read to a short read, three calls in
  // all (a history is as fast as its calls); were it swapped for a FIFO since, the non-blocking
  // read finds it empty at once. On Windows the guarded reader's way (files/input_file.h).
  // False with *why.
  bool ReadListedRegular(const std::string& name, std::size_t maxBytes, std::string* text,
                         std::string* why) const;

 private:
  std::string dir_;
  int fd_ = -1;  // POSIX: the open folder, -1 where it cannot be opened
};

}  // namespace zorv
