// diff: two parameter files or records compared field by field; exit 6 when they differ.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/help_texts.h"
#include "cli/messages.h"
#include "cli/parameter_file_input.h"
#include "cli/set_text.h"
#include "cli/subcommands.h"
#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

namespace {

struct DiffOptions {
  std::string first, second;
};

using json = nlohmann::ordered_json;

// The layout of `diff --json`; raised when a key changes meaning or goes away.
constexpr int kDiffJsonFormat = 1;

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
  loaded->hasChecksum = doc["parameters"].contains("checksum");
  return true;
}

int RunDiff(const GlobalOptions& options, const std::string& a, const std::string& b) {
  const Messages say(options);
  LoadedSet first, second;
  if (!LoadSet(a, &first, say) || !LoadSet(b, &second, say)) return kExitUsage;
  // A file without a stored checksum says nothing about it.
  if (!first.hasChecksum || !second.hasChecksum) second.set.crc = first.set.crc;
  const std::vector<std::string> lines = ChangeLines(first.set, second.set);
  if (options.json) {
    // Each value as the parameter file holds it: numbers as numbers, a date with its code.
    const json a = ParameterFileJson(first.set, {})["parameters"];
    const json b = ParameterFileJson(second.set, {})["parameters"];
    json differences = json::array();
    for (const FieldDifference& d : Compare(first.set, second.set)) {
      const std::string key = FieldKey(d.field);
      if (d.field != Field::RangeTable) {
        differences.push_back({{"field", key}, {"a", a[key]}, {"b", b[key]}});
        continue;
      }
      // Entry by entry, as the text form and the parameter file's field names have them.
      for (std::size_t n = 0; n < kRangeEntries; ++n)
        if (a[key][n] != b[key][n])
          differences.push_back(
              {{"field", key + "[" + std::to_string(n) + "]"}, {"a", a[key][n]}, {"b", b[key][n]}});
    }
    std::cout
        << json{{"format", kDiffJsonFormat}, {"equal", lines.empty()}, {"differences", differences}}.dump(2)
        << std::endl;
  } else {
    for (const std::string& line : lines) std::cout << line << "\n";
    std::cout << std::flush;
    if (lines.empty()) say.Note("the two sets are equal");
  }
  return lines.empty() ? kExitDone : kExitVerify;
}

}  // namespace

Subcommand AddDiffCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<DiffOptions>();
  CLI::App* diff =
      app.add_subcommand("diff", "Compare two parameter files or records; exit 6 when they differ");
  diff->add_option("A", options->first, "A parameter file or record")->required()->type_name("");
  diff->add_option("B", options->second, "Another")->required()->type_name("");
  diff->add_flag("--json", global.json, "As JSON, for scripts");
  diff->footer(kSeeToolHelp);
  return {diff, [&global, options] { return RunDiff(global, options->first, options->second); }};
}

}  // namespace zorv::ctl
