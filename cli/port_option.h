#pragma once
// --port as probe, read, write and restore take it: one port, or several (repeated, or P,P), or
// all; one port keeps the single-port command.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zorv::ctl {

void AddPortOption(CLI::App* command, std::vector<std::string>& ports);

// One port as the single-port commands take it; empty: the port the window last used.
std::string OnePort(const std::vector<std::string>& ports);

}  // namespace zorv::ctl
