#pragma once
// Replacing a file so that a reader sees the old file or the new one, never half of either: the
// new text goes into a temporary file created exclusively beside the target under a name nobody
// can guess (a link planted at any name is never followed), is synced, and is renamed over the
// target; then the folder is synced, so that the rename survives a power cut. Paths are UTF-8
// (on Windows the wide-character calls take them, so a user folder such as C:\Users\Paweł works).
#include <string>

#include "files/input_file.h"

namespace zorv {

enum class ReplaceExisting {
  Anything,  // whatever is at the name goes (a link there is replaced, its target is not touched)
  Nothing,   // the target must not exist: what appeared there meanwhile stays, and this fails
  SameFile,  // only the file `previous` names; the new file keeps its mode and (where allowed) owner
};

struct ReplaceOptions {
  ReplaceExisting existing = ReplaceExisting::Anything;
  FileIdentity previous;  // for SameFile: the file as it was read
};

// False with the reason in *why (the system's words, or "replaced by something else meanwhile",
// "appeared meanwhile"); the temporary file is gone either way.
bool ReplaceWholeFile(const std::string& path, const std::string& text, const ReplaceOptions& options,
                      std::string* why);

// The folder and every missing parent; false with the reason when one cannot be made or a name
// on the way is no folder.
bool MakeFolders(const std::string& folder, std::string* why);

// The folder part of a path ("." when it has none), as the system separates names.
std::string FolderOf(const std::string& path);

// True for a path that does not depend on the current folder ("/x" on POSIX, "C:\x" or "\\server"
// on Windows).
bool IsAbsolutePath(const std::string& path);

}  // namespace zorv
