// restore: write with a record's checks (command_write.cpp): the set goes back to the instrument
// the record is of, unless --force; several records to several ports, matched by serial number.
#include <CLI/CLI.hpp>

#include <memory>

#include "cli/bench_run.h"
#include "cli/command_write.h"
#include "cli/help_texts.h"
#include "cli/port_option.h"
#include "cli/subcommands.h"

namespace zorv::ctl {

namespace {

struct RestoreOptions {
  WriteOptions write;
  std::vector<std::string> records;  // one per port
  std::vector<std::string> ports;
};

}  // namespace

Subcommand AddRestoreCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<RestoreOptions>();
  options->write.restore = true;
  CLI::App* restore = app.add_subcommand("restore", "Write a recorded set back to the instrument it is of");
  restore
      ->add_option("RECORD", options->records,
                   "A service record (or parameter file); several ports: one for each")
      ->required()
      ->type_name("");
  AddWriteOptions(restore, options->write, options->ports, global.json);
  restore->add_flag("--force", options->write.force,
                    "Restore also to an instrument with another serial number");
  restore->footer(FileCommandFooter());
  return {restore, [&global, options] {
            const GlobalOptions recorded = AlwaysRecorded(global, options->write.dryRun);
            if (IsBench(options->ports, recorded.json) || options->records.size() > 1)
              return RunBenchWrite(recorded, options->ports, options->records, options->write);
            WriteOptions w = options->write;
            w.file = options->records.front();
            w.port = OnePort(options->ports);
            return RunWrite(recorded, w);
          }};
}

}  // namespace zorv::ctl
