/*
 * Keeps one JSON file for each recorded read or write of an instrument, and lists and loads such
 * files again. RecordKeeper gathers the facts of a transaction, RecordText joins them to the
 * parameter file's text, and Store writes the result to the identity's folder. In the other
 * direction ListInstruments and ListRecords pick files by name and hand them to LoadRecord.
 * RecordKeeper remembers the last serial number and the identity behind it, so its calls must come
 * in the order of the transactions.
 */
#include "records/service_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "files/file_replace.h"
#include "files/input_file.h"
#include "parameter_file/json_text.h"
#include "records/record_system.h"
#include "session/steps.h"
#include "settings/profile_file.h"

namespace zorv {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

std::string Letter(std::uint8_t letter) { return std::string(1, static_cast<char>(letter)); }

const char* SentName(CommandSent sent) {
  switch (sent) {
    case CommandSent::Whole:
      return "whole";
    case CommandSent::Partly:
      return "partly";
    case CommandSent::None:
      break;
  }
  return "none";
}

json CommandsJson(const std::vector<CommandRecord>& commands) {
  json list = json::array();
  for (const CommandRecord& c : commands) {
    json entry = {{"command", Letter(c.letter)}, {"sent", SentName(c.sent)}};
    if (c.sent == CommandSent::Partly) {
      entry["acknowledged"] = c.acknowledged;
      entry["of"] = c.chunks;
      entry["unacknowledgedChunk"] = c.unacknowledgedChunk;
    }
    list.push_back(entry);
  }
  return list;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Accepts whole numbers from 0 to 65535: 65536 and -1 give nullopt, and so does 12.0, which the
// parser holds as a float.
std::optional<std::uint16_t> SerialOf(const nlohmann::json& j) {
  if (!j.is_number_unsigned() && !j.is_number_integer()) return std::nullopt;
  const auto v = j.get<std::int64_t>();
  if (v < 0 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::string StringAt(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The parameter file as zorvctl writes it, with the record as its last key.
std::string RecordText(const ParameterSet& set, const ParameterFileSource& source, const json& record) {
  std::string text = ParameterFileText(set, source);
  // The last line break followed by a brace closes the outer object; the text is cut there to let
  // the record in before a new closing brace.
  const std::size_t end = text.rfind("\n}");
  std::string inner = record.dump(2);
  // Indents the record one level deeper. Stepping on by 3, the length of the replacement, keeps
  // the search from finding the same break again.
  for (std::size_t at = 0; (at = inner.find('\n', at)) != std::string::npos; at += 3)
    inner.replace(at, 1, "\n  ");
  return text.substr(0, end) + ",\n  \"record\": " + inner + "\n}\n";
}

bool IsRecordName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// At most five digits, so std::stoi in ListInstruments can neither throw nor overflow.
bool IsSerialFolder(const std::string& name) {
  return !name.empty() && name.size() <= 5 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Tries Folder in the settings file first, then an absolute XDG_DATA_HOME, then the system's data
// folder; only the last two get zorv9000/instruments appended. An empty result means no folder,
// with the reason in *problem if the caller passed one.
std::string RecordsFolder(const std::string& settingsPath,
                          const std::function<std::optional<std::string>(const std::string&)>& env,
                          std::string* problem) {
  const auto refuse = [problem](const std::string& why) {
    if (problem) *problem = why;
    return std::string();
  };
  std::string configured;
  if (!settingsPath.empty() && ReadProfileString(settingsPath, "RECORDS", "Folder", &configured) &&
      !configured.empty()) {
    // A rooted Windows folder is taken as it stands: joined to the settings file's folder,
    // \lab\zorv would end up below that folder.
    if (IsRootedOnThisDrive(configured) || IsAbsolutePath(configured)) return configured;
    // Relative to the settings file that names it, never to wherever the program was started.
    const std::string base = FolderOf(settingsPath);
    if (!IsAbsolutePath(base))
      return refuse("[RECORDS] Folder=" + configured + " in " + settingsPath +
                    " is relative, and the settings file's own folder is not known");
    return base + "/" + configured;
  }
  auto value = [&](const char* name) {
    const std::optional<std::string> v = env ? env(name) : std::nullopt;
    return v ? *v : std::string();
  };
  std::string dataHome = value("XDG_DATA_HOME");
  // Relative values are ignored, as the XDG base directory rules demand.
  if (dataHome.empty() || !IsAbsolutePath(dataHome)) {
    // A local string, because problem may be null while UserDataFolder writes its reason through
    // the pointer unchecked.
    std::string why;
    dataHome = UserDataFolder(env, &why);
    if (dataHome.empty()) return refuse(why);
  }
  return dataHome + "/zorv9000/instruments";
}

// Works out from the outcome how far each command got: steps before the failed one are whole,
// later ones none. The failed step is found by its letter, so on a failure outcome.command must
// name one of the steps walked.
std::vector<CommandRecord> CommandsOfWrite(const Outcome& outcome, bool withCurves) {
  std::vector<CommandRecord> commands;
  bool after = false;
  for (const Step& step : kWriteSteps) {
    if (step.curves && !withCurves) continue;
    CommandRecord c;
    c.letter = step.letter;
    c.chunks = step.payloadBytes / step.chunkBytes;
    if (after) {
      c.sent = CommandSent::None;
    } else if (!outcome.ok() && step.letter == outcome.command) {
      after = true;
      if (outcome.kind == FailureKind::Stopped) {
        // Stopped after chunk `chunk` was acknowledged.
        c.acknowledged = outcome.chunk + 1;
        // Chunks count from 0: of 4 chunks, a stop at chunk 1 gives 2 acknowledged and Partly, a
        // stop at chunk 3 gives 4 and Whole.
        c.sent = c.acknowledged == c.chunks ? CommandSent::Whole : CommandSent::Partly;
      } else if (outcome.kind == FailureKind::CannotOpen) {
        c.sent = CommandSent::None;
      } else {
        // The letter and chunks 0..chunk went out; the last of them was not acknowledged.
        c.acknowledged = outcome.chunk;
        // If chunk 2 fails, chunks 0 and 1 are acknowledged and the count is 2. Even a failure at
        // the last chunk stays Partly, since nothing confirmed that chunk.
        c.unacknowledgedChunk = true;
        c.sent = CommandSent::Partly;
      }
    } else {
      c.acknowledged = c.chunks;
      c.sent = CommandSent::Whole;
    }
    commands.push_back(c);
  }
  return commands;
}

std::uint16_t CurvesCrc(const CurvesBlock& curves) { return CalcCrc16(curves.data(), curves.size()); }

std::string IsoTime(std::chrono::system_clock::time_point when) {
  const std::tm utc = Utc(std::chrono::system_clock::to_time_t(when));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The UTC stamp comes first and has a fixed width, so sorting names as text sorts them by time;
// ListInstruments and ListRecords depend on this.
std::string RecordFileName(std::chrono::system_clock::time_point when, const char* what,
                           const std::string& host, const std::string& unique) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  const std::tm utc = Utc(std::chrono::system_clock::to_time_t(when));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  // Other characters become '-', so lab_pc/3 gives lab-pc-3: a slash would split the path, and '_'
  // separates the parts of the name.
  std::string safeHost;
  for (char c : host)
    safeHost += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '-';
  if (safeHost.empty()) safeHost = "host";
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return std::string(stamp) + millis + "_" + what + "_" + safeHost + "_" + unique + ".json";
}

bool WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& text,
                         std::string* error) {
  std::string why;
  // A record's name is unique: a file found at it is somebody else's and stays.
  const bool ok =
      MakeFolders(dir, &why) &&
      ReplaceWholeFile(dir + "/" + name, text, ReplaceOptions{ReplaceExisting::Nothing, {}}, &why);
  if (!ok && error) *error = why;
  return ok;
}

RecordKeeper::RecordKeeper(std::string frontEnd, std::string tool, Clock clock)
    : frontEnd_(std::move(frontEnd)), tool_(std::move(tool)), clock_(std::move(clock)), host_(HostName()) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

// Gives the serial number whose folder holds this instrument's records; a number without an entry
// stands for itself.
std::uint16_t RecordKeeper::Identity(std::uint16_t serialNo) const {
  const auto it = identities_.find(serialNo);
  return it == identities_.end() ? serialNo : it->second;
}

bool RecordKeeper::Store(const std::string& folder, std::uint16_t identity, const char* what,
                         const std::string& text, std::chrono::system_clock::time_point when,
                         std::string* written, std::string* error) {
  std::string why;
  if (folder.empty()) {
    why = "no records folder";
  } else {
    thread_local std::random_device device;
    const std::uint32_t random = device();
    // The process id tells programs apart, the counter successive records, and the random number
    // covers cases where both agree. The counter is cut to 16 bits to fit four digits: 10 gives
    // 000A, 65536 gives 0000.
    const std::string unique =
        std::to_string(ProcessId()) + "-" + Hex(++counter_ & 0xFFFF, 4) + "-" + Hex(random, 8);
    const std::string dir = folder + "/" + std::to_string(identity);
    const std::string name = RecordFileName(when, what, host_, unique);
    if (WriteFileAtomically(dir, name, text, &why)) {
      if (written) *written = dir + "/" + name;
      return true;
    }
  }
  if (error) *error = why;
  return false;
}

bool RecordKeeper::RecordRead(const std::string& folder, const ParameterSet& set,
                              const TransactionFacts& facts, std::string* written, std::string* error) {
  const auto when = clock_();
  const std::uint16_t identity = Identity(set.serialNo);
  // Set whether or not Store succeeds: the next RecordWrite takes this as the instrument's number
  // before the write.
  lastRead_ = set.serialNo;
  ParameterFileSource source;
  source.serialNo = set.serialNo;
  source.port = facts.port;
  source.time = IsoTime(when);
  source.tool = tool_;
  source.reference = facts.reference;
  const json record = {{"what", "read"},           {"instrument", identity}, {"frontEnd", frontEnd_},
                       {"command", facts.command}, {"host", host_},          {"result", "complete"}};
  return Store(folder, identity, "read", RecordText(set, source, record), when, written, error);
}

bool RecordKeeper::RecordWrite(const std::string& folder, const ParameterSet& sent, const Outcome& outcome,
                               const TransactionFacts& facts, std::string* written, std::string* error) {
  const auto when = clock_();
  const std::optional<std::uint16_t> before = lastRead_;
  // Must be worked out before the updates below. Writing 40 to an instrument last read as 12,
  // itself without an entry, gives identity 12 and then maps 40 to 12, so later reads of 40 are
  // filed in folder 12 too.
  const std::uint16_t identity = Identity(before ? *before : sent.serialNo);
  const std::vector<CommandRecord> commands = CommandsOfWrite(outcome, facts.curves.has_value());
  bool serialWritten = false;
  // A serial number sent only in part does not count as written, and the earlier one stays the
  // known number.
  for (const CommandRecord& c : commands)
    if (c.letter == kWriteSerialNo) serialWritten = c.sent == CommandSent::Whole;
  if (serialWritten && sent.serialNo != identity) identities_[sent.serialNo] = identity;
  if (serialWritten) lastRead_ = sent.serialNo;

  ParameterFileSource source;
  source.serialNo = before;
  source.port = facts.port;
  source.time = IsoTime(when);
  source.tool = tool_;
  const char* result = outcome.ok()                           ? "complete"
                       : outcome.kind == FailureKind::Stopped ? "stopped"
                                                              : "failed";
  json record = {{"what", "write"},          {"instrument", identity}, {"frontEnd", frontEnd_},
                 {"command", facts.command}, {"host", host_},          {"result", result}};
  if (!outcome.ok()) {
    json failure = {{"kind", FailureKindName(outcome.kind)},
                    {"command", Letter(outcome.command)},
                    {"chunk", outcome.chunk}};
    if (outcome.kind == FailureKind::WrongAck) failure["answer"] = outcome.answer;
    record["failure"] = failure;
  }
  record["commands"] = CommandsJson(commands);
  // Left out when the earlier number is unknown or the same; "written" tells whether the serial
  // number command went out whole.
  if (before && *before != sent.serialNo)
    record["serialChange"] = {{"from", *before}, {"to", sent.serialNo}, {"written", serialWritten}};
  // Holds the curves' file and checksum only, not their data.
  if (facts.curves) record["curves"] = {{"file", facts.curves->file}, {"crc", facts.curves->crc}};
  return Store(folder, identity, "write", RecordText(sent, source, record), when, written, error);
}

bool LoadRecord(const std::string& path, RecordEntry* entry, std::string* error) {
  // A shared folder may hold anything under a record's name: a FIFO, a link to a device, a huge file.
  std::string text, why;
  if (!ReadInputFile(path, kMaxParameterFileBytes, &text, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  // Read with the parameter file's limits: a deep record copied or shown would take the stack
  // with it.
  nlohmann::json doc;
  JsonFault fault;
  if (!ParseJsonText(text, &doc, &fault)) {
    *error = path + ": no service record: " + fault.field + ": " + fault.message;
    return false;
  }
  if (!doc.is_object() || !doc.contains("record") || !doc["record"].is_object()) {
    *error = path + ": no service record";
    return false;
  }
  // Filled apart from *entry, so a refused file leaves the caller's entry as it was.
  RecordEntry e;
  e.path = path;
  e.name = fs::u8path(path).filename().u8string();
  e.record = doc["record"];
  if (const auto s = doc.find("source"); s != doc.end() && s->is_object()) {
    e.time = StringAt(*s, "time");
    e.port = StringAt(*s, "port");
  }
  // A missing or mistyped text key gives an empty string and does not refuse the record.
  e.what = StringAt(e.record, "what");
  e.result = StringAt(e.record, "result");
  e.host = StringAt(e.record, "host");
  e.frontEnd = StringAt(e.record, "frontEnd");
  e.command = StringAt(e.record, "command");
  if (const auto c = e.record.find("serialChange"); c != e.record.end() && c->is_object()) {
    e.serialFrom = SerialOf(c->value("from", nlohmann::json()));
    e.serialTo = SerialOf(c->value("to", nlohmann::json()));
  }
  ParameterSet set;
  FileProblem problem;
  // Parameters that cannot be read leave e.set unassigned, yet the record still loads and is
  // listed.
  if (ParameterSetFromJson(doc, &set, &problem)) e.set = set;
  *entry = std::move(e);
  return true;
}

// Counts records by file name alone and loads just the newest of each folder, for its time. A
// folder that cannot be opened counts as empty, and folders without records are left out.
std::vector<InstrumentEntry> ListInstruments(const std::string& folder) {
  std::vector<InstrumentEntry> list;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(fs::u8path(folder), ec)) {
    const std::string name = d.path().filename().u8string();
    if (!d.is_directory(ec) || !IsSerialFolder(name)) continue;
    InstrumentEntry entry;
    entry.serialNo = name;
    std::string newest;
    for (const fs::directory_entry& f : fs::directory_iterator(d.path(), ec)) {
      const std::string file = f.path().filename().u8string();
      if (!IsRecordName(file)) continue;
      ++entry.records;
      newest = std::max(newest, file);
    }
    if (entry.records == 0) continue;
    RecordEntry last;
    std::string error;
    // The count stands even when the newest file does not load; only the time is then missing.
    if (LoadRecord(d.path().u8string() + "/" + newest, &last, &error)) entry.last = last.time;
    list.push_back(entry);
  }
  std::sort(list.begin(), list.end(), [](const InstrumentEntry& a, const InstrumentEntry& b) {
    // Compared as numbers, since as text 12 would come before 9.
    return std::stoi(a.serialNo) < std::stoi(b.serialNo);
  });
  return list;
}

std::vector<RecordEntry> ListRecords(const std::string& folder, const std::string& serialNo,
                                     std::size_t* skipped) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string dir = folder + "/" + serialNo;
  for (const fs::directory_entry& f : fs::directory_iterator(fs::u8path(dir), ec)) {
    const std::string file = f.path().filename().u8string();
    if (IsRecordName(file)) names.push_back(file);
  }
  // A directory is listed in no particular order; sorted names put the oldest record first.
  std::sort(names.begin(), names.end());
  std::vector<RecordEntry> records;
  std::size_t bad = 0;
  for (const std::string& name : names) {
    RecordEntry entry;
    std::string error;
    if (LoadRecord(dir + "/" + name, &entry, &error))
      records.push_back(std::move(entry));
    else
      ++bad;
  }
  // Counts files named like records that did not load; a folder that cannot be opened gives an
  // empty list and 0.
  if (skipped) *skipped = bad;
  return records;
}

// Returns one key for each difference, in the order in which Compare reports them.
std::vector<std::string> ChangedFields(const ParameterSet& a, const ParameterSet& b) {
  std::vector<std::string> keys;
  for (const FieldDifference& d : Compare(a, b)) keys.push_back(FieldKey(d.field));
  return keys;
}

}  // namespace zorv
