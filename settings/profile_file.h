#pragma once
// Private profile (ini) files as the Windows profile functions treat them: sections and keys
// found without regard to case, every other line of the file kept byte for byte on a write.
#include <cstddef>
#include <string>

// windows.h, included before this, makes WriteProfileString a macro for its own
// WriteProfileStringA/W; here the name is ours.
#ifdef WriteProfileString
#undef WriteProfileString
#endif

namespace zorv {

// A settings file larger than this is not ours to rewrite: it reads as empty and is never
// written, rather than being cut short.
constexpr std::size_t kMaxProfileBytes = std::size_t{64} << 20;

// The value text of key in section (blanks around it removed), or false when the file, section
// or key is missing, or the path leads to anything but a regular file.
bool ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                       std::string* value);

// Why the file reads as empty although it is there (too large, no regular file, unreadable), or
// empty when it reads as it stands or is not there at all.
std::string ProfileFileProblem(const std::string& path);

// The integer at the start of the value (blanks, sign, digits); def when the key is missing,
// 0 when the value starts with no number. Out-of-range values saturate to the 32-bit limits.
int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int def);

// Sets key=value in section, creating the folder, file, section or key as needed. True when the
// file holds the value afterwards; a file that holds it already is not touched at all.
//
// Only a regular file is ever written: a symbolic link is followed when it leads to one, and
// anything else (a folder, a FIFO, a device, a dangling link, a file over kMaxProfileBytes) is
// left alone, with the reason in *error. The file is replaced atomically (written beside it,
// synced, renamed) with its mode and, where allowed, its owner and group; a file with more than
// one hard link is rewritten in place so that every name keeps seeing it. Lines added use the
// line ending the file already uses. On Windows the replacement is MoveFileExW (replace, write
// through) of a flushed file beside it; mode, owner, links and hard links are not looked at there.
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value, std::string* error = nullptr);

}  // namespace zorv
