#pragma once
// The end of a command on several instruments: each port's messages on stderr, its name in
// front, then one table on stdout (port, serial number, result, exit code, verify), or the same
// as a JSON list; and the exit code of the whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/global_options.h"
#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

// What one port came to; the summary's row.
struct PortResult {
  std::string port;
  std::optional<std::uint16_t> serialNo;
  std::string result = "done";
  int exitCode = kExitDone;
  std::string verify = "-";
  std::vector<std::string> changes;   // write: the change list of this instrument
  std::vector<std::string> messages;  // what the single-port command would have said
  std::string file;                   // read -o: the file written; restore: the record taken
  std::optional<ParameterSet> set;    // read
  ParameterFileSource source;         // read
};

std::vector<PortResult> ResultsFor(const std::vector<std::string>& devices);

// The exit code of several: the most severe, where a stop by a signal ranks first, then the
// codes that leave an instrument in doubt (4, 6, 5, 7), then those where nothing happened.
int MoreSevere(int a, int b);

// Says it all and returns the exit code; `withChanges` for a write's change lists.
int BenchSummary(const GlobalOptions& options, const std::vector<PortResult>& results, bool withChanges);

// read -o DIR/: one file per serial number; false when the folder cannot be made.
bool WriteSetFiles(const std::string& folder, std::vector<PortResult>* results, std::string* error);

}  // namespace zorv::ctl
