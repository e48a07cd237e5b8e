/*
 * Writes the text to a temporary file beside the target, flushes and closes it, then moves it onto
 * the target's name in one call. ReplaceWholeFile relies on CreateTemporary for the handle and the
 * wide name, and each failure after that deletes the temporary. MakeFolders climbs with FolderOf
 * until it meets an existing folder or a root, then creates downwards. Both separators are
 * accepted in paths.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "files/file_replace.h"
#include "settings/windows_text.h"

namespace zorv {
namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.<pid>-<n>-<ticks>.tmp" beside the target, created only where nothing is: a name
// planted there is never opened, and another name is tried.
HANDLE CreateTemporary(const std::string& target, std::wstring* temp) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char unique[64];
    std::snprintf(unique, sizeof unique, ".%lu-%u-%08lx.tmp", GetCurrentProcessId(), ++counter,
                  static_cast<unsigned long>(GetTickCount64() * 2654435761u));
    *temp = WidePath(folder + "\\." + BaseName(target) + unique);
    // Share mode 0 keeps others from opening the file while it is being written.
    const HANDLE h =
        CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE ||
        (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
      return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // The backslash stays, because "C:" alone means the current folder of that drive.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'))
    return true;  // \\server\share
  // "C:x" and "\x" fail both tests: they still depend on the current folder or drive.
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool MakeFolders(const std::string& folder, std::string* why) {
  const DWORD attributes = GetFileAttributesW(WidePath(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    if (why) *why = folder + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(folder);
  // "C:\" and "\\server\share" end the climb.
  if (parent != folder && parent != "." && parent.size() > 3 && !MakeFolders(parent, why)) return false;
  // An existing name is success, as another process may have made the folder since the look above.
  if (CreateDirectoryW(WidePath(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  if (why) *why = "cannot create the folder " + folder + ": " + WindowsErrorText(GetLastError());
  return false;
}

// The file gets the folder's inherited permissions; the owner is the writer, as Windows users do
// not give settings files away either.
bool ReplaceWholeFile(const std::string& path, const std::string& text, const ReplaceOptions& options,
                      std::string* why) {
  std::wstring temp;
  const HANDLE h = CreateTemporary(path, &temp);
  if (h == INVALID_HANDLE_VALUE) {
    *why = "cannot create a file beside " + path + ": " + WindowsErrorText(GetLastError());
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    DWORD n = 0;
    // The count must fit a DWORD, so the text goes out in pieces of at most 1 MiB; 2.5 MiB takes
    // three full writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    ok = WriteFile(h, text.data() + done, chunk, &n, nullptr) && n > 0;
    done += n;
  }
  ok = ok && FlushFileBuffers(h);
  // Taken before CloseHandle, which may change the last error.
  const DWORD writeError = ok ? 0 : GetLastError();
  // The handle shares nothing, so it must be closed before the file can be moved or deleted.
  CloseHandle(h);
  if (!ok) {
    *why = "cannot write " + path + ": " + WindowsErrorText(writeError);
    DeleteFileW(temp.c_str());
    return false;
  }
  // Without the replace flag the move itself fails on an existing target, so no separate check can
  // be overtaken by a file that appears meanwhile.
  const DWORD replace = options.existing == ReplaceExisting::Nothing ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExW(temp.c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH | replace)) {
    // Kept before DeleteFileW can overwrite it.
    const DWORD code = GetLastError();
    *why = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
               ? std::string("appeared meanwhile")
               : "cannot rename the new file to " + path + ": " + WindowsErrorText(code);
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace zorv
