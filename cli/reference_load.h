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

// A write's curves: `withCurves` (sent too) or `reference`, else zorv5000.bin. The checksum the
// instrument keeps covers them, so a write cannot go without: false with the reason said.
bool LoadWriteReference(const std::string& withCurves, const std::string& reference, const Messages& say,
                        CurvesBlock* curves, std::string* used);

}  // namespace zorv::ctl
