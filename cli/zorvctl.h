#pragma once
// What the commands of zorvctl share: exit codes, the options, messages on stderr, the port
// and the reference file as the window finds them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/parameter_file.h"
#include "protocol/checksum.h"
#include "session/session.h"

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

struct GlobalOptions {
  bool quiet = false;
  bool json = false;
  std::string records;    // --records DIR; empty: the settings file's, else the XDG data folder's
  bool noRecord = false;  // --no-record: no record of a read or a dry run; a write is always kept
};

// Messages go to stderr with the program's name in front; data goes to stdout.
class Messages {
 public:
  explicit Messages(const GlobalOptions& options) : quiet_(options.quiet) {}
  // Into *kept instead, for one port of several, whose lines are said together at the end.
  Messages(const GlobalOptions& options, std::vector<std::string>* kept)
      : quiet_(options.quiet), kept_(kept) {}
  void Note(const std::string& text) const;     // dropped with --quiet
  void Error(const std::string& text) const;    // "zorvctl: error: ...", always shown
  void Warning(const std::string& text) const;  // "zorvctl: warning: ...", always shown
  bool quiet() const { return quiet_; }

 private:
  bool quiet_;
  std::vector<std::string>* kept_ = nullptr;
};

// The device a command talks to.
struct PortChoice {
  std::string device;
  int index = -1;  // 0..3 when it came from a "COM n" entry, else -1
};

// Turns --port into a device: "COM1".."COM4" by the settings file's mapping, "auto" by probing
// the detected ports, anything else is a device path; empty means the port the window last
// used. On failure the reason has been said and *exitCode is set.
bool ChoosePort(const std::string& option, const Messages& say, PortChoice* choice, int* exitCode);

// Opens the session; on failure says "Unable to open COM port" with the reason and the hint,
// and returns false (exit kExitPort).
bool OpenPort(Session* session, const PortChoice& port, const Messages& say);

// The reference file: `path` when given (a failure is an error), else the window's
// zorv5000.bin lookup (a missing file is only noted). *used is the file's path, or empty.
enum class ReferenceLoad { Loaded, Missing, Refused };
ReferenceLoad LoadReference(const std::string& path, const Messages& say, CurvesBlock* curves,
                            std::string* used);

// A parameter file or record named on the command line: a regular file of at most
// kMaxParameterFileBytes, or standard input when the name is "-". False with the reason in *why
// ("cannot read F: a FIFO, not a regular file").
bool ReadParameterFileText(const std::string& path, std::string* text, std::string* why);

// The wording of a failed transaction, and its exit code.
enum class Transaction { Probe, Read, Write, Disconnect };
int ReportFailure(const Outcome& outcome, Transaction transaction, const std::string& device,
                  const Messages& say);

// Every problem of a refused file, one line each ("FILE: FIELD: what is wrong"); past the
// first 20 only their number, so that no file floods the terminal.
void ReportProblems(const std::string& file, const std::vector<FileProblem>& problems, const Messages& say);

// "W S D Z N K T P": the commands of the write that went out completely before `outcome`.
std::string CommandsSent(const Outcome& outcome, bool withCurves);
// What a write stopped between two chunks sent: whole, in part, not at all.
std::string StopReport(const Outcome& outcome, bool withCurves);
// Whether the instrument with serial no. `onPort` is the one a record (of set serial no. `inSet`)
// is of: the set's number, the one its history is kept under, or any number the unit had before
// or after, as the writes in `recordsFolder` that changed it link them.
bool SameInstrument(const std::string& recordText, std::uint16_t onPort, std::uint16_t inSet,
                    const std::string& recordsFolder);

std::string ToolVersion();  // "zorvctl 1.0.0"
// The system's reason why a file the user named cannot be read: "No such file or directory".
std::string WhyUnreadable(const std::string& path);
// The service records' folder: --records, else [RECORDS] Folder= of the settings file, else
// $XDG_DATA_HOME/zorv9000/instruments.
std::string RecordsDir(const GlobalOptions& options);
// Why RecordsDir gave no folder, when it gave none.
const std::string& RecordsDirProblem();
// Keep a record of a complete read or of a write; a record that cannot be written is a warning
// on stderr and changes nothing else.
void KeepRead(const GlobalOptions& options, const ParameterSet& set, const std::string& port,
              const std::string& command, const std::optional<ReferenceVerdict>& verdict);
void KeepWrite(const GlobalOptions& options, const ParameterSet& sent, const Outcome& outcome,
               const std::string& port, const std::string& command, const std::string& curvesFile,
               const CurvesBlock* curves);

int RunPorts(const GlobalOptions& options, bool details);
int RunProbe(const GlobalOptions& options, const std::string& port, double waitSeconds);
int RunRead(const GlobalOptions& options, const std::string& port, const std::string& reference,
            const std::string& output);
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
int RunWrite(const GlobalOptions& options, const WriteOptions& write);
int RunHistory(const GlobalOptions& options, const std::string& serialNo);
int RunDiff(const GlobalOptions& options, const std::string& a, const std::string& b);
int RunDisconnect(const GlobalOptions& options, const std::string& port);
// For the shell completion: "ports" (COM1..COM4, auto, the detected devices, by-id names and
// USB identities) or "serials" (the instruments with records), one a line.
int RunComplete(const GlobalOptions& options, const std::string& what);

}  // namespace zorv::ctl
