#include "refdata/reference_file.h"

#include <algorithm>

#include "files/input_file.h"

namespace zorv {

ReferenceRead ReadReferenceFile(const std::string& path, CurvesBlock* block) {
  // A FIFO or a device would block the window in open() or read(); only plain files qualify, and
  // no more than the header and the curves is ever read of them.
  const std::size_t needed = kRefHeaderBytes + kCurvesBytes;
  if (path.empty()) return ReferenceRead::CannotOpen;
  const InputFile file = ReadInputFile(path, InputLimits{needed, true, true});
  if (file.status != InputStatus::Ok) return ReferenceRead::CannotOpen;
  if (file.text.size() < needed) return ReferenceRead::TooShort;
  std::copy(file.text.begin() + static_cast<std::ptrdiff_t>(kRefHeaderBytes), file.text.end(),
            reinterpret_cast<char*>(block->data()));
  return ReferenceRead::Ok;
}

}  // namespace zorv
