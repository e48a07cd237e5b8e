#pragma once
// A parameter file or record named on the command line, read before anything else is done.
#include <string>

namespace zorv::ctl {

// A regular file of at most kMaxParameterFileBytes, or standard input when the name is "-".
// False with the reason in *why ("cannot read F: a FIFO, not a regular file").
bool ReadParameterFileText(const std::string& path, std::string* text, std::string* why);

}  // namespace zorv::ctl
