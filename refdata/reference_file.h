#pragma once
// Reference files (*.bin): a 384-byte header that nobody reads, then the 7680-byte curves block.
// Anything after the block is ignored.
#include <QString>

#include "protocol/checksum.h"

namespace zorv {

enum class ReferenceRead {
  Ok,
  CannotOpen,  // missing, unreadable, or no regular file (a directory, FIFO or device)
  TooShort,    // fewer than 7680 bytes follow the header
};

// Fills *block only when the whole block was read.
ReferenceRead ReadReferenceFile(const QString& path, CurvesBlock* block);

}  // namespace zorv
