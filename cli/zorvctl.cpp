// zorvctl: the ZORV 9000 from the command line, on the same session and parameter set as the
// window. Each command is a file of its own (command_*.cpp); here the app, its global options,
// the parse and the dispatch.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/global_options.h"
#include "cli/help_texts.h"
#include "cli/record_keeping.h"
#include "cli/subcommands.h"

namespace {

using namespace zorv::ctl;

// CLI11's own complaints in zorvctl's words: the prefix, and where the usage is told.
int ParseFailure(const CLI::App& app, const CLI::ParseError& e) {
  std::string command = "zorvctl";
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  std::cerr << "zorvctl: error: " << e.what() << "\nzorvctl: see '" << command << " --help'" << std::endl;
  return kExitUsage;
}

void AddGlobalOptions(CLI::App& app, GlobalOptions& global) {
  app.footer(ToolFooter());
  app.set_version_flag("--version", ToolVersion());
  app.require_subcommand(0, 1);
  // CLI11 takes /name for an option on Windows; here a file such as /data/set.json stays a file.
  app.allow_windows_style_options(false);
  app.add_flag("-q,--quiet", global.quiet, "No notes on stderr, only errors");
  app.add_option("--records", global.records, "The service records' folder (default: see below)")
      ->type_name("DIR");
  app.add_flag("--no-record", global.noRecord,
               "Keep no record of a read, probe or dry run (a write is always kept)");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, worded as a full disk is,
  // instead of killing the program half way through a record.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  CLI::App app{"zorvctl: the ZORV 9000 service tool from the command line", "zorvctl"};
  GlobalOptions global;
  AddGlobalOptions(app, global);
  const std::vector<Subcommand> commands = {
      AddPortsCommand(app, global), AddProbeCommand(app, global),      AddReadCommand(app, global),
      AddWriteCommand(app, global), AddDisconnectCommand(app, global), AddHistoryCommand(app, global),
      AddDiffCommand(app, global),  AddRestoreCommand(app, global),    AddCompleteCommand(app, global)};
  // The global options are taken after a command's name too: zorvctl read --port COM2 -q.
  for (const Subcommand& c : commands) c.command->fallthrough();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return ParseFailure(app, e);
  }
  for (const Subcommand& c : commands)
    if (*c.command) return c.run();
  std::cerr << "zorvctl: error: a command is required: ports, probe, read, write, disconnect, history, diff "
               "or restore\n"
            << "zorvctl: see 'zorvctl --help'" << std::endl;
  return kExitUsage;
}
