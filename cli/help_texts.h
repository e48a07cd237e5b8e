#pragma once
// The footers of the help: the tool's own (ports, several instruments, exit codes, records, the
// settings file), and the shorter ones of its commands, which point to it.
#include <string>

namespace zorv::ctl {

std::string ToolFooter();         // zorvctl --help
std::string PortCommandFooter();  // probe, read, disconnect: what --port takes
std::string FileCommandFooter();  // write, restore: what --port takes, the parameter file
// A command's own --help tells what it takes; the exit codes and records are in zorvctl --help.
extern const char kSeeToolHelp[];

}  // namespace zorv::ctl
