#include "refdata/reference_file.h"

#include "settings/windows_text.h"

#include <filesystem>
#include <fstream>

namespace zorv {
namespace {

// On Windows the window names the file in UTF-8 and zorvctl in the ANSI code page (its command
// line, its own folder): a name that is no UTF-8 is taken in the ANSI code page, as the settings
// file does. (std::filesystem::u8path throws on it.)
std::filesystem::path FilePath(const std::string& path) {
#ifdef _WIN32
  return WidePath(path);
#else
  return std::filesystem::u8path(path);
#endif
}

}  // namespace

ReferenceRead ReadReferenceFile(const std::string& path, CurvesBlock* block) {
  // A FIFO or a device would block the window in open() or read(); only plain files qualify.
  const std::filesystem::path name = FilePath(path);
  std::error_code error;
  if (name.empty() || !std::filesystem::is_regular_file(name, error)) return ReferenceRead::CannotOpen;
  std::ifstream file(name, std::ios::binary);
  if (!file) return ReferenceRead::CannotOpen;
  if (!file.seekg(static_cast<std::streamoff>(kRefHeaderBytes))) return ReferenceRead::TooShort;
  CurvesBlock staged{};
  file.read(reinterpret_cast<char*>(staged.data()), static_cast<std::streamsize>(staged.size()));
  if (file.gcount() != static_cast<std::streamsize>(staged.size())) return ReferenceRead::TooShort;
  *block = staged;
  return ReferenceRead::Ok;
}

}  // namespace zorv
