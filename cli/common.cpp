/*
 * Does the work the commands share around a transaction: messages, parameter and reference files,
 * the choice and opening of a port, the service records, and the words for a failure. ChoosePort
 * fills a PortChoice, which OpenPort then uses to open a Session. KeepRead and KeepWrite get their
 * folder from RecordsDir and pass the facts to one common RecordKeeper. RecordsDir also leaves the
 * reason for a missing folder in noRecordsFolder, so it has to run before that text is read.
 */
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "cli/port_identity.h"
#include "cli/system.h"
#include "cli/zorvctl.h"
#include "files/input_file.h"
#include "records/service_record.h"
#include "refdata/reference_file.h"
#include "refdata/reference_places.h"
#include "version.h"

namespace zorv::ctl {

namespace {

// Two digits with a leading zero, so 10 reads 0x0A. The four characters and their terminator fit
// the buffer for every byte value.
std::string Hex2(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string Letter(std::uint8_t command) { return std::string(1, static_cast<char>(command)); }

// Returns null for a letter that is no write step; ReportFailure then leaves the chunk out of its
// message.
const Step* WriteStepOf(std::uint8_t letter) {
  for (const Step& step : kWriteSteps)
    if (step.letter == letter) return &step;
  return nullptr;
}

// "COM1", "com 2", "COM4" -> 0..3; -1 for anything else.
int ComIndex(const std::string& text) {
  // Spaces go and letters are raised before the compare. The cast to unsigned char is needed
  // because toupper is undefined for negative values, which a plain char can hold.
  std::string t;
  for (char c : text)
    if (c != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The length must be exactly four: "com 3" gives 2, while "COM10" gives -1 and is left for
  // ChoosePort to treat as a device name.
  if (t.size() == 4 && t.compare(0, 3, "COM") == 0 && t[3] >= '1' && t[3] <= '4') return t[3] - '1';
  return -1;
}

}  // namespace

// Quiet silences notes only; Error and Warning do not look at it. With kept_ set the text is
// collected there, otherwise it goes to stderr, which leaves stdout to the command's results.
void Messages::Note(const std::string& text) const {
  if (quiet_) return;
  if (kept_)
    kept_->push_back(text);
  else
    std::cerr << "zorvctl: " << text << std::endl;
}

// Collected texts carry their kind as a prefix, since notes, warnings and errors share one list.
void Messages::Error(const std::string& text) const {
  if (kept_)
    kept_->push_back("error: " + text);
  else
    std::cerr << "zorvctl: error: " << text << std::endl;
}

void Messages::Warning(const std::string& text) const {
  if (kept_)
    kept_->push_back("warning: " + text);
  else
    std::cerr << "zorvctl: warning: " << text << std::endl;
}
// Meant to be asked after a read has failed. It rules out the causes one by one, so when the file
// is a plain one and opens, only the reading itself is left to blame.
std::string WhyUnreadable(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return error.message();
  if (std::filesystem::is_directory(status)) return "it is a folder";
  if (!std::filesystem::is_regular_file(status)) return "it is no plain file";
  // Opened only to learn why it is refused. The folder test has to come first, because on Linux
  // fopen can open a folder for reading without an error.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // errno is read straight after fopen, before another call can change it.
  if (!file) return std::generic_category().message(errno);
  std::fclose(file);
  return "it could not be read to its end";
}

std::string ToolVersion() { return std::string("zorvctl ") + ZORV_VERSION; }

namespace {
// Why there is no records folder, when there is none.
std::string noRecordsFolder;
}  // namespace

// A folder given in the options wins and is not cached. Otherwise the first call looks it up, and
// that one call also fills noRecordsFolder; an empty result means there is no folder.
std::string RecordsDir(const GlobalOptions& options) {
  if (!options.records.empty()) return options.records;
  // A write keeps up to three records; the settings file is read for the first only.
  static const std::string configured =
      RecordsFolder(SettingsFilePath(), ProcessEnvironment, &noRecordsFolder);
  return configured;
}

// Empty until RecordsDir has looked up the configured folder, so call that first.
const std::string& RecordsDirProblem() { return noRecordsFolder; }

// "-" means standard input, under the same size limit as a file. On success only *text is written,
// on failure only *why.
bool ReadParameterFileText(const std::string& path, std::string* text, std::string* why) {
  const InputFile file = path == "-" ? ReadStandardInput(kMaxParameterFileBytes)
                                     : ReadInputFile(path, InputLimits{kMaxParameterFileBytes, false, true});
  if (file.status == InputStatus::Ok) {
    *text = file.text;
    return true;
  }
  const std::string name = path == "-" ? std::string("standard input") : path;
  *why = "cannot read " + name + ": " + file.reason +
         (file.status == InputStatus::TooBig ? ", the limit for a parameter file" : "");
  return false;
}

namespace {
// Built on first use and kept until the program ends, so all records of one run go through the
// same keeper.
RecordKeeper& Keeper() {
  static RecordKeeper keeper("zorvctl", ToolVersion());
  return keeper;
}
// Writes to stderr directly, so quiet does not hide it. The callers return nothing either: a lost
// record is a warning and leaves the command's exit code alone.
void RecordFailed(const std::string& why) {
  std::cerr << "zorvctl: warning: the service record was not written: " << why << std::endl;
}
}  // namespace

void KeepRead(const GlobalOptions& options, const ParameterSet& set, const std::string& port,
              const std::string& command, const std::optional<ReferenceVerdict>& verdict) {
  if (options.noRecord) return;
  TransactionFacts facts;
  facts.port = port;
  facts.command = command;
  facts.reference = verdict;
  std::string error;
  // Must come before noRecordsFolder is read below, as this call is what fills it.
  const std::string folder = RecordsDir(options);
  if (folder.empty()) return RecordFailed(noRecordsFolder);
  if (!Keeper().RecordRead(folder, set, facts, nullptr, &error)) RecordFailed(error);
}

void KeepWrite(const GlobalOptions& options, const ParameterSet& sent, const Outcome& outcome,
               const std::string& port, const std::string& command, const std::string& curvesFile,
               const CurvesBlock* curves) {
  TransactionFacts facts;
  facts.port = port;
  facts.command = command;
  // The pointer is null for a write without curves, and the facts then hold no curves. Otherwise
  // the file's name is kept with a CRC of the block.
  if (curves) facts.curves = CurvesRecord{curvesFile, CurvesCrc(*curves)};
  std::string error;
  const std::string folder = RecordsDir(options);
  if (folder.empty()) return RecordFailed(noRecordsFolder);
  if (!Keeper().RecordWrite(folder, sent, outcome, facts, nullptr, &error)) RecordFailed(error);
}

// Reports the failure itself, so a caller only has to choose its exit code. The port's index goes
// into the details; it is -1 when the port did not come from a COM entry.
bool OpenPort(Session* session, const PortChoice& port, const Messages& say) {
  PortOpenError error;
  if (session->Open(port.device, &error, MachineRoots())) return true;
#ifdef _WIN32
  // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION: Windows gives a COM port to one program at a time.
  const bool busy = error.code == 5 || error.code == 32;
#else
  // EWOULDBLOCK counts as busy too, since that is how a non-blocking lock reports that another
  // process holds it.
  const bool busy = error.code == EBUSY || error.code == EWOULDBLOCK;
#endif
  say.Error("Unable to open COM port" + (busy ? ": " + port.device + " is busy" : std::string()) + "\n" +
            OpenFailureDetails(port.device, error, port.index));
  return false;
}

namespace {
// A USB identity, from --port or from a [DEVICES] entry (`where`), becomes the device it names.
bool ChooseByIdentity(const std::string& identity, const std::string& where, const Messages& say,
                      PortChoice* choice, int* exitCode) {
  std::string device, why;
  // *exitCode is set only on failure: kExitPort when no detected port matches, kExitUsage when the
  // identity is malformed or fits several ports. choice->index stays as the caller set it.
  switch (ResolveUsbIdentity(identity, DetectedPorts(), &device, &why)) {
    case IdentityMatch::One:
      choice->device = device;
      say.Note("port: " + device + " (" + where + ")");
      return true;
    case IdentityMatch::None:
      *exitCode = kExitPort;
      break;
    case IdentityMatch::Several:
    case IdentityMatch::Malformed:
      *exitCode = kExitUsage;
      break;
  }
  say.Error(where + ": " + why);
  return false;
}
}  // namespace

// The option is tried in a fixed order: empty or COM 1 to 4, a USB identity, any other text but
// "auto" as a device name, and last the search. choice->index is 0 to 3 for a COM entry and -1
// otherwise. *exitCode is written only when false is returned.
bool ChoosePort(const std::string& option, const Messages& say, PortChoice* choice, int* exitCode) {
  if (option.empty() || ComIndex(option) >= 0) {
    const int index = option.empty() ? LastPortIndex() : ComIndex(option);
    // Set before the identity is resolved, so that OpenPort still knows which entry the device
    // came from.
    choice->index = index;
    choice->device = ComEntryDevice(index);
    if (IsUsbIdentity(choice->device))
      return ChooseByIdentity(choice->device,
                              "COM " + std::to_string(index + 1) + " = " + choice->device + " of [DEVICES]",
                              say, choice, exitCode);
    // Only a port the user did not name is announced.
    if (option.empty()) say.Note("port: COM " + std::to_string(index + 1) + " (" + choice->device + ")");
    return true;
  }
  if (IsUsbIdentity(option)) {
    choice->index = -1;
    return ChooseByIdentity(option, "--port " + option, say, choice, exitCode);
  }
  if (option != "auto") {
    // Taken as it stands; a wrong name shows only when OpenPort tries it.
    choice->device = option;
    choice->index = -1;
    return true;
  }
  const std::vector<DetectedPort> ports = DetectedPorts();
  std::vector<std::string> answering, silent, refused;
  // Each port ends in just one list: refused when it is locked or does not open, answering when
  // the probe succeeds, silent when it does not.
  for (const DetectedPort& port : ports) {
    // Another serial program's port gets no probe byte: it would land in that program's line.
    const std::string locked = LockedBy(port.device);
    if (!locked.empty()) {
      refused.push_back(port.device + " (" + locked + ")");
      continue;
    }
    Session session;
    PortOpenError error;
    if (!session.Open(port.device, &error, MachineRoots())) {
      refused.push_back(port.device + " (" + error.reason + ")");
      continue;
    }
    (session.Probe().ok() ? answering : silent).push_back(port.device);
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? std::string("none") : text;
  };
  // Exactly one answer is accepted. With two or more the user must choose, since a guess could
  // send a write to the wrong instrument.
  if (answering.size() == 1) {
    choice->device = answering.front();
    choice->index = -1;
    say.Note("port: " + choice->device + " (the one detected port whose instrument answers)");
    return true;
  }
  if (answering.empty()) {
    say.Error(ports.empty() ? "--port auto: no serial ports detected"
                            : "--port auto: no instrument answers on the detected ports: " + list(silent) +
                                  (refused.empty() ? "" : "; could not be opened: " + list(refused)));
    *exitCode = kExitNoInstrument;
  } else {
    say.Error("--port auto: instruments answer on more than one port: " + list(answering) +
              "; choose one with --port");
    *exitCode = kExitUsage;
  }
  return false;
}

// A file named by the caller must be usable, so its failure is an error and gives Refused. A
// search through the usual places that finds nothing is only a note and gives Missing. *used is
// cleared first and names a file only with Loaded.
ReferenceLoad LoadReference(const std::string& path, const Messages& say, CurvesBlock* curves,
                            std::string* used) {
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
  for (const std::string& place : places) {
    switch (ReadReferenceFile(place, curves)) {
      case ReferenceRead::Ok:
        *used = place;
        return ReferenceLoad::Loaded;
      // A file of the wrong size ends the search; later places are not tried.
      case ReferenceRead::TooShort:
        say.Note("The size of zorv5000.bin is incorrect: " + place);
        return ReferenceLoad::Missing;
      case ReferenceRead::CannotOpen:
        // Leaves the switch but not the loop, so the next place is tried.
        break;
    }
  }
  std::string where;
  for (const std::string& place : places) where += "\n  " + place;
  say.Note("Missing zorv5000.bin file; looked for:" + (where.empty() ? std::string(" (nowhere)") : where));
  return ReferenceLoad::Missing;
}

// Lists the letters of completely sent commands in the order CommandsOfWrite gives them; one sent
// in part is left out.
std::string CommandsSent(const Outcome& outcome, bool withCurves) {
  std::string sent;
  for (const CommandRecord& c : CommandsOfWrite(outcome, withCurves))
    if (c.sent == CommandSent::Whole) sent += (sent.empty() ? "" : " ") + Letter(c.letter);
  return sent.empty() ? "none" : sent;
}

// Joins a head for the transaction with a reason for the failure kind, reports the line, and
// returns kExitNoInstrument or kExitStoppedAnswering.
int ReportFailure(const Outcome& o, Transaction transaction, const std::string& device, const Messages& say) {
  const bool write = transaction == Transaction::Write;
  std::string head;
  switch (transaction) {
    case Transaction::Probe:
      head = "no instrument answers the probe on " + device;
      break;
    case Transaction::Read:
      head = "Device is not responding (code " + Letter(o.command) + ")";
      break;
    case Transaction::Write:
      head = "Device is not responding  (code " + Letter(o.command) + ")";
      break;
    case Transaction::Disconnect:
      head = "Device is not responding  (code 2(hex))";
      break;
  }
  std::string why;
  const Step* step = write ? WriteStepOf(o.command) : nullptr;
  // o.chunk counts from 0: with a payload of 64 bytes in chunks of 16, chunk 2 reads " chunk 3 of
  // 4", and with chunks of one byte the word is "byte". The leading space is there because the
  // text follows "for".
  const std::string chunk = step ? (step->chunkBytes > 1 ? " chunk " : " byte ") +
                                       std::to_string(o.chunk + 1) + " of " +
                                       std::to_string(step->payloadBytes / step->chunkBytes)
                                 : std::string();
  switch (o.kind) {
    case FailureKind::NoAnswer:
      why = "no answer";
      break;
    case FailureKind::WrongEcho:
      why = "answered " + Hex2(o.answer) + " instead of the echo '" + Letter(o.command) + "'";
      break;
    case FailureKind::ShortPayload:
      why = "the answer came short";
      break;
    case FailureKind::MissingAck:
      why = step ? "no acknowledgement for" + chunk : "no answer";
      break;
    case FailureKind::WrongAck:
      why = "answered " + Hex2(o.answer) + " instead of the acknowledgement 0x03" +
            (step ? " for" + chunk : "");
      break;
    case FailureKind::HangUp:
      why = "the line hung up (adapter pulled, or the other side closed)";
      break;
    default:
      why = FailureKindName(o.kind);
      break;
  }
  // Nothing at all came back from a link byte or from the first read command: nobody is there.
  const bool nobody = o.kind != FailureKind::HangUp &&
                      (transaction == Transaction::Probe || transaction == Transaction::Disconnect ||
                       (transaction == Transaction::Read && o.kind == FailureKind::NoAnswer &&
                        o.command == kReadSteps[0].letter));
  // A read that fails at a later command had answers before it, so it ends in
  // kExitStoppedAnswering, as a failed write does at any command. A hang-up is never taken for a
  // missing instrument.
  std::string text = head + ": " + why;
  if (transaction == Transaction::Read && nobody) text += "; no instrument answers on " + device;
  say.Error(text);
  return nobody ? kExitNoInstrument : kExitStoppedAnswering;
}

}  // namespace zorv::ctl
