#pragma once
// zorvctl's exit codes.

namespace zorv::ctl {

// Documented in --help and zorvctl(1); scripts depend on them.
enum ExitCode {
  kExitDone = 0,
  kExitUsage = 1,             // usage, or an input file refused
  kExitPort = 2,              // the port cannot be opened
  kExitNoInstrument = 3,      // no instrument answers
  kExitStoppedAnswering = 4,  // the instrument stopped answering during a command
  kExitChecksum = 5,          // read: the stored checksum disagrees with the reference
  kExitVerify = 6,            // write: the read-back differs from what was written; diff: they differ
  kExitOtherInstrument = 7,   // restore: the instrument on the port has another serial number
};

}  // namespace zorv::ctl
