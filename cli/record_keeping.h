#pragma once
// The service records zorvctl keeps: the folder, a record of each complete read and each write,
// and the check that a record is of the instrument on the port.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/global_options.h"
#include "parameter_file/parameter_file.h"
#include "protocol/checksum.h"
#include "session/session.h"

namespace zorv::ctl {

std::string ToolVersion();  // "zorvctl 1.0.0", as --version says it and records and files carry it
// The service records' folder: --records, else [RECORDS] Folder= of the settings file, else
// $XDG_DATA_HOME/zorv9000/instruments.
std::string RecordsDir(const GlobalOptions& options);
// Why RecordsDir gave no folder, when it gave none.
const std::string& RecordsDirProblem();
// Keep a record of a complete read or of a write; a record that cannot be written is a warning
// on stderr and changes nothing else.
void KeepRead(const GlobalOptions& options, const ParameterSet& set, const std::string& port,
              const std::string& command, const std::optional<ReferenceVerdict>& verdict);
void KeepWrite(const GlobalOptions& options, const ParameterSet& sent, const Outcome& outcome,
               const std::string& port, const std::string& command, const std::string& curvesFile,
               const CurvesBlock* curves);

// Whether the instrument with serial no. `onPort` is the one a record (of set serial no. `inSet`)
// is of: the set's number, the one its history is kept under, or any number the unit had before
// or after, as the writes in `recordsFolder` that changed it link them.
bool SameInstrument(const std::string& recordText, std::uint16_t onPort, std::uint16_t inSet,
                    const std::string& recordsFolder);

}  // namespace zorv::ctl
