#include "settings/profile_file.h"
#include "settings/windows_text.h"

#ifdef _WIN32
#include <windows.h>
// windows.h makes WriteProfileString a macro for its own WriteProfileStringA/W: the name is ours.
#undef WriteProfileString
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorv {

namespace {

enum class Load { Ok, Missing, NotRegular, TooBig, Failed };

struct Line {
  std::size_t begin;    // first byte of the text
  std::size_t textEnd;  // one past the text, where "\n" or "\r\n" starts
  std::size_t end;      // one past the line ending (== textEnd on a last line without one)
};

#ifndef _WIN32
std::string SystemError(int code) { return std::strerror(code); }
#endif

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

#ifndef _WIN32
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads a regular file whole. A FIFO or a device is never opened: opening one can block or
// have effects of its own (a tape rewinds, a modem hangs up).
Load LoadRegular(const std::string& path, bool followLink, std::string* data, struct stat* info) {
  struct stat named {};
  if ((followLink ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) != 0)
    return errno == ENOENT ? Load::Missing : Load::Failed;
  if (!S_ISREG(named.st_mode)) return Load::NotRegular;
  if (static_cast<unsigned long long>(named.st_size) > kMaxProfileBytes) return Load::TooBig;
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno == ENOENT ? Load::Missing : Load::Failed;
  Load result = Load::Ok;
  if (fstat(fd, info) != 0) {
    result = Load::Failed;
  } else if (!S_ISREG(info->st_mode) || !SameFile(*info, named)) {
    result = Load::NotRegular;  // swapped for something else since the look
  } else {
    data->clear();
    data->reserve(static_cast<std::size_t>(info->st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = Load::Failed;
        break;
      }
      if (n == 0) break;
      data->append(buffer, static_cast<std::size_t>(n));
      if (data->size() > kMaxProfileBytes) {
        result = Load::TooBig;
        break;
      }
    }
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

#endif

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < data.size()) {
    const std::size_t nl = data.find('\n', begin);
    if (nl == std::string::npos) {
      lines.push_back({begin, data.size(), data.size()});
      break;
    }
    const std::size_t textEnd = nl > begin && data[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back({begin, textEnd, nl + 1});
    begin = nl + 1;
  }
  return lines;
}

std::string_view Text(const std::string& data, const Line& line) {
  return std::string_view(data).substr(line.begin, line.textEnd - line.begin);
}

bool IsSectionLine(std::string_view line, std::string_view* name) {
  const std::string_view t = Trimmed(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trimmed(t.substr(1, close - 1));
  return true;
}

bool IsKeyLine(std::string_view line, std::string_view key, std::string_view* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (!SameName(Trimmed(line.substr(0, eq)), key)) return false;
  *value = Trimmed(line.substr(eq + 1));
  return true;
}

// Line index of the section header, or -1.
long FindSection(const std::string& data, const std::vector<Line>& lines, std::string_view section) {
  std::string_view name;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (IsSectionLine(Text(data, lines[i]), &name) && SameName(name, section)) return static_cast<long>(i);
  return -1;
}

// The line ending the file already uses: that of its first line, "\n" for a file with none.
std::string LineEnding(const std::string& data, const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (line.end != line.textEnd) return data.substr(line.textEnd, line.end - line.textEnd);
  return "\n";
}

// The file's bytes with key=value set, or false when the file holds that value already.
bool Edited(const std::string& data, const std::string& section, const std::string& key,
            const std::string& value, std::string* out) {
  const std::vector<Line> lines = SplitLines(data);
  const std::string nl = LineEnding(data, lines);
  const std::string entry = key + '=' + value;
  const long start = FindSection(data, lines, section);
  if (start < 0) {
    *out = data;
    if (!lines.empty() && lines.back().end == lines.back().textEnd) *out += nl;
    if (!lines.empty() && !Trimmed(Text(data, lines.back())).empty()) *out += nl;
    *out += '[' + section + ']' + nl + entry + nl;
    return true;
  }
  std::size_t lastKeyLine = static_cast<std::size_t>(start);
  std::string_view name, current;
  for (std::size_t i = lastKeyLine + 1; i < lines.size() && !IsSectionLine(Text(data, lines[i]), &name);
       ++i) {
    if (IsKeyLine(Text(data, lines[i]), key, &current)) {
      if (current == value) return false;
      *out = data.substr(0, lines[i].begin) + entry + data.substr(lines[i].textEnd);
      return true;
    }
    if (!Trimmed(Text(data, lines[i])).empty()) lastKeyLine = i;
  }
  const Line& after = lines[lastKeyLine];
  if (after.end == after.textEnd)
    *out = data + nl + entry + nl;
  else
    *out = data.substr(0, after.end) + entry + nl + data.substr(after.end);
  return true;
}

#ifndef _WIN32
bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = Folder(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

mode_t NewFileMode() {
  // The window has one thread; nothing else creates files while the mask is read.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Every other name of the file keeps seeing it, so it is rewritten where it is, from the first
// byte that changes.
bool WriteInPlace(const std::string& target, const struct stat& old, const std::string& before,
                  const std::string& after, std::string* why) {
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    *why = SystemError(errno);
    return false;
  }
  struct stat now {};
  bool ok = fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && SameFile(now, old);
  if (!ok) *why = "replaced by something else meanwhile";
  std::size_t common = 0;
  while (common < before.size() && common < after.size() && before[common] == after[common]) ++common;
  if (ok && !(WriteAll(fd, after.data() + common, after.size() - common, static_cast<off_t>(common)) &&
              ftruncate(fd, static_cast<off_t>(after.size())) == 0 && fsync(fd) == 0)) {
    *why = SystemError(errno);
    ok = false;
  }
  close(fd);
  return ok;
}

// Written beside the target and renamed over it, so that an interrupted write leaves the old file
// whole. `old` is null for a file that does not exist yet.
bool WriteReplacing(const std::string& target, const struct stat* old, const std::string& after,
                    std::string* why) {
  const std::string folder = Folder(target);
  const std::size_t slash = target.rfind('/');
  std::string temp =
      folder + "/." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = SystemError(errno);
    return false;
  }
  bool ok = WriteAll(fd, after.data(), after.size(), 0);
  if (ok && old) {
    struct stat mine {};
    if (fstat(fd, &mine) == 0 && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid)) {
      // Only root may give a file away; anyone may keep a group they belong to.
      if (fchown(fd, old->st_uid, old->st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
  }
  ok = ok && fchmod(fd, old ? old->st_mode & 07777 : NewFileMode()) == 0 && fsync(fd) == 0;
  if (!ok) *why = SystemError(errno);
  close(fd);
  if (ok && old) {
    // A last look, so that a FIFO or device put there meanwhile is not replaced.
    struct stat now {};
    if (lstat(target.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, *old)) {
      *why = "replaced by something else meanwhile";
      ok = false;
    } else if (rename(temp.c_str(), target.c_str()) != 0) {
      *why = SystemError(errno);
      ok = false;
    }
  } else if (ok) {
    // link() never replaces: whatever appeared at the name meanwhile stays. Where the file system
    // has no hard links, a last look and a rename do nearly as well.
    if (link(temp.c_str(), target.c_str()) != 0) {
      struct stat now {};
      if ((errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) && lstat(target.c_str(), &now) != 0 &&
          errno == ENOENT && rename(temp.c_str(), target.c_str()) == 0) {
        SyncFolder(folder);
        return true;
      }
      *why = errno == EEXIST ? "appeared meanwhile" : SystemError(errno);
      ok = false;
    }
    if (ok) unlink(temp.c_str());
  }
  if (!ok) unlink(temp.c_str());
  if (ok) SyncFolder(folder);
  return ok;
}

#else

bool Missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Reads a file on a disk whole. A device (COM1, NUL, a printer) is opened but never read.
Load LoadDiskFile(const std::string& path, std::string* data, DWORD* error) {
  const std::wstring name = WidePath(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return Missing(*error) ? Load::Missing : Load::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Load::NotRegular;
  const HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return Missing(*error) ? Load::Missing : Load::Failed;
  }
  Load result = Load::Ok;
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    result = Load::NotRegular;
  } else if (!GetFileSizeEx(h, &size)) {
    *error = GetLastError();
    result = Load::Failed;
  } else if (static_cast<unsigned long long>(size.QuadPart) > kMaxProfileBytes) {
    result = Load::TooBig;
  } else {
    data->clear();
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
        *error = GetLastError();
        result = Load::Failed;
        break;
      }
      if (n == 0) break;
      data->append(buffer, n);
      if (data->size() > kMaxProfileBytes) {
        result = Load::TooBig;
        break;
      }
    }
  }
  CloseHandle(h);
  return result;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(WidePath(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = Folder(folder);
  // "C:" and "\\server\share" end the climb.
  if (parent != folder && parent != "." && parent.size() > 2 && !MakeFolders(parent)) return false;
  return CreateDirectoryW(WidePath(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Written beside the target, flushed to the disk and moved over it in one step, so that an
// interrupted write leaves the old file whole. A new file never replaces one that appeared
// meanwhile. The file gets the folder's inherited permissions; hard links and the owner are not
// kept, as Windows users do not give settings files either.
bool WriteReplacing(const std::string& target, bool exists, const std::string& after, std::string* why) {
  const std::string temp = target + "." + std::to_string(GetCurrentProcessId()) + ".new";
  const std::wstring wideTemp = WidePath(temp);
  const HANDLE h =
      CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = WindowsErrorText(GetLastError());
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < after.size();) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(after.size() - done, 1u << 20));
    ok = WriteFile(h, after.data() + done, chunk, &n, nullptr) && n > 0;
    done += n;
  }
  ok = ok && FlushFileBuffers(h);
  if (!ok) *why = WindowsErrorText(GetLastError());
  CloseHandle(h);
  if (ok && !MoveFileExW(wideTemp.c_str(), WidePath(target).c_str(),
                         MOVEFILE_WRITE_THROUGH | (exists ? MOVEFILE_REPLACE_EXISTING : 0))) {
    const DWORD code = GetLastError();
    *why = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "appeared meanwhile"
                                                                     : WindowsErrorText(code);
    ok = false;
  }
  if (!ok) DeleteFileW(wideTemp.c_str());
  return ok;
}

#endif

}  // namespace

std::string ProfileFileProblem(const std::string& path) {
  std::string data;
#ifdef _WIN32
  DWORD code = 0;
  const Load load = LoadDiskFile(path, &data, &code);
#else
  struct stat info {};
  const Load load = LoadRegular(path, true, &data, &info);
#endif
  switch (load) {
    case Load::Ok:
    case Load::Missing:
      return {};
    case Load::NotRegular:
      return "it is no regular file";
    case Load::TooBig:
      return "it is larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
    case Load::Failed:
      break;
  }
#ifdef _WIN32
  return "it cannot be read";
#else
  return "it cannot be read: " + std::generic_category().message(errno);
#endif
}

bool ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                       std::string* value) {
  std::string data;
#ifdef _WIN32
  DWORD code = 0;
  if (LoadDiskFile(path, &data, &code) != Load::Ok) return false;
#else
  struct stat info {};
  if (LoadRegular(path, true, &data, &info) != Load::Ok) return false;
#endif
  const std::vector<Line> lines = SplitLines(data);
  const long start = FindSection(data, lines, section);
  if (start < 0) return false;
  std::string_view name, raw;
  for (std::size_t i = static_cast<std::size_t>(start) + 1;
       i < lines.size() && !IsSectionLine(Text(data, lines[i]), &name); ++i) {
    if (IsKeyLine(Text(data, lines[i]), key, &raw)) {
      value->assign(raw);
      return true;
    }
  }
  return false;
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def) {
  std::string text;
  if (!ReadProfileString(path, section, key, &text)) return def;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > INT_MAX) {
      magnitude = INT_MAX + (negative ? 1LL : 0LL);
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value, std::string* error) {
  std::string why;
  const auto fail = [&](const std::string& reason) {
    if (error) *error = "settings file " + path + ": " + reason + "; not written";
    return false;
  };
#ifdef _WIN32
  std::string before, after;
  DWORD code = 0;
  switch (LoadDiskFile(path, &before, &code)) {
    case Load::Ok: {
      if (!Edited(before, section, key, value, &after)) return true;
      // A file made read-only stays as it is, although its folder would let us replace it.
      if (GetFileAttributesW(WidePath(path).c_str()) & FILE_ATTRIBUTE_READONLY)
        return fail("the file is read-only");
      if (WriteReplacing(path, true, after, &why)) return true;
      return fail(why);
    }
    case Load::Missing:
      if (!MakeFolders(Folder(path))) return fail("no folder " + Folder(path));
      Edited(std::string(), section, key, value, &after);
      if (WriteReplacing(path, false, after, &why)) return true;
      return fail(why);
    case Load::NotRegular:
      return fail("not a file on a disk");
    case Load::TooBig:
      return fail("larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB");
    case Load::Failed:
      break;
  }
  return fail(WindowsErrorText(code));
#else

  std::string target = path;
  struct stat named {};
  if (lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return fail("symbolic link to nothing usable (" + SystemError(errno) + ")");
    target = resolved;
    std::free(resolved);
  }

  std::string before, after;
  struct stat old {};
  switch (LoadRegular(target, false, &before, &old)) {
    case Load::Ok:
      if (!Edited(before, section, key, value, &after)) return true;
      // A file made read-only stays as it is, although its folder would let us replace it.
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(SystemError(errno));
      if (old.st_nlink > 1 ? WriteInPlace(target, old, before, after, &why)
                           : WriteReplacing(target, &old, after, &why))
        return true;
      return fail(why);
    case Load::Missing:
      if (target != path) return fail("symbolic link to nothing");
      if (!MakeFolders(Folder(target))) return fail("no folder " + Folder(target));
      Edited(std::string(), section, key, value, &after);
      if (WriteReplacing(target, nullptr, after, &why)) return true;
      return fail(why);
    case Load::NotRegular:
      return fail(target == path ? "not a regular file" : "leads to " + target + ", not a regular file");
    case Load::TooBig:
      return fail("larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB");
    case Load::Failed:
      break;
  }
  return fail(SystemError(errno));
#endif
}

}  // namespace zorv
