/*
 * Reads and edits ini text as one string in memory. A read loads the file, cuts it into lines held
 * as offsets, finds the section and then the key up to the next section header. A write does the
 * same search, splices one entry into the old bytes and hands the whole new text to a replace step
 * or, for a hard-linked file elsewhere than on Windows, to a rewrite in place. The line helpers
 * return views into the loaded string, so that string must outlive them. Nothing is cached between
 * calls, so each call sees the file as it is then.
 */
#include "settings/profile_file.h"
#include "files/file_replace.h"
#include "files/input_file.h"
#include "files/windows_text.h"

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
#include <vector>

namespace zorv {

namespace {

// Offsets into the file's string, not pointers, so an edit can copy the bytes before and after a
// line exactly. For "a\r\nb" the two lines are {0, 1, 3} and {3, 4, 4}.
struct Line {
  std::size_t begin;    // first byte of the text
  std::size_t textEnd;  // one past the text, where "\n" or "\r\n" starts
  std::size_t end;      // one past the line ending (== textEnd on a last line without one)
};

#ifndef _WIN32
std::string SystemError(int code) { return std::strerror(code); }
#endif

// A fixed set instead of isspace, which depends on the locale and is undefined for negative char
// values such as UTF-8 bytes on many systems.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters and leaves other bytes alone, so a name with an umlaut matches only if those
// bytes are identical.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A final line ending starts no further line: "a\n" gives one line and empty data gives none. A
// '\r' without '\n' after it stays part of the text.
std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < data.size()) {
    const std::size_t nl = data.find('\n', begin);
    if (nl == std::string::npos) {
      lines.push_back({begin, data.size(), data.size()});
      break;
    }
    // The test nl > begin keeps an empty first line from reading the byte before the start of the
    // data.
    const std::size_t textEnd = nl > begin && data[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back({begin, textEnd, nl + 1});
    begin = nl + 1;
  }
  return lines;
}

std::string_view Text(const std::string& data, const Line& line) {
  return std::string_view(data).substr(line.begin, line.textEnd - line.begin);
}

// Text after the first ']' is ignored, so "[ Port ] x" names the section "Port". A line with '['
// but no ']' is no header and does not end the section before it. The name is set only when the
// result is true.
bool IsSectionLine(std::string_view line, std::string_view* name) {
  const std::string_view t = Trimmed(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trimmed(t.substr(1, close - 1));
  return true;
}

// Splits at the first '=', so "path=a=b" has the value "a=b". A line such as ";COM=2" has the name
// ";COM" and is therefore not taken for COM.
bool IsKeyLine(std::string_view line, std::string_view key, std::string_view* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (!SameName(Trimmed(line.substr(0, eq)), key)) return false;
  *value = Trimmed(line.substr(eq + 1));
  return true;
}

// Line index of the section header, or -1.
long FindSection(const std::string& data, const std::vector<Line>& lines, std::string_view section) {
  // The first header with the name wins. Reading and writing both search through here, so a second
  // section of the same name is ignored by both alike.
  std::string_view name;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (IsSectionLine(Text(data, lines[i]), &name) && SameName(name, section)) return static_cast<long>(i);
  return -1;
}

// The line ending the file already uses: that of its first line, "\n" for a file with none.
std::string LineEnding(const std::string& data, const std::vector<Line>& lines) {
  // A last line without an ending is passed over because it has nothing to copy. In a file of
  // mixed endings the first one found decides.
  for (const Line& line : lines)
    if (line.end != line.textEnd) return data.substr(line.textEnd, line.end - line.textEnd);
  return "\n";
}

// The file's bytes with key=value set, or false when the file holds that value already.
bool Edited(const std::string& data, const std::string& section, const std::string& key,
            const std::string& value, std::string* out) {
  // Three outcomes: the section is missing and goes at the end of the file, the key is there and
  // its line is replaced, or the key is missing and is inserted in its section. The output string
  // is left alone when the result is false.
  const std::vector<Line> lines = SplitLines(data);
  const std::string nl = LineEnding(data, lines);
  const std::string entry = key + '=' + value;
  const long start = FindSection(data, lines, section);
  if (start < 0) {
    *out = data;
    // First ends an unfinished last line, then adds a blank line unless the file already ends in
    // one: "[A]\nx=1" becomes "[A]\nx=1\n\n[PORT]\nCOM=2\n".
    if (!lines.empty() && lines.back().end == lines.back().textEnd) *out += nl;
    if (!lines.empty() && !Trimmed(Text(data, lines.back())).empty()) *out += nl;
    *out += '[' + section + ']' + nl + entry + nl;
    return true;
  }
  // Starts at the header itself, so that an empty section gets its entry directly below the
  // header.
  std::size_t lastKeyLine = static_cast<std::size_t>(start);
  std::string_view name, current;
  for (std::size_t i = lastKeyLine + 1; i < lines.size() && !IsSectionLine(Text(data, lines[i]), &name);
       ++i) {
    if (IsKeyLine(Text(data, lines[i]), key, &current)) {
      // Compares the trimmed value, so "COM = 2" already holds "2" and its spacing stays as it is.
      // Otherwise the whole line text is replaced, and "com = 2" becomes "COM=3" with its old line
      // ending kept.
      if (current == value) return false;
      *out = data.substr(0, lines[i].begin) + entry + data.substr(lines[i].textEnd);
      return true;
    }
    // Remembers the last line with text, comments included, so a new key goes above the blank
    // lines that separate this section from the next.
    if (!Trimmed(Text(data, lines[i])).empty()) lastKeyLine = i;
  }
  const Line& after = lines[lastKeyLine];
  // Only the file's last line can lack an ending. It must get one first, or the new entry would
  // run on behind its text.
  if (after.end == after.textEnd)
    *out = data + nl + entry + nl;
  else
    *out = data.substr(0, after.end) + entry + nl + data.substr(after.end);
  return true;
}

#ifndef _WIN32
// pwrite may write less than asked, so the loop moves on by what was written and repeats a call
// that a signal interrupted. A result of 0 counts as failure, as it would otherwise loop forever.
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

// Every other name of the file keeps seeing it, so it is rewritten where it is, from the first
// byte that changes.
bool WriteInPlace(const std::string& target, const FileIdentity& old, const std::string& before,
                  const std::string& after, std::string* why) {
  // There is no O_TRUNC, since the old contents must survive until the identity check below.
  // O_NOFOLLOW refuses a link put in place after the path was resolved, and O_NONBLOCK keeps a
  // FIFO from holding up the open.
  const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    *why = SystemError(errno);
    return false;
  }
  struct stat now {};
  // The new text was built from the file read earlier, so the opened one must have the same device
  // and inode before any byte of it is changed.
  bool ok = fstat(fd, &now) == 0 && S_ISREG(now.st_mode) &&
            static_cast<unsigned long long>(now.st_dev) == old.device &&
            static_cast<unsigned long long>(now.st_ino) == old.inode;
  if (!ok) *why = "replaced by something else meanwhile";
  // Changing "[PORT]\nCOM=2\n" to COM=3 gives 11 common bytes, so just "3\n" is written at offset
  // 11.
  std::size_t common = 0;
  while (common < before.size() && common < after.size() && before[common] == after[common]) ++common;
  // Truncating comes after writing and cuts the old tail when the new text is shorter. The chain
  // stops at the first failing call, so errno still belongs to that call below.
  if (ok && !(WriteAll(fd, after.data() + common, after.size() - common, static_cast<off_t>(common)) &&
              ftruncate(fd, static_cast<off_t>(after.size())) == 0 && fsync(fd) == 0)) {
    *why = SystemError(errno);
    ok = false;
  }
  close(fd);
  return ok;
}

#endif

}  // namespace

