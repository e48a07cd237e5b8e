#pragma once
// probe, read, write and restore on several instruments at once: each port has its own session
// on a thread of its own, the terminal shows one line per port, and one summary (port, serial
// number, result, exit code, verify) ends the command on stdout.
#include <string>
#include <vector>

#include "cli/zorvctl.h"
#include "link/port_discovery.h"

namespace zorv::ctl {

// The name of every detected port that answers the probe, for --port.
extern const char kAllPorts[];  // "all"

// Whether --port (each value of it, commas already split) asks for several ports: more than one,
// or all. One port keeps the single-port command, unless `summary` (--json) asks for the table.
bool IsBench(const std::vector<std::string>& ports, bool summary);

// Whether --port all may take a detected port at all: never the system console. Ports another
// program holds are passed over apart, as they are seen only at the moment of the choice.
bool IsChoosable(const PortInfo& port);

// The exit code of several: the most severe, where a stop by a signal ranks first, then the
// codes that leave an instrument in doubt (4, 6, 5, 7), then those where nothing happened.
int MoreSevere(int a, int b);

int RunBenchProbe(const GlobalOptions& options, const std::vector<std::string>& ports, double waitSeconds);
// `output` "DIR/" (or an existing folder): one file per serial number in it.
int RunBenchRead(const GlobalOptions& options, const std::vector<std::string>& ports,
                 const std::string& reference, const std::string& output);
// write FILE (`files` one file, which may leave fields out), or restore RECORD... (w.restore: one
// record per port, matched by the serial number of the instrument on it).
int RunBenchWrite(const GlobalOptions& options, const std::vector<std::string>& ports,
                  const std::vector<std::string>& files, const WriteOptions& w);

}  // namespace zorv::ctl
