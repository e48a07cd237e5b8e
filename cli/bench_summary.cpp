/*
 * Turns the rows of a run on several ports into its closing report and its exit code. ResultsFor
 * makes one row per port, WriteSetFiles stores the sets that were read, and BenchSummary prints
 * the rows. Where files are wanted, WriteSetFiles has to run before BenchSummary, because it
 * changes the file, result, messages and exit code that the report shows. MoreSevere folds two
 * exit codes into one, both within a row and across the rows.
 */
#include "cli/bench_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>

#include "files/file_replace.h"

namespace zorv::ctl {

namespace {

// Starts from kExitDone, the lowest rank, so an empty list counts as done.
int ExitCodeOf(const std::vector<PortResult>& results) {
  int code = kExitDone;
  for (const PortResult& r : results) code = MoreSevere(code, r.exitCode);
  return code;
}

std::string SerialText(const PortResult& r) { return r.serialNo ? std::to_string(*r.serialNo) : "-"; }

}  // namespace

int MoreSevere(int a, int b) {
  // The rank decides, not the code's own number: kExitPort (rank 3) against kExitVerify (rank 6)
  // gives kExitVerify. A code without a case of its own ranks 1, above done and below the others.
  auto rank = [](int code) {
    if (code >= 128) return 8;
    switch (code) {
      case kExitStoppedAnswering:
        return 7;
      case kExitVerify:
        return 6;
      case kExitChecksum:
        return 5;
      case kExitOtherInstrument:
        return 4;
      case kExitPort:
        return 3;
      case kExitNoInstrument:
        return 2;
      case kExitDone:
        return 0;
      default:
        return 1;
    }
  };
  // A tie keeps `a`: of 130 and then 143, both rank 8, the result is 130.
  return rank(b) > rank(a) ? b : a;
}

std::vector<PortResult> ResultsFor(const std::vector<std::string>& devices) {
  std::vector<PortResult> results(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) results[i].port = devices[i];
  return results;
}

namespace {

// One port's message on stderr as every message reads, "zorvctl: error: PORT: ...", its kind
// (kept in front of the text) first.
void SayKept(const std::string& port, const std::string& message) {
  // For port COM3, "error: no answer" becomes "zorvctl: error: COM3: no answer"; a text with
  // neither prefix follows the port as it is.
  std::string kind, text = message;
  for (const std::string prefix : {"error: ", "warning: "})
    if (text.compare(0, prefix.size(), prefix) == 0) {
      kind = prefix;
      text.erase(0, prefix.size());
    }
  std::cerr << "zorvctl: " << kind << port << ": " << text << "\n";
}

}  // namespace

// Each port's messages on stderr, its name in front; then the table (or the list) on stdout.
int BenchSummary(const GlobalOptions& options, const std::vector<PortResult>& results, bool withChanges) {
  for (const PortResult& r : results)
    for (const std::string& m : r.messages) SayKept(r.port, m);
  // Flushed before stdout gets anything, so the messages stand above the table when both go to one
  // terminal.
  std::cerr << std::flush;
  if (options.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PortResult& r : results) {
      nlohmann::ordered_json row = {{"port", r.port},
                                    {"serialNo", r.serialNo ? nlohmann::ordered_json(*r.serialNo) : nullptr},
                                    {"result", r.result},
                                    {"exitCode", r.exitCode},
                                    {"verify", r.verify}};
      if (withChanges) row["changes"] = r.changes;
      if (!r.file.empty()) row["file"] = r.file;
      // The set goes into the row only when no file holds it. A row whose file could not be
      // written has an empty `file`, so its set still comes out here.
      if (r.set && r.file.empty()) row["set"] = ParameterFileJson(*r.set, r.source);
      row["messages"] = r.messages;
      list.push_back(row);
    }
    std::cout << list.dump(2) << "\n" << std::flush;
    return ExitCodeOf(results);
  }
  if (withChanges)
    for (const PortResult& r : results) {
      if (!r.serialNo || r.changes.empty()) continue;
      std::cout << "Changes on " << r.port << " (serial no. " << *r.serialNo << "):\n";
      for (const std::string& line : r.changes) std::cout << "  " << line << "\n";
    }
  const std::vector<std::string> head = {"port", "serial no.", "result", "exit", "verify"};
  std::vector<std::vector<std::string>> rows;
  for (const PortResult& r : results)
    rows.push_back({r.port, SerialText(r), r.result, std::to_string(r.exitCode), r.verify});
  std::vector<std::size_t> width(head.size());
  for (std::size_t c = 0; c < head.size(); ++c) {
    width[c] = head[c].size();
    for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
  }
  // Pads each cell to its column's width plus two blanks: "port" over "/dev/ttyUSB0" gets 12 - 4 +
  // 2 = 10. The last cell gets none, so no line ends in padding.
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c)
      line += c + 1 < row.size() ? row[c] + std::string(width[c] - row[c].size() + 2, ' ') : row[c];
    std::cout << line << "\n";
  };
  print(head);
  for (const auto& row : rows) print(row);
  const int code = ExitCodeOf(results);
  std::size_t done = 0;
  for (const PortResult& r : results) done += r.exitCode == kExitDone;
  std::cout << done << " of " << results.size() << (results.size() == 1 ? " port" : " ports")
            << " done, exit " << code << "\n"
            << std::flush;
  return code;
}

// read -o DIR/: the file of each serial number; a second instrument with the same number (a new
// bench still at the factory's) gets "-2", in port order.
bool WriteSetFiles(const std::string& folder, std::vector<PortResult>* results, std::string* error) {
  std::string why;
  if (!MakeFolders(folder, &why)) {
    *error = "cannot make the folder " + folder + ": " + why;
    return false;
  }
  // Counts the sets per serial number: two of 4660 give "4660.json" and "4660-2.json". Rows
  // without a set are skipped and use up no number.
  std::map<std::uint16_t, int> seen;
  for (PortResult& r : *results) {
    if (!r.set) continue;
    const int n = ++seen[r.set->serialNo];
    const std::string name =
        std::to_string(r.set->serialNo) + (n > 1 ? "-" + std::to_string(n) : "") + ".json";
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    r.file = folder + (separated ? "" : "/") + name;
    std::string why;
    if (!ReplaceWholeFile(r.file, ParameterFileText(*r.set, r.source), ReplaceOptions{}, &why)) {
      r.messages.push_back(why);
      // One failed file does not end the loop or make the function return false; it shows only in
      // its row. A graver code the port already had stays.
      r.exitCode = MoreSevere(r.exitCode, kExitUsage);
      r.result = why;
      r.file.clear();
    }
  }
  return true;
}

}  // namespace zorv::ctl
