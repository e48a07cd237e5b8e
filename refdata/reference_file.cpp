#include "refdata/reference_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>

namespace zorv {
namespace {

// On Windows the window names the file in UTF-8 and zorvctl in the ANSI code page (its command
// line, its own folder): a name that is no UTF-8 is taken in the ANSI code page, as the settings
// file does. (std::filesystem::u8path throws on it.)
std::filesystem::path FilePath(const std::string& path) {
#ifdef _WIN32
  for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(page, flags, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return wide;
  }
  return {};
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
