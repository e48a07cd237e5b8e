#pragma once
// Reference files (*.bin): a 384-byte header that nobody reads, then the 7680-byte curves block.
// Anything after the block is ignored.
#include <string>

#include "protocol/checksum.h"

namespace zorv {

enum class ReferenceRead {
  Ok,
  CannotOpen,  // missing, unreadable, or no regular file (a directory, FIFO or device)
  TooShort,    // fewer than 7680 bytes follow the header
};

// Fills *block only when the whole block was read. `path` is in the system's file name encoding
// (UTF-8 on Linux; on Windows UTF-8, else the ANSI code page).
ReferenceRead ReadReferenceFile(const std::string& path, CurvesBlock* block);

}  // namespace zorv
