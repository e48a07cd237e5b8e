/*
 * Fills the curves block from a named file or from the first usable default place, and tells the
 * user why when it cannot. A named file that fails is an error and ends in Refused, with no
 * fallback to the defaults; a failed default lookup is only a note and ends in Missing.
 * LoadWriteReference builds on this and turns Missing into an error too.
 */
#include "cli/reference_load.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/machine.h"
#include "refdata/reference_file.h"

namespace zorv::ctl {

namespace {

// The system's reason why a file the user named cannot be read: "No such file or directory".
std::string WhyUnreadable(const std::string& path) {
  // Runs after a read has failed and examines the path again to find the reason. The error_code
  // form reports failure without throwing.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return error.message();
  if (std::filesystem::is_directory(status)) return "it is a folder";
  // Checked before fopen, since opening a FIFO for reading can block until something writes to it.
  if (!std::filesystem::is_regular_file(status)) return "it is no plain file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::generic_category().message(errno);
  std::fclose(file);
  return "it could not be read to its end";
}

}  // namespace

ReferenceLoad LoadReference(const std::string& path, const Messages& say, CurvesBlock* curves,
                            std::string* used) {
  // Cleared first, so every failing return leaves it empty.
  used->clear();
  if (!path.empty()) {
    switch (ReadReferenceFile(path, curves)) {
      case ReferenceRead::Ok:
        break;
      case ReferenceRead::CannotOpen:
        say.Error("cannot read the reference file " + path + ": " + WhyUnreadable(path));
        return ReferenceLoad::Refused;
      case ReferenceRead::TooShort:
        say.Error("Incorrect size of reference file: " + path);
        return ReferenceLoad::Refused;
    }
    *used = path;
    return ReferenceLoad::Loaded;
  }
  const std::vector<std::string> places = ReferenceFilePlaces();
  // A place that cannot be opened passes the search on to the next, but a file of the wrong size
  // ends it, even if a later place holds a good one.
  for (const std::string& place : places) {
    switch (ReadReferenceFile(place, curves)) {
      case ReferenceRead::Ok:
        *used = place;
        return ReferenceLoad::Loaded;
      case ReferenceRead::TooShort:
        say.Note("The size of zorv5000.bin is incorrect: " + place);
        return ReferenceLoad::Missing;
      case ReferenceRead::CannotOpen:
        break;
    }
  }
  std::string where;
  for (const std::string& place : places) where += "\n  " + place;
  say.Note("Missing zorv5000.bin file; looked for:" + (where.empty() ? std::string(" (nowhere)") : where));
  return ReferenceLoad::Missing;
}

bool LoadWriteReference(const std::string& withCurves, const std::string& reference, const Messages& say,
                        CurvesBlock* curves, std::string* used) {
  // The curves to be sent take precedence over `reference`. Refused has already been reported by
  // LoadReference, so only Missing needs a message here.
  const ReferenceLoad loaded = LoadReference(withCurves.empty() ? reference : withCurves, say, curves, used);
  if (loaded == ReferenceLoad::Missing)
    say.Error(
        "the checksum the instrument keeps covers its curves: name a reference file with --reference "
        "or --with-curves\nnothing was written to the instrument");
  return loaded == ReferenceLoad::Loaded;
}

}  // namespace zorv::ctl
