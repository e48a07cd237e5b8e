#pragma once
// The parameter file a bench writes to several instruments: it may carry only the fields the
// line sets, the others keeping what each instrument holds, and never a serial number, so that
// no two instruments leave the bench with the same one.
#include <string>

#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

// The file's text with every parameter it leaves out taken from `held` (what the instrument
// holds), checked as a whole file is; *set is filled only when all is sound.
bool BenchSetFromText(const std::string& text, const ParameterSet& held, ParameterSet* set,
                      FileProblem* problem);

// Checks the file before any port is opened: everything it carries, against a placeholder for
// what it leaves out, and no serial number when `severalPorts`.
bool CheckBenchFile(const std::string& text, bool severalPorts, FileProblem* problem);

}  // namespace zorv::ctl
