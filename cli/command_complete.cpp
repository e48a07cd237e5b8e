// The candidates the shell completion asks for (`zorvctl __complete ports|serials`), one a line:
// what only zorvctl knows, through the same discovery and records folder as its commands.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <set>

#include "cli/exit_codes.h"
#include "cli/machine.h"
#include "cli/record_keeping.h"
#include "cli/subcommands.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

struct CompleteOptions {
  std::string what;  // "ports" or "serials"
};

int RunComplete(const GlobalOptions& options, const CompleteOptions& question) {
  const std::string& what = question.what;
  if (what == "ports") {
    std::set<std::string> seen;
    auto add = [&seen](const std::string& word) {
      if (!word.empty() && seen.insert(word).second) std::cout << word << "\n";
    };
    for (const char* word : {"COM1", "COM2", "COM3", "COM4", "auto"}) add(word);
    for (const DetectedPort& p : DetectedPorts()) {
      add(p.info.byId);
      add(p.info.device);
      if (!p.info.usb) continue;
      const std::string id = UsbIdText(p.info.vendorId, p.info.productId);
      add("usb:" + id);
      if (!p.info.serial.empty()) add("usb-serial:" + p.info.serial);
    }
  } else if (what == "serials") {
    for (const InstrumentEntry& i : ListInstruments(RecordsDir(options))) std::cout << i.serialNo << "\n";
  } else {
    return kExitUsage;
  }
  std::cout << std::flush;
  return kExitDone;
}

}  // namespace

Subcommand AddCompleteCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<CompleteOptions>();
  CLI::App* complete = app.add_subcommand("__complete", "")->group("");
  complete->add_option("WHAT", options->what)->required();
  return {complete, [&global, options] { return RunComplete(global, *options); }};
}

}  // namespace zorv::ctl
