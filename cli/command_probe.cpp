// probe: whether the instrument answers on the port, as the window's search asks, once or every
// 250 ms until it answers or the wait is over; on several ports at once (bench_run.cpp).
#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "cli/bench_run.h"
#include "cli/exit_codes.h"
#include "cli/failure_words.h"
#include "cli/help_texts.h"
#include "cli/machine.h"
#include "cli/port_choice.h"
#include "cli/port_option.h"
#include "cli/subcommands.h"

namespace zorv::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// Probes one port in a loop until the instrument answers, the line hangs up, the time is over or a
// stop signal comes. AddProbeCommand binds the options and decides, once they are parsed, between
// the bench run and RunProbe. Each round of RunProbe opens a new session, probes, closes it and
// only then judges the outcome.
struct ProbeOptions {
  std::vector<std::string> ports;
  // With the default 0 the deadline has passed by the end of the first probe, so exactly one is
  // made.
  double wait = 0;  // seconds
};

int RunProbe(const GlobalOptions& options, const std::string& portOption, double waitSeconds) {
  const Messages say(options);
  PortChoice port;
  int exitCode = kExitUsage;
  // Installed before the port is chosen, so a signal from here on is picked up by the StopSignal
  // checks and gets its own message and exit code.
  InstallStopSignals();
  if (!ChoosePort(portOption, say, &port, &exitCode)) return exitCode;
  // As the window's search: a probe every 250 ms, the port opened afresh for each.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
  for (;;) {
    // Taken before the open, so the 250 ms run from start to start: if open and probe take 80 ms,
    // the sleep lasts 170 ms. After a slower round sleep_until returns at once.
    const auto started = Clock::now();
    Session session;
    // A failed open ends the command even when waiting time is left; only an unanswered probe is
    // repeated.
    if (!OpenPort(&session, port, say)) return kExitPort;
    const Outcome o = session.Probe();
    session.Close();
    // A signal outranks the result: the exit code is the signal's even if the instrument has just
    // answered, and the message tells which it was.
    if (StopSignal())
      return StoppedBySignal(say, o.ok() ? "the instrument answers on " + port.device
                                         : "no instrument had answered on " + port.device);
    if (o.ok()) {
      say.Note("the instrument answers on " + port.device);
      return kExitDone;
    }
    // The deadline is tested after the probe, so the last one may end later than it. A wait of 1 s
    // with quick probes makes about five, at 0, 250, 500, 750 and 1000 ms.
    if (o.kind == FailureKind::HangUp || Clock::now() >= deadline)
      return ReportFailure(o, Transaction::Probe, port.device, say);
    if (StopSignal()) return StoppedBySignal(say, "no instrument had answered on " + port.device);
    std::this_thread::sleep_until(started + std::chrono::milliseconds(250));
    // Asked again because a signal may have come during the sleep, and the port should not be
    // opened once more after it.
    if (StopSignal()) return StoppedBySignal(say, "no instrument had answered on " + port.device);
  }
}

}  // namespace

Subcommand AddProbeCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<ProbeOptions>();
  CLI::App* probe = app.add_subcommand("probe", "Probe for the instrument; exit 0 when it answers");
  AddPortOption(probe, options->ports);
  probe->add_flag("--json", global.json, "The summary of the ports as JSON");
  // The value is in seconds; the upper bound is 24 hours (24 x 3600), and a negative wait is
  // refused while parsing.
  probe->add_option("--wait", options->wait, "Probe every 250 ms until it answers or SECONDS have passed")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 86400.0));
  probe->footer(PortCommandFooter());
  return {probe, [&global, options] {
            return IsBench(options->ports, global.json)
                       ? RunBenchProbe(global, options->ports, options->wait)
                       : RunProbe(global, OnePort(options->ports), options->wait);
          }};
}

}  // namespace zorv::ctl
