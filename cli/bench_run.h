#pragma once
// probe, read, write and restore on several instruments at once: each port has its own session
// on a thread of its own, the terminal shows one line per port, and one summary (port, serial
// number, result, exit code, verify) ends the command on stdout.
#include <string>
#include <vector>

#include "cli/bench_ports.h"
#include "cli/command_write.h"
#include "cli/global_options.h"

namespace zorv::ctl {

int RunBenchProbe(const GlobalOptions& options, const std::vector<std::string>& ports, double waitSeconds);
// `output` "DIR/" (or an existing folder): one file per serial number in it.
int RunBenchRead(const GlobalOptions& options, const std::vector<std::string>& ports,
                 const std::string& reference, const std::string& output);
// write FILE (`files` one file, which may leave fields out), or restore RECORD... (w.restore: one
// record per port, matched by the serial number of the instrument on it).
int RunBenchWrite(const GlobalOptions& options, const std::vector<std::string>& ports,
                  const std::vector<std::string>& files, const WriteOptions& w);

}  // namespace zorv::ctl
