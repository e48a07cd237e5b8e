#pragma once
// Which ports a command on several instruments takes: --port repeated or comma-separated, each a
// COM entry or a device path as one port takes it, or "all", every detected port that may be
// chosen, is free and answers the probe.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "link/port_discovery.h"

namespace zorv::ctl {

extern const char kAllPorts[];  // "all"

// Whether --port (each value of it, commas already split) asks for several ports: more than one,
// or all. One port keeps the single-port command, unless `summary` (--json) asks for the table.
bool IsBench(const std::vector<std::string>& ports, bool summary);

// Why --port all may not take a detected port at all ("the system console"), or empty when it
// may. Ports another program holds are passed over apart, as that is seen only at the moment of
// the choice.
std::string NotChoosable(const PortInfo& port);
inline bool IsChoosable(const PortInfo& port) { return NotChoosable(port).empty(); }

// The devices of --port, each once; on failure the reason has been said and *exitCode is set.
bool ChooseBenchPorts(const std::vector<std::string>& options, const Messages& say,
                      std::vector<std::string>* devices, int* exitCode);

// One thread per port, all at once; returns when every port has ended.
void OnEveryPort(std::size_t ports, const std::function<void(std::size_t)>& work);

}  // namespace zorv::ctl
