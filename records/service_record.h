#pragma once
// The service record: every complete read and every write, kept per instrument as one file in
// the parameter-file format with a "record" object beside the set. Standard C++17, no Qt.
//
//   <folder>/<serial no.>/20261222T054012.345Z_write_bench-3_4242-0001-9f3a2b1c.json
//
// The name sorts by time (UTC, milliseconds) and carries the host and a unique part, so that
// several benches can write into one shared folder at once without a lock. Each file is written
// beside itself, synced and renamed, so nobody ever sees half a record. Nothing is ever deleted.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parameter_file/parameter_file.h"
#include "protocol/parameter_set.h"
#include "session/session.h"

namespace zorv {

// $XDG_DATA_HOME/zorv9000/instruments (else ~/.local/share/..., the home from $HOME or else the
// password database), unless the settings file says [RECORDS] Folder= (a relative one is taken
// relative to the settings file's folder). `env` looks up environment variables (see
// reference_places.h). Empty, with the reason in *problem, when there is no usable folder: then
// no record is kept.
std::string RecordsFolder(const std::string& settingsPath,
                          const std::function<std::optional<std::string>(const std::string&)>& env,
                          std::string* problem = nullptr);

// How much of one write command went out.
enum class CommandSent { Whole, Partly, None };
struct CommandRecord {
  std::uint8_t letter = 0;
  CommandSent sent = CommandSent::None;
  std::size_t chunks = 0;            // of the command's payload
  std::size_t acknowledged = 0;      // chunks acknowledged
  bool unacknowledgedChunk = false;  // Partly: one more chunk went out and got no (right) answer
};
// Every command of a write in order, from its outcome: before the failing command whole, the
// failing one partly (its letter and the chunks up to the failing one went out), after it none.
std::vector<CommandRecord> CommandsOfWrite(const Outcome& outcome, bool withCurves);

// The curves a write sent: the reference file and the CRC-16/X-25 of its 7680 bytes.
struct CurvesRecord {
  std::string file;
  std::uint16_t crc = 0;
};
std::uint16_t CurvesCrc(const CurvesBlock& curves);

// What a front end knows about a transaction besides the set.
struct TransactionFacts {
  std::string port;
  std::string command;                        // "read", "write", "restore", "Read parameters", ...
  std::optional<ReferenceVerdict> reference;  // a read's checksum verdict, where there was one
  std::optional<CurvesRecord> curves;         // a write with curves
};

// Remembers, for one process, which instrument a write goes to: the serial number last read,
// followed through serial numbers written since.
class RecordKeeper {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // `frontEnd` "zorvctl" or "zorv9000"; `tool` e.g. "zorvctl 1.0.0".
  RecordKeeper(std::string frontEnd, std::string tool, Clock clock = nullptr);

  // After a complete read. False with *error when the record could not be written (the
  // transaction stands regardless); *written is the record's path.
  bool RecordRead(const std::string& folder, const ParameterSet& set, const TransactionFacts& facts,
                  std::string* written = nullptr, std::string* error = nullptr);
  // After a write, complete or not; `sent` is the set with the checksum that went out.
  bool RecordWrite(const std::string& folder, const ParameterSet& sent, const Outcome& outcome,
                   const TransactionFacts& facts, std::string* written = nullptr,
                   std::string* error = nullptr);

  // The serial number whose folder a write would go to now, if any read came before.
  std::optional<std::uint16_t> lastRead() const { return lastRead_; }

 private:
  std::uint16_t Identity(std::uint16_t serialNo) const;
  bool Store(const std::string& folder, std::uint16_t identity, const char* what, const std::string& text,
             std::chrono::system_clock::time_point when, std::string* written, std::string* error);

  std::string frontEnd_;
  std::string tool_;
  Clock clock_;
  std::string host_;
  unsigned counter_ = 0;
  std::optional<std::uint16_t> lastRead_;
  std::map<std::uint16_t, std::uint16_t> identities_;  // a serial number written -> the instrument
};

// "20261222T054012.345Z_read_bench-3_4242-0001-9f3a2b1c.json"; characters of the host other
// than letters, digits, '.' and '-' become '-'.
std::string RecordFileName(std::chrono::system_clock::time_point when, const char* what,
                           const std::string& host, const std::string& unique);
std::string HostName();
// "2026-12-22T05:40:12Z", as a parameter file's source gives the time.
std::string IsoTime(std::chrono::system_clock::time_point when);

// Written beside itself under a unique temporary name, synced, and linked to `<dir>/<name>`
// (never over a file that is there already); the folder is created. On failure nothing is left
// behind and *error says why.
bool WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& text,
                         std::string* error);

// One record as read back.
struct RecordEntry {
  std::string path;
  std::string name;  // the file name; sorts by time
  std::string time, what, result, host, port, frontEnd, command;
  std::optional<ParameterSet> set;  // when the parameters are sound
  std::optional<std::uint16_t> serialFrom, serialTo;
  nlohmann::json record;  // the whole "record" object
};
bool LoadRecord(const std::string& path, RecordEntry* entry, std::string* error);

struct InstrumentEntry {
  std::string serialNo;  // the folder's name
  std::size_t records = 0;
  std::string last;  // the newest record's time
};
// The instruments with at least one record, by serial number.
std::vector<InstrumentEntry> ListInstruments(const std::string& folder);
// One instrument's records, oldest first (the order of their names: by time, then host).
// Files that are no record are left out; *skipped counts them.
std::vector<RecordEntry> ListRecords(const std::string& folder, const std::string& serialNo,
                                     std::size_t* skipped = nullptr);
// The keys of the fields in which b differs from a, in the order of the file.
std::vector<std::string> ChangedFields(const ParameterSet& a, const ParameterSet& b);

}  // namespace zorv
