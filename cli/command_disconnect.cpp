// disconnect: the disconnect request the window sends when it lets the instrument go.
#include <CLI/CLI.hpp>

#include <memory>

#include "cli/exit_codes.h"
#include "cli/failure_words.h"
#include "cli/help_texts.h"
#include "cli/machine.h"
#include "cli/port_choice.h"
#include "cli/subcommands.h"

namespace zorv::ctl {

namespace {

struct DisconnectOptions {
  std::string port;  // one port only
};

int RunDisconnect(const GlobalOptions& options, const std::string& portOption) {
  const Messages say(options);
  PortChoice port;
  int exitCode = kExitUsage;
  // Comes before the port is chosen, so that a stop during the choice is seen by the check after
  // it, while the port is still unopened.
  InstallStopSignals();
  if (!ChoosePort(portOption, say, &port, &exitCode)) return exitCode;
  if (StopSignal()) return StoppedBySignal(say, "nothing was sent");
  Session session;
  if (!OpenPort(&session, port, say)) return kExitPort;
  const Outcome o = session.Disconnect(true);
  session.Close();
  // Asked before the outcome is looked at: a stop decides the exit code even when the request was
  // acknowledged, and the outcome only picks the words.
  if (StopSignal())
    return StoppedBySignal(say, o.ok() ? "the disconnect request was sent and acknowledged"
                                       : "no acknowledgement of the disconnect request had come");
  if (!o.ok()) return ReportFailure(o, Transaction::Disconnect, port.device, say);
  say.Note("disconnect request sent; the instrument acknowledged it");
  return kExitDone;
}

}  // namespace

Subcommand AddDisconnectCommand(CLI::App& app, GlobalOptions& global) {
  // Shared with the lambda because the parser fills `port` only after this function has returned.
  // `global` is held by reference and must outlive the returned Subcommand. Without --port the
  // text stays empty and goes to ChoosePort like that.
  auto options = std::make_shared<DisconnectOptions>();
  CLI::App* disconnect = app.add_subcommand("disconnect", "Send the disconnect request");
  disconnect
      ->add_option("--port", options->port,
                   "COM1..COM4, a device path, usb:VID:PID, usb-serial:SERIAL, or auto")
      ->type_name("P");
  disconnect->footer(PortCommandFooter());
  return {disconnect, [&global, options] { return RunDisconnect(global, options->port); }};
}

}  // namespace zorv::ctl
