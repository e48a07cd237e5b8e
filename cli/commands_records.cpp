// history and diff: the service records read back. restore is write with the record's checks
// (commands_device.cpp).
#include <algorithm>
#include <iostream>

#include "cli/parameter_file.h"
#include "cli/set_text.h"
#include "cli/zorvctl.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

// A path as the system writes it. The records folder's parts are joined with '/', which Windows
// takes, but beside a drive's backslashes a technician would read two kinds of separator.
std::string Shown(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

using json = nlohmann::ordered_json;

// The separator goes in only once the text has something in it: "a" and "b" with ", " give "a, b",
// and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// What changed against the record before, with a serial number's change spelt out.
std::vector<std::string> Changes(const RecordEntry& entry, const RecordEntry* before) {
  // The record's own parameters are checked first, so an unreadable record says so even when it is
  // the oldest. Without a record before it the list is empty, just as for no change; RunHistory
  // therefore tells the oldest record by its index.
  if (!entry.set) return {"(parameters unreadable)"};
  if (!before || !before->set) return {};
  std::vector<std::string> keys = ChangedFields(*before->set, *entry.set);
  // The keys are changed in place. A serial number going from 1200 to 1201 becomes "serialNo 1200
  // -> 1201"; other fields keep their bare name.
  for (std::string& key : keys)
    if (key == "serialNo")
      key += " " + std::to_string(before->set->serialNo) + " -> " + std::to_string(entry.set->serialNo);
  return keys;
}

// hasChecksum keeps apart a file that stores a checksum and one that has none, which the set alone
// would not show. RunDiff needs this to decide whether the checksums can be compared.
struct LoadedSet {
  ParameterSet set;
  bool hasChecksum = false;
};

// A parameter file or a record; range entry 0 as the file holds it, since a record keeps what
// the instrument held.
bool LoadSet(const std::string& path, LoadedSet* loaded, const Messages& say) {
  std::string text, why;
  if (!ReadParameterFileText(path, &text, &why)) {
    say.Error(why);
    return false;
  }
  std::vector<FileProblem> problems;
  nlohmann::json doc;
  if (!ParameterSetFromText(text, &loaded->set, &problems, &doc)) {
    ReportProblems(path, problems, say);
    return false;
  }
  const nlohmann::json& p = doc["parameters"];
  // Taken from the raw JSON after the parse has succeeded, and over the value the parser left in
  // the set. Anything but an unsigned number leaves that value alone.
  if (p["ranges"][0].is_number_unsigned()) loaded->set.ranges[0] = static_cast<std::uint8_t>(p["ranges"][0]);
  loaded->hasChecksum = p.contains("checksum");
  return true;
}

}  // namespace

// Without a serial number it lists the instruments, with one the records of that instrument,
// newest first. An empty folder is a normal result in the first case; in the second, asking for a
// number that has no records ends in kExitUsage.
int RunHistory(const GlobalOptions& options, const std::string& serialNo) {
  const Messages say(options);
  const std::string folder = RecordsDir(options);
  if (serialNo.empty()) {
    const std::vector<InstrumentEntry> instruments = ListInstruments(folder);
    if (options.json) {
      // Starting from an explicit array makes an empty list print as [] and not null. std::stoi
      // throws on text that does not begin with a number, so the entries' serial numbers have to
      // be numeric.
      json list = json::array();
      for (const InstrumentEntry& i : instruments)
        list.push_back({{"serialNo", std::stoi(i.serialNo)}, {"records", i.records}, {"last", i.last}});
      std::cout << list.dump(2) << std::endl;
    } else {
      if (instruments.empty()) say.Note("no service records in " + Shown(folder));
      for (const InstrumentEntry& i : instruments)
        std::cout << "serial no. " << i.serialNo << ": " << i.records
                  << (i.records == 1 ? " record" : " records") << ", last " << i.last << "\n";
      std::cout << std::flush;
    }
    return kExitDone;
  }
  std::size_t skipped = 0;
  const std::vector<RecordEntry> records = ListRecords(folder, serialNo, &skipped);
  if (skipped)
    say.Error("warning: " + std::to_string(skipped) + " file(s) in " + Shown(folder + "/" + serialNo) +
              " are no service record and were left out");
  if (records.empty()) {
    say.Error("no service records of serial no. " + serialNo + " in " + Shown(folder));
    return kExitUsage;
  }
  json list = json::array();
  // The test compares n before lowering it, so three records give 2, 1, 0 and the unsigned counter
  // does not wrap inside the body. Since records[n - 1] is taken as the record before, the list
  // has to come oldest first.
  for (std::size_t n = records.size(); n-- > 0;) {
    const RecordEntry& r = records[n];
    const std::vector<std::string> changes = Changes(r, n ? &records[n - 1] : nullptr);
    if (options.json) {
      // "changed" is null for the oldest record, which has nothing to compare with, and a list for
      // the later ones.
      list.push_back({{"time", r.time},
                      {"what", r.what},
                      {"result", r.result},
                      {"changed", n ? json(changes) : json(nullptr)},
                      {"command", r.command},
                      {"frontEnd", r.frontEnd},
                      {"host", r.host},
                      {"port", r.port},
                      {"file", Shown(r.path)}});
      continue;
    }
    std::string result = r.result;
    // The failure is added only when the record holds it as an object; a missing kind or command
    // then reads as empty text.
    if (const auto f = r.record.find("failure"); f != r.record.end() && f->is_object())
      result += " (" + f->value("kind", std::string()) + " at " + f->value("command", std::string()) + ")";
    std::cout << r.time << "  " << r.what << "  " << result << "  "
              << (n == 0            ? std::string("first record")
                  : changes.empty() ? "no change"
                                    : Joined(changes, ", "))
              << "  [" << r.host << ", " << r.command << "]  " << Shown(r.path) << "\n";
  }
  // The JSON form is one array, so it can be printed only after the loop, while the text lines
  // went out as they were made.
  if (options.json) std::cout << list.dump(2) << "\n";
  std::cout << std::flush;
  return kExitDone;
}

// Loads a and then b, stopping at the first that is refused, and compares the two sets. Equal sets
// end in kExitDone and different ones in kExitVerify, so a script can go by the exit code alone.
int RunDiff(const GlobalOptions& options, const std::string& a, const std::string& b) {
  const Messages say(options);
  LoadedSet first, second;
  if (!LoadSet(a, &first, say) || !LoadSet(b, &second, say)) return kExitUsage;
  // A file without a stored checksum says nothing about it.
  if (!first.hasChecksum || !second.hasChecksum) second.set.crc = first.set.crc;
  // The checksum must be levelled before this line, because ChangeLines and Compare both read the
  // sets. These lines also decide "equal" and the exit code in both output forms.
  const std::vector<std::string> lines = ChangeLines(first.set, second.set);
  if (options.json) {
    json differences = json::array();
    for (const FieldDifference& d : Compare(first.set, second.set))
      differences.push_back({{"field", FieldKey(d.field)},
                             {"a", FieldValueText(first.set, d.field)},
                             {"b", FieldValueText(second.set, d.field)}});
    std::cout << json{{"equal", lines.empty()}, {"differences", differences}}.dump(2) << std::endl;
  } else {
    for (const std::string& line : lines) std::cout << line << "\n";
    std::cout << std::flush;
    if (lines.empty()) say.Note("the two sets are equal");
  }
  return lines.empty() ? kExitDone : kExitVerify;
}

}  // namespace zorv::ctl
