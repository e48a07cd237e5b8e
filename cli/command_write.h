#pragma once
// write FILE, and what restore RECORD shares with it: the options, the checks and the write.
#include <string>
#include <vector>

#include "cli/global_options.h"

namespace CLI {
class App;
}

namespace zorv::ctl {

struct WriteOptions {
  std::string file;
  std::string port;
  std::string withCurves;
  std::string reference;
  bool dryRun = false;
  bool noVerify = false;
  bool restore = false;  // restore RECORD: the instrument must be the record's
  bool force = false;
};

// --port, --json, --with-curves (which excludes --reference), --reference, --dry-run, --no-verify.
void AddWriteOptions(CLI::App* command, WriteOptions& o, std::vector<std::string>& ports, bool& json);

// The global options a write runs with: a write is always recorded, so --no-record is noted and
// dropped unless it is a dry run.
GlobalOptions AlwaysRecorded(const GlobalOptions& options, bool dryRun);

// One port: read, check, show the changes, write, read back and compare.
int RunWrite(const GlobalOptions& options, const WriteOptions& write);

}  // namespace zorv::ctl
