#pragma once
// Where the settings file zorv9000.ini lives: one rule for the window and zorvctl alike.
//   Linux and other XDG systems: $XDG_CONFIG_HOME/zorv9000.ini (unset, empty or relative: ~/.config)
//   Windows: %LOCALAPPDATA%\zorv9000.ini (unset: the user's Local AppData folder as the shell
//   names it, where Qt's configuration folder is), since the COM numbers belong to this machine.
// The earlier Windows tool kept the file in the Windows directory, where a program without
// administrator rights may not write (Windows then kept a per-user copy in the VirtualStore).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

inline constexpr char kSettingsFileName[] = "zorv9000.ini";

// The value of an environment variable (UTF-8), or nothing when it is not set.
using SettingsEnvironment = std::function<std::optional<std::string>(const std::string& name)>;

// The path by the rule above, from the given environment; on Windows with a backslash, and the
// shell's folder only when LOCALAPPDATA is not set.
std::string SettingsFilePathIn(const SettingsEnvironment& env);

// This process's settings file (its environment, UTF-8 on Windows too). On Windows, the first
// call of a process also carries the earlier tool's file over when there is none yet.
std::string SettingsFilePath();

// Windows: the earlier tool's files, the one to take first first: the VirtualStore copy
// (%LOCALAPPDATA%\VirtualStore\Windows\zorv9000.ini), then zorv9000.ini in the Windows directory.
// Elsewhere empty.
std::vector<std::string> EarlierSettingsFiles(const SettingsEnvironment& env);

// When `path` does not exist, copies the first of `earlier` that is a regular file to it (making
// its folder) and returns that file; else, or when none is there, returns empty. The earlier
// file is only read, never changed or removed.
std::string CarryOverSettings(const std::string& path, const std::vector<std::string>& earlier);

// The process environment as SettingsEnvironment (_wgetenv on Windows, in UTF-8).
std::optional<std::string> ProcessSettingsEnvironment(const std::string& name);

}  // namespace zorv
