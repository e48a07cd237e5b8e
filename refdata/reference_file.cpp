#include "refdata/reference_file.h"

#include <filesystem>
#include <fstream>

namespace zorv {

ReferenceRead ReadReferenceFile(const std::string& path, CurvesBlock* block) {
  // A FIFO or a device would block the window in open() or read(); only plain files qualify.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error))
    return ReferenceRead::CannotOpen;
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return ReferenceRead::CannotOpen;
  if (!file.seekg(static_cast<std::streamoff>(kRefHeaderBytes))) return ReferenceRead::TooShort;
  CurvesBlock staged{};
  file.read(reinterpret_cast<char*>(staged.data()), static_cast<std::streamsize>(staged.size()));
  if (file.gcount() != static_cast<std::streamsize>(staged.size())) return ReferenceRead::TooShort;
  *block = staged;
  return ReferenceRead::Ok;
}

}  // namespace zorv
