#pragma once
// The reference file whose curves the checksum covers, as the window finds it.
#include <string>

#include "cli/messages.h"
#include "protocol/checksum.h"

namespace zorv::ctl {

// The reference file: `path` when given (a failure is an error), else the window's
// zorv5000.bin lookup (a missing file is only noted). *used is the file's path, or empty.
enum class ReferenceLoad { Loaded, Missing, Refused };
ReferenceLoad LoadReference(const std::string& path, const Messages& say, CurvesBlock* curves,
                            std::string* used);

}  // namespace zorv::ctl
