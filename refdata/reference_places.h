#pragma once
// Where the start-up reference file zorv5000.bin is looked for: beside the program first, so a
// portable copy keeps its own file, then the user's data folder, then the system's data folders.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorv {

inline constexpr char kReferenceFileName[] = "zorv5000.bin";

// The value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Full paths of the candidate files, in the order they are tried, each folder once:
//   <programDir>/zorv5000.bin
//   $XDG_DATA_HOME/zorv9000/zorv5000.bin   (unset or empty: $HOME/.local/share)
//   <each of $XDG_DATA_DIRS>/zorv9000/zorv5000.bin   (unset or empty: /usr/local/share:/usr/share)
// Relative entries in the XDG variables are ignored, as the XDG base directory rules demand.
// An empty programDir is left out.
std::vector<std::string> ReferenceFilePlaces(const std::string& programDir, const EnvironmentLookup& env);

// Windows: the same order with Windows' folders, each once (names compared without regard to
// case), with backslashes:
//   <programDir>\zorv5000.bin                   (a portable install keeps its file there)
//   %LOCALAPPDATA%\zorv9000\zorv5000.bin        (this user's)
//   %PROGRAMDATA%\zorv9000\zorv5000.bin         (the machine's)
// Unset, empty and relative values (neither "X:\..." nor "\\server\...") are left out, as is
// an empty programDir.
std::vector<std::string> WindowsReferenceFilePlaces(const std::string& programDir,
                                                    const EnvironmentLookup& env);

// The places of the system the program runs on: the Windows rule there, else the XDG rule.
std::vector<std::string> SystemReferenceFilePlaces(const std::string& programDir,
                                                   const EnvironmentLookup& env);

// The process environment as an EnvironmentLookup; on Windows read wide and given in UTF-8, as
// the core takes its paths.
std::optional<std::string> ProcessEnvironment(const std::string& name);

}  // namespace zorv
