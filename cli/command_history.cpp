// history: the instruments with service records, or one instrument's records newest first, each
// with what changed against the one before it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/help_texts.h"
#include "cli/messages.h"
#include "cli/record_keeping.h"
#include "cli/subcommands.h"
#include "records/record_history.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

struct HistoryOptions {
  // Taken as decimal digits by the command itself: 04660 is 4660, never an octal number.
  std::string serialNo;  // empty: the list of instruments
};

// A path as the system writes it. The records folder's parts are joined with '/', which Windows
// takes, but beside a drive's backslashes a technician would read two kinds of separator.
std::string Shown(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

using json = nlohmann::ordered_json;

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// What `history --json` gives; a new version when a key changes meaning or goes.
constexpr int kHistoryFormat = 1;

// One record beside the one before it (the next older), its set parsed only when its
// parameters' text differs from that of the record it is compared with.
struct Entry {
  RecordHeader header;
  std::optional<ParameterSet> set;
};

// What changed against the record before, with a serial number's change spelt out; `same`: the
// parameters' texts are the same.
std::vector<std::string> Changes(const Entry& entry, const Entry& before, bool same) {
  if (!entry.set) return {"(parameters unreadable)"};
  if (!before.set || same) return {};
  std::vector<std::string> keys = ChangedFields(*before.set, *entry.set);
  for (std::string& key : keys)
    if (key == "serialNo")
      key += " " + std::to_string(before.set->serialNo) + " -> " + std::to_string(entry.set->serialNo);
  return keys;
}

// The lines of one history, newest first. A run of reads that found what the record before held
// is one line with its count.
class HistoryPrinter {
 public:
  explicit HistoryPrinter(bool json) : json_(json) {}

  void Add(RecordHeader&& r, bool first, std::vector<std::string>&& changes) {
    const bool alike = !first && changes.empty() && r.what == "read" && r.result == "complete";
    if (alike && run_ && run_->alike) {
      ++run_->count;
      run_->since = r.time;
      return;
    }
    Flush();
    std::string since = r.time;
    run_ = Line{std::move(r), first, std::move(changes), alike, 1, std::move(since)};
  }
  void Flush() {
    if (!run_) return;
    Print(*run_);
    run_.reset();
  }
  void End() {
    Flush();
    if (json_ && lines_ == 0)
      std::cout << json{{"format", kHistoryFormat}, {"records", json::array()}}.dump(2) << "\n";
    else if (json_)
      std::cout << "\n  ]\n}\n";
    std::cout << std::flush;
  }
  std::size_t lines() const { return lines_; }

 private:
  struct Line {
    RecordHeader r;
    bool first;
    std::vector<std::string> changes;
    bool alike;
    std::size_t count;
    std::string since;  // the oldest time of the run
  };

  void Print(const Line& l) {
    ++lines_;
    const RecordHeader& r = l.r;
    if (json_) {
      json entry = {{"time", r.time},        {"what", r.what},
                    {"result", r.result},    {"changed", l.first ? json(nullptr) : json(l.changes)},
                    {"command", r.command},  {"frontEnd", r.frontEnd},
                    {"host", r.host},        {"port", r.port},
                    {"file", Shown(r.path)}, {"count", l.count}};
      if (l.count > 1) entry["since"] = l.since;
      WriteJsonEntry(entry);
      return;
    }
    std::string result = r.result;
    if (!r.failureKind.empty() || !r.failureCommand.empty())
      result += " (" + r.failureKind + " at " + r.failureCommand + ")";
    std::string what = l.first             ? std::string("first record")
                       : l.changes.empty() ? "no change"
                                           : Joined(l.changes, ", ");
    if (l.count > 1) what += " (" + std::to_string(l.count) + " reads alike since " + l.since + ")";
    // One write a line: stdout stays line by line on a terminal and fills its buffer elsewhere.
    std::string line;
    line.reserve(r.time.size() + r.what.size() + result.size() + what.size() + r.host.size() +
                 r.command.size() + r.path.size() + 16);
    line.append(r.time).append("  ").append(r.what).append("  ").append(result).append("  ").append(what);
    line.append("  [").append(r.host).append(", ").append(r.command).append("]  ").append(Shown(r.path));
    line += '\n';
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  }

  // The document {"format", "records"} as dump(2) would write it, one record at a time, so that
  // no history is held whole: each record is two levels in, at four blanks.
  void WriteJsonEntry(const json& entry) {
    std::string text = lines_ == 1
                           ? "{\n  \"format\": " + std::to_string(kHistoryFormat) + ",\n  \"records\": [\n"
                           : std::string(",\n");
    text += "    ";
    for (const char c : entry.dump(2)) {
      text += c;
      if (c == '\n') text += "    ";  // a line break in a text is written as \n, never as itself
    }
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  bool json_;
  std::optional<Line> run_;
  std::size_t lines_ = 0;
};

std::string SerialList(const std::vector<std::uint16_t>& serials) {
  std::vector<std::string> texts;
  for (std::uint16_t s : serials) texts.push_back(std::to_string(s));
  return Joined(texts, ", ");
}

int ListInstrumentsOf(const GlobalOptions& options, const std::string& folder) {
  const Messages say(options);
  json list = json::array();
  std::size_t shown = 0;
  for (std::uint16_t serial : SerialFolders(folder)) {
    std::size_t records = 0;
    std::string last;
    ForEachRecordNewestFirst(
        folder, {serial},
        [&](RecordHeader&& r) {
          if (records++ == 0) last = r.time;
        },
        [&](const std::string& path, const std::string& why) {
          say.Warning(Shown(path) + ": not read (" + why + "), left out");
        });
    if (records == 0) continue;
    ++shown;
    if (options.json)
      list.push_back({{"serialNo", serial}, {"records", records}, {"last", last}});
    else
      std::cout << "serial no. " << serial << ": " << records << (records == 1 ? " record" : " records")
                << ", last " << last << "\n";
  }
  if (options.json)
    std::cout << json{{"format", kHistoryFormat}, {"instruments", list}}.dump(2) << std::endl;
  else if (shown == 0)
    say.Note("no service records in " + Shown(folder));
  std::cout << std::flush;
  return kExitDone;
}

int RunHistory(const GlobalOptions& options, const std::string& serialText) {
  const Messages say(options);
  const std::string folder = RecordsDir(options);
  if (serialText.empty()) return ListInstrumentsOf(options, folder);
  const std::optional<std::uint16_t> serialNo = ParseSerialNo(serialText);
  if (!serialNo) {
    say.Error("history: " + serialText + " is no serial number (a whole number 0..65535)");
    return kExitUsage;
  }
  // One instrument is one line of records across a change of its serial number.
  const std::vector<std::uint16_t> unit = UnitSerials(folder, *serialNo);
  if (unit.size() > 1)
    say.Note("serial no. " + std::to_string(*serialNo) +
             ": the records of one instrument, kept under serial no. " + SerialList(unit) +
             " (linked by the writes that changed the number)");
  HistoryPrinter printer(options.json);
  std::optional<Entry> newer;  // waits for the record before it
  ForEachRecordNewestFirst(
      folder, unit, RecordSets::WhereParametersChange,
      [&](HistoryRecord&& r) {
        Entry older{std::move(r.header), std::nullopt};
        const bool same = newer && older.header.parameters == newer->header.parameters;
        if (same)
          older.set = newer->set;
        else
          older.set = r.setRead ? std::move(r.set) : RecordSet(older.header);
        if (newer) {
          std::vector<std::string> changes = Changes(*newer, older, same);
          printer.Add(std::move(newer->header), false, std::move(changes));
        }
        newer = std::move(older);
      },
      [&](const std::string& path, const std::string& why) {
        say.Warning(Shown(path) + ": not read (" + why + "), left out");
      });
  if (newer) printer.Add(std::move(newer->header), true, {});
  if (printer.lines() == 0 && !newer) {
    say.Error("no service records of serial no. " + std::to_string(*serialNo) + " in " + Shown(folder));
    return kExitUsage;
  }
  printer.End();
  return kExitDone;
}

}  // namespace

Subcommand AddHistoryCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* history =
      app.add_subcommand("history", "The instruments with service records, or one instrument's records");
  history
      ->add_option("SERIAL", options->serialNo,
                   "The instrument's serial number (also a number it had before)")
      ->type_name("");
  history->add_flag("--json", global.json, "As JSON, for scripts");
  history->footer(kSeeToolHelp);
  return {history, [&global, options] { return RunHistory(global, options->serialNo); }};
}

}  // namespace zorv::ctl