// Uses the same limits as ReadProfileString, so the reason given here fits what a read of the same
// path would meet.
std::string ProfileFileProblem(const std::string& path) {
  const InputFile file = ReadInputFile(path, InputLimits{kMaxProfileBytes, false, true});
  if (file.status == InputStatus::Ok || file.status == InputStatus::Missing) return {};
  return "it is " + file.reason;
}

bool ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                       std::string* value) {
  const InputFile file = ReadInputFile(path, InputLimits{kMaxProfileBytes, false, true});
  if (file.status != InputStatus::Ok) return false;
  const std::string& data = file.text;
  const std::vector<Line> lines = SplitLines(data);
  const long start = FindSection(data, lines, section);
  if (start < 0) return false;
  std::string_view name, raw;
  // Ends at the next header, so the same key in a later section is not found. Of duplicate keys
  // the first counts, which is also the one a write changes.
  for (std::size_t i = static_cast<std::size_t>(start) + 1;
       i < lines.size() && !IsSectionLine(Text(data, lines[i]), &name); ++i) {
    if (IsKeyLine(Text(data, lines[i]), key, &raw)) {
      // Copies the text, because the view points into the file's string, which ends with this
      // call.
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
  // The sign is stepped over in the same expression. A lone "-" then finds no digit and gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after each digit, so the long long cannot overflow however long the number is.
    // "-3000000000" stops at 3000000000, becomes 2147483648 and is returned as -2147483648;
    // without the minus it gives 2147483647.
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
  // Returns false so that a failing branch can report and leave in one statement. A null error
  // pointer just drops the text.
  const auto fail = [&](const std::string& reason) {
    if (error) *error = "settings file " + path + ": " + reason + "; not written";
    return false;
  };
  const std::string tooBig = "larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
#ifdef _WIN32
  const std::string& target = path;
  const InputFile old = ReadInputFile(target, InputLimits{kMaxProfileBytes, false, true});
  std::string after;
  switch (old.status) {
    case InputStatus::Ok: {
      // False from the edit means the value is already there, which counts as success without a
      // write.
      if (!Edited(old.text, section, key, value, &after)) return true;
      // A file made read-only stays as it is, although its folder would let us replace it.
      if (GetFileAttributesW(WidePath(path).c_str()) & FILE_ATTRIBUTE_READONLY)
        return fail("the file is read-only");
      if (ReplaceWholeFile(target, after, ReplaceOptions{ReplaceExisting::Anything, old.identity}, &why))
        return true;
      return fail(why);
    }
    case InputStatus::Missing:
      if (!MakeFolders(FolderOf(target), nullptr)) return fail("no folder " + FolderOf(target));
      // The result needs no check: empty text has no section, so the edit gives a header and one
      // entry.
      Edited(std::string(), section, key, value, &after);
      if (ReplaceWholeFile(target, after, ReplaceOptions{ReplaceExisting::Nothing, {}}, &why)) return true;
      return fail(why);
    case InputStatus::NotRegular:
      return fail("not a file on a disk");
    case InputStatus::TooBig:
      return fail(tooBig);
    case InputStatus::Failed:
      break;
  }
  return fail(old.reason);
#else

  std::string target = path;
  struct stat named {};
  // lstat looks at the link itself. The link is resolved first so that the replace works on the
  // file it leads to and the link stays a link.
  if (lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return fail("symbolic link to nothing usable (" + SystemError(errno) + ")");
    target = resolved;
    std::free(resolved);
  }

  const InputFile old = ReadInputFile(target, InputLimits{kMaxProfileBytes, false, false});
  std::string after;
  switch (old.status) {
    case InputStatus::Ok:
      if (!Edited(old.text, section, key, value, &after)) return true;
      // A file made read-only stays as it is, although its folder would let us replace it.
      if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(SystemError(errno));
      // A replace gives the name a new inode, which would leave the other hard links on the old
      // contents; with several links the existing inode is rewritten instead.
      if (old.identity.links > 1
              ? WriteInPlace(target, old.identity, old.text, after, &why)
              : ReplaceWholeFile(target, after, ReplaceOptions{ReplaceExisting::SameFile, old.identity},
                                 &why))
        return true;
      return fail(why);
    case InputStatus::Missing:
      // The two paths differ only after a link was resolved, so here its target went away between
      // resolving and reading.
      if (target != path) return fail("symbolic link to nothing");
      if (!MakeFolders(FolderOf(target), nullptr)) return fail("no folder " + FolderOf(target));
      Edited(std::string(), section, key, value, &after);
      if (ReplaceWholeFile(target, after, ReplaceOptions{ReplaceExisting::Nothing, {}}, &why)) return true;
      return fail(why);
    case InputStatus::NotRegular:
      return fail(target == path ? "not a regular file" : "leads to " + target + ", not a regular file");
    case InputStatus::TooBig:
      return fail(tooBig);
    case InputStatus::Failed:
      break;
  }
  return fail(old.reason);
#endif
}

}  // namespace zorv
