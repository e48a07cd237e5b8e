// write: a parameter file to the instrument, after the checks, with the changes shown, and read
// back to verify; on several ports at once (bench_run.cpp).
#include "cli/command_write.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/bench_run.h"
#include "cli/exit_codes.h"
#include "cli/failure_words.h"
#include "cli/help_texts.h"
#include "cli/machine.h"
#include "cli/messages.h"
#include "cli/parameter_file_input.h"
#include "cli/port_choice.h"
#include "cli/port_option.h"
#include "cli/progress.h"
#include "cli/record_keeping.h"
#include "cli/reference_load.h"
#include "cli/set_text.h"
#include "cli/subcommands.h"
#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

// Turns a parameter file into a write that is checked beforehand and verified afterwards. RunWrite
// parses the file, works out the checksum, reads the instrument, shows the changes, writes, and
// reads back to compare. One session carries all three transfers, and the sets and the write's
// outcome go to the record functions as they come. AddWriteOptions and AlwaysRecorded prepare the
// options, and AddWriteCommand chooses between RunWrite and the bench run.
void AddWriteOptions(CLI::App* command, WriteOptions& o, std::vector<std::string>& ports, bool& json) {
  AddPortOption(command, ports);
  command->add_flag("--json", json, "The summary of the ports as JSON");
  // Kept because --reference excludes it: both options name the file the curves come from, and
  // only one can be used.
  CLI::Option* curves =
      command->add_option("--with-curves", o.withCurves, "Also write the curves of reference file REF")
          ->type_name("REF");
  command
      ->add_option("--reference", o.reference,
                   "Reference file whose curves the checksum covers (default: the window's zorv5000.bin)")
      ->type_name("REF")
      ->excludes(curves);
  command->add_flag("--dry-run", o.dryRun,
                    "Validate, read the instrument and show the changes; write nothing");
  command->add_flag("--no-verify", o.noVerify, "Do not read back and compare after the write");
}

GlobalOptions AlwaysRecorded(const GlobalOptions& options, bool dryRun) {
  // A copy is changed, so the caller's options keep what was given on the command line.
  GlobalOptions recorded = options;
  if (recorded.noRecord && !dryRun) {
    Messages(recorded).Note("--no-record: a write is always recorded");
    recorded.noRecord = false;
  }
  return recorded;
}

