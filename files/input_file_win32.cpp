/*
 * Reads a file or standard input into memory under a byte limit. ReadInputFile first judges the
 * name by its attributes, then the open handle by its type and size, and only then reads. The
 * outcome travels in one InputFile: a failure replaces it whole, which also drops any text read so
 * far, and the identity is filled in only while the status is still Ok.
 */
#include <windows.h>

#include <io.h>

#include <cstdio>

#include "files/input_file.h"
#include "settings/windows_text.h"

namespace zorv {
namespace {

InputFile Failure(InputStatus status, std::string reason) {
  InputFile file;
  file.status = status;
  file.reason = std::move(reason);
  return file;
}

InputFile SystemFailure(DWORD code) {
  // A missing folder on the way counts as a missing file too.
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Failure(missing ? InputStatus::Missing : InputStatus::Failed,
                 missing ? "no such file" : WindowsErrorText(code));
}

}  // namespace

InputFile ReadInputFile(const std::string& path, const InputLimits& limits) {
  const std::wstring name = WidePath(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return Failure(InputStatus::NotRegular, "a folder, not a regular file");
  // The attribute marks every kind of reparse point, so junctions are refused here as well as
  // symbolic links.
  if (!limits.followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Failure(InputStatus::NotRegular, "a symbolic link, not a regular file");
  // A device (COM1, NUL, a pipe) opens, but is never read.
  const HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError());
  InputFile file;
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    file = Failure(InputStatus::NotRegular, "a device, not a regular file");
  } else if (!GetFileSizeEx(h, &size) || !GetFileInformationByHandle(h, &info)) {
    file = SystemFailure(GetLastError());
  } else if (!limits.cutAtLimit && static_cast<unsigned long long>(size.QuadPart) > limits.maxBytes) {
    file = Failure(InputStatus::TooBig, "larger than " + SizeText(limits.maxBytes));
  } else {
    file.status = InputStatus::Ok;
    char buffer[65536];
    for (;;) {
      const std::size_t room = limits.maxBytes - file.text.size();
      DWORD n = 0;
      // One byte beyond the room is requested to tell a full file from a larger one. With a limit
      // of 10, a file of 10 bytes leaves room 0 and the next read of 1 byte returns 0; a file of
      // 11 returns 11 at once.
      const DWORD want = static_cast<DWORD>(room < sizeof buffer ? room + 1 : sizeof buffer);
      if (!ReadFile(h, buffer, want, &n, nullptr)) {
        file = SystemFailure(GetLastError());
        break;
      }
      if (n == 0) break;
      if (n > room) {
        file.text.append(buffer, room);
        // Reached without cutAtLimit only if the file grew after its size was taken.
        if (!limits.cutAtLimit)
          file = Failure(InputStatus::TooBig, "larger than " + SizeText(limits.maxBytes));
        break;
      }
      file.text.append(buffer, n);
    }
    if (file.status == InputStatus::Ok) {
      file.identity.known = true;
      file.identity.device = info.dwVolumeSerialNumber;
      // The file index comes in two 32-bit halves: high 1 and low 2 give 4294967298.
      file.identity.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      file.identity.links = info.nNumberOfLinks;
    }
  }
  CloseHandle(h);
  return file;
}

InputFile ReadStandardInput(std::size_t maxBytes) {
  InputFile file;
  // Text mode would turn CR LF into LF and take Ctrl-Z for the end.
  _setmode(_fileno(stdin), 0x8000 /* _O_BINARY */);
  char buffer[65536];
  for (;;) {
    const int n = _read(_fileno(stdin), buffer, sizeof buffer);
    if (n < 0) return Failure(InputStatus::Failed, "cannot read standard input");
    if (n == 0) break;
    file.text.append(buffer, static_cast<std::size_t>(n));
    // Checked after the append, so the text may pass the limit by up to one buffer before it is
    // refused; exactly maxBytes is accepted.
    if (file.text.size() > maxBytes) return Failure(InputStatus::TooBig, "larger than " + SizeText(maxBytes));
  }
  file.status = InputStatus::Ok;
  return file;
}

}  // namespace zorv
