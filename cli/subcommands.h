#pragma once
// zorvctl's commands, one file each (command_*.cpp): each declares itself and its options on the
// app, and hands back what runs it once the command line has been parsed.
#include <functional>

#include "cli/global_options.h"

namespace CLI {
class App;
}

namespace zorv::ctl {

struct Subcommand {
  CLI::App* command;
  std::function<int()> run;  // the exit code
};

// In the order --help lists them. `global` outlives the parse and the run.
Subcommand AddPortsCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddProbeCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddReadCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddWriteCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddDisconnectCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddHistoryCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddDiffCommand(CLI::App& app, GlobalOptions& global);
Subcommand AddRestoreCommand(CLI::App& app, GlobalOptions& global);
// Not listed in --help: the shell completion's questions.
Subcommand AddCompleteCommand(CLI::App& app, GlobalOptions& global);

}  // namespace zorv::ctl
