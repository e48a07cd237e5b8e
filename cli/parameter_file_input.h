#pragma once
// A parameter file or record named on the command line, read before anything else is done.
#include <string>
#include <vector>

#include "cli/messages.h"
#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

// A regular file of at most kMaxParameterFileBytes, or standard input when the name is "-".
// False with the reason in *why ("cannot read F: a FIFO, not a regular file").
bool ReadParameterFileText(const std::string& path, std::string* text, std::string* why);

// Every problem of a refused file, one line each ("FILE: FIELD: what is wrong"); past the
// first 20 only their number, so that no file floods the terminal.
void ReportProblems(const std::string& file, const std::vector<FileProblem>& problems, const Messages& say);

}  // namespace zorv::ctl
