#pragma once
// The COM ports this Windows machine has, as the serial drivers announce them.
#include <string>
#include <vector>

namespace zorv {

// The names ("COM1", "COM12") listed under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the order of
// their numbers, each once. Empty when the key is missing (no serial port at all).
std::vector<std::string> ComPortsFromRegistry();

// Whether the name is "COMn" (any case, n one or more digits): such a name reaches its port as
// \\.\COMn, and sorts by n.
bool IsComName(const std::string& name);

// The order used above: COMn by n, other names after them by name.
std::vector<std::string> SortComPorts(std::vector<std::string> names);

}  // namespace zorv