// Whatever can fail without the instrument comes first: file, contents and reference. Each return
// before session.Write leaves the instrument's set as it was.
int RunWrite(const GlobalOptions& options, const WriteOptions& w) {
  const Messages say(options);
  std::string text, why;
  // Before the stop handlers: standard input may keep us waiting, and a signal then simply ends us.
  if (!ReadParameterFileText(w.file, &text, &why)) {
    say.Error(why + "\nnothing was written to the instrument");
    return kExitUsage;
  }
  InstallStopSignals();
  ParameterSet wanted;
  std::vector<FileProblem> problems;
  nlohmann::json document;
  if (!ParameterSetFromText(text, &wanted, &problems, &document)) {
    ReportProblems(w.file, problems, say);
    say.Error("nothing was written to the instrument");
    return kExitUsage;
  }
  // Has to come before the checksum and the comparison, since both must see the same form of the
  // set that session.Write gets.
  wanted = AsWritten(wanted);
  // The stored checksum covers the curves, so a write needs them even when it does not send them.
  const bool withCurves = !w.withCurves.empty();
  CurvesBlock curves{};
  std::string referencePath;
  if (!LoadWriteReference(w.withCurves, w.reference, say, &curves, &referencePath)) return kExitUsage;
  // A checksum that came with the file is overwritten; it follows from the set and the curves
  // loaded here.
  wanted.crc = ChecksumOf(wanted, curves);

  PortChoice port;
  int exitCode = kExitUsage;
  if (!ChoosePort(w.port, say, &port, &exitCode)) return exitCode;
  Session session;
  if (!OpenPort(&session, port, say)) return kExitPort;
  const std::string command = w.restore ? "restore" : "write";
  ParameterSet current;
  // This read serves three ends: a record of the old state, the serial number for the restore
  // check, and the base for the list of changes.
  Outcome o = session.Read(&current);
  if (!o.ok()) {
    // The code is kept so that the second message can follow the first without losing the exit
    // code of the actual failure.
    const int code = ReportFailure(o, Transaction::Read, port.device, say);
    say.Error("nothing was written to the instrument");
    return code;
  }
  KeepRead(options, current, port.device, command + " (before)", std::nullopt);
  if (w.restore && !w.force &&
      !SameInstrument(text, current.serialNo, wanted.serialNo, RecordsDir(options))) {
    say.Error("the instrument on " + port.device + " has serial no. " + std::to_string(current.serialNo) +
              ", the record " + w.file + " is of serial no. " + std::to_string(wanted.serialNo) +
              "; --force restores it all the same\nnothing was written to the instrument");
    return kExitOtherInstrument;
  }
  // An empty list does not end the command: "none" is printed and the set is written all the same.
  const std::vector<std::string> changes = ChangeLines(current, wanted);
  std::cout << "Changes on " << port.device << " (serial no. " << current.serialNo << "):\n";
  for (const std::string& line : changes) std::cout << "  " << line << "\n";
  if (changes.empty()) std::cout << "  none\n";
  if (withCurves) std::cout << "  curves: from " << referencePath << "\n";
  // Flushed so that the changes are visible before the write starts and ahead of later messages on
  // the error stream.
  std::cout << std::flush;
  // Placed after the read and the serial check, so a dry run of a restore also reports an
  // instrument that does not match.
  if (w.dryRun) {
    say.Note("--dry-run: nothing was written");
    return kExitDone;
  }
  // The last check at which a signal leaves the instrument unchanged; after it the callback given
  // to Write watches for one.
  if (StopSignal()) return StoppedBySignal(say, "nothing was written to the instrument");

  {
    std::unique_ptr<ProgressBar> bar;
    // Only the curves get a bar, and only on a terminal; otherwise the pointer passed on is null.
    // The enclosing block destroys the bar before any message is printed.
    if (withCurves && !say.quiet() && StderrIsTerminal()) bar = std::make_unique<ProgressBar>(true);
    o = session.Write(wanted, withCurves ? &curves : nullptr, bar.get(), [] { return StopSignal() != 0; });
  }
  // Called before the outcome is looked at, so a stopped or failed write reaches the records too.
  KeepWrite(options, wanted, o, port.device, command, referencePath, withCurves ? &curves : nullptr);
  if (o.kind == FailureKind::Stopped) return StoppedBySignal(say, StopReport(o, withCurves));
  if (!o.ok()) {
    const int code = ReportFailure(o, Transaction::Write, port.device, say);
    say.Error("sent completely before it: " + CommandsSent(o, withCurves));
    return code;
  }
  say.Note(withCurves ? "data (including the calibration curves) written to the instrument"
                      : "data written to the instrument");
  if (StopSignal()) return StoppedBySignal(say, "after the write was complete; it was not verified");
  if (w.noVerify) return kExitDone;

  ParameterSet back;
  o = session.Read(&back);
  if (!o.ok()) {
    // The returned code is dropped on purpose: the write itself went through, so the exit code
    // says that the instrument stopped answering afterwards.
    ReportFailure(o, Transaction::Read, port.device, say);
    say.Error("the read-back after the write failed, so the write is not verified");
    return kExitStoppedAnswering;
  }
  KeepRead(options, back, port.device, command + " (verify)", std::nullopt);
  const std::vector<FieldDifference> differences = Compare(wanted, back);
  if (!differences.empty()) {
    std::string list;
    for (const FieldDifference& d : differences) {
      // The range table counts as one field, so it is broken down by index. If entry 3 was written
      // as 100 and reads back as 90, the line is "ranges[3]: written 100, read back 90".
      if (d.field == Field::RangeTable) {
        for (std::size_t n = 0; n < kRangeEntries; ++n)
          if (wanted.ranges[n] != back.ranges[n])
            list += "\n  ranges[" + std::to_string(n) + "]: written " + std::to_string(wanted.ranges[n]) +
                    ", read back " + std::to_string(back.ranges[n]);
        continue;
      }
      list += "\n  " + std::string(FieldKey(d.field)) + ": written " + FieldValueText(wanted, d.field) +
              ", read back " + FieldValueText(back, d.field);
    }
    say.Error("verify: the instrument holds other values than were written:" + list);
    return kExitVerify;
  }
  say.Note("verified: the instrument holds what was written");
  if (StopSignal()) return StoppedBySignal(say, "after the write and its verification were complete");
  return kExitDone;
}

namespace {

// The ports are kept apart because WriteOptions has room for one only; the callback fills it in
// for a single-port run.
struct WriteCommandOptions {
  WriteOptions write;
  std::vector<std::string> ports;
};

}  // namespace

Subcommand AddWriteCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<WriteCommandOptions>();
  CLI::App* write = app.add_subcommand("write", "Write a parameter set from FILE (as read -o writes it)");
  write->add_option("FILE", options->write.file, "The parameter file (- for standard input)")
      ->required()
      ->type_name("");
  AddWriteOptions(write, options->write, options->ports, global.json);
  write->footer(FileCommandFooter());
  return {write, [&global, options] {
            const GlobalOptions recorded = AlwaysRecorded(global, options->write.dryRun);
            if (IsBench(options->ports, recorded.json))
              return RunBenchWrite(recorded, options->ports, {options->write.file}, options->write);
            // The port is set in a copy, which leaves the parsed options untouched.
            WriteOptions w = options->write;
            w.port = OnePort(options->ports);
            return RunWrite(recorded, w);
          }};
}

}  // namespace zorv::ctl
