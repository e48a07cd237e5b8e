#pragma once
// Reading an input file without surprises: parameter files, records, lock files, reference
// files. Only a regular file is read; a FIFO, a device or a folder is refused without waiting
// (a FIFO is opened non-blocking and looked at before any read), and no more than a stated number
// of bytes is ever read, so that a planted link to an endless device or a 1 GB file costs nothing.
#include <cstddef>
#include <string>

namespace zorv {

// Which file was read, to replace that same file later (see file_replace.h).
struct FileIdentity {
  bool known = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned mode = 0;  // permission bits
  long long owner = -1;
  long long group = -1;
  unsigned long long links = 0;
  bool SameFile(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// A parameter file or a service record holds about 3 KB; anything over this is no such file.
constexpr std::size_t kMaxParameterFileBytes = std::size_t{1} << 20;

enum class InputStatus { Ok, Missing, NotRegular, TooBig, Failed };

struct InputLimits {
  std::size_t maxBytes = 1u << 20;
  bool cutAtLimit = false;  // true: the first maxBytes only (a lock file); false: larger is refused
  bool followLink = true;   // false: a symbolic link at the name is refused as not regular
};

struct InputFile {
  InputStatus status = InputStatus::Failed;
  std::string text;    // the bytes read (Ok only)
  std::string reason;  // why not: "no such file", "a FIFO, not a regular file", "larger than 1 MiB", ...
  FileIdentity identity;
};

InputFile ReadInputFile(const std::string& path, const InputLimits& limits);

// The simple form: the whole of a regular file of at most maxBytes; false with the reason.
inline bool ReadInputFile(const std::string& path, std::size_t maxBytes, std::string* text,
                          std::string* reason) {
  InputFile file = ReadInputFile(path, InputLimits{maxBytes, false, true});
  if (file.status != InputStatus::Ok) {
    if (reason) *reason = file.reason;
    return false;
  }
  *text = std::move(file.text);
  return true;
}

// Standard input read to its end, at most maxBytes (more is refused as TooBig). It may wait for
// its writer as long as that one likes; a stop signal without a handler ends the program.
InputFile ReadStandardInput(std::size_t maxBytes);

// "1 MiB", "64 KiB", "512 bytes": a limit in the words of a refusal.
std::string SizeText(std::size_t bytes);

}  // namespace zorv
