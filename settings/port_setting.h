#pragma once
// The port the tool remembers between runs: [PORT] COM of the settings file, the index of the
// chosen entry "COM 1" to "COM 4". The window writes it when it closes; both front ends read it.
#include <string>

namespace zorv {

// "COM 1" to "COM 4": the entries of the window's port list and of zorvctl's COMn names.
constexpr int kComEntries = 4;

constexpr char kPortSection[] = "PORT";
constexpr char kPortKey[] = "COM";

// The remembered entry, 0 to 3: 0 when the file or key is missing; a value outside 0..3 (a file
// edited by hand, or one from a machine with more ports) is the last entry, as the window's port
// list has always restored it.
int RememberedComEntry(const std::string& settingsFile);

}  // namespace zorv
