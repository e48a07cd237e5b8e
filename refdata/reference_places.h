#pragma once
// Where the start-up reference file zorv5000.bin is looked for on Linux and other XDG systems:
// beside the program first, so a portable copy keeps its own file, then the user's data folder,
// then the system's data folders.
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

// std::getenv as an EnvironmentLookup.
std::optional<std::string> ProcessEnvironment(const std::string& name);

}  // namespace zorv
