#pragma once
// The options every command takes, before or after its name.
#include <string>

namespace zorv::ctl {

struct GlobalOptions {
  bool quiet = false;
  bool json = false;      // set by each command's own --json
  std::string records;    // --records DIR; empty: the settings file's, else the XDG data folder's
  bool noRecord = false;  // --no-record: no record of a read or a dry run; a write is always kept
};

}  // namespace zorv::ctl
