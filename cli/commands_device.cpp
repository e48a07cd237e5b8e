// probe, read, write and disconnect: each opens the port once, runs its transactions, closes it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/json_text.h"
#include "cli/parameter_file.h"
#include "cli/progress.h"
#include "cli/set_text.h"
#include "cli/system.h"
#include "cli/zorvctl.h"
#include "files/file_replace.h"
#include "records/record_history.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// Carries out the single-port commands and turns what happened into messages and exit codes. Each
// Run function chooses a port, opens a session, runs its transactions and asks StopSignal between
// the steps. Probe, read and disconnect close the session before they judge the outcome, while
// RunWrite keeps it for the read before, the write and the read-back. SameInstrument decides
// whether a restore may go ahead, and StopReport words how far a stopped write came.
std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

}  // namespace

// Which commands went out whole, which in part (whole chunks only, each acknowledged), which not.
std::string StopReport(const Outcome& o, bool withCurves) {
  // If A went out whole, B stopped at 3 of 12 bytes and C was not begun, sent is "A", partly names
  // B with "3 of 12 bytes", and rest is "B (the rest) C".
  std::string sent, partly, rest;
  // The blank goes in front of each item but the first, so the lists need no trimming.
  auto add = [](std::string* list, const std::string& item) { *list += (list->empty() ? "" : " ") + item; };
  for (const CommandRecord& c : CommandsOfWrite(o, withCurves)) {
    const std::string letter(1, static_cast<char>(c.letter));
    switch (c.sent) {
      case CommandSent::Whole:
        add(&sent, letter);
        break;
      case CommandSent::Partly:
        // Assigned and not appended, so it holds one command. The count is in chunks for the
        // curves command and in bytes for the others.
        partly = "; partly sent: " + letter + " (" + std::to_string(c.acknowledged) + " of " +
                 std::to_string(c.chunks) + (c.letter == kWriteCurves ? " chunks" : " bytes") +
                 ", each acknowledged)";
        // A command sent in part is named under "not sent" as well, so that list shows all that is
        // still to go.
        add(&rest, letter + " (the rest)");
        break;
      case CommandSent::None:
        add(&rest, letter);
        break;
    }
  }
  // partly brings its own leading separator and is empty when no command was cut, so it can be
  // joined without a test.
  return "the write ended between two chunks; sent completely: " + (sent.empty() ? "none" : sent) + partly +
         "; not sent: " + (rest.empty() ? "none" : rest) + ". Write again to finish.";
}

// A restore goes to the instrument the record is of: the serial number in the set, the one the
// history is kept under, or any number the unit had before or after (a write that changed the
// number links them in the records).
bool SameInstrument(const std::string& recordText, std::uint16_t onPort, std::uint16_t inSet,
                    const std::string& recordsFolder) {
  // The common case is settled here, without parsing the record or searching the records folder.
  if (onPort == inSet) return true;
  // Stands unless the record names a usable number. Text that is not JSON, a plain parameter file
  // without "record", or a negative or non-numeric "instrument" all leave it at the set's own
  // number.
  std::uint16_t unit = inSet;
  nlohmann::json doc;
  if (ParseJsonText(recordText, &doc, nullptr) && doc.is_object())
    if (const auto record = doc.find("record"); record != doc.end() && record->is_object())
      if (const auto identity = record->find("instrument");
          identity != record->end() && identity->is_number_unsigned() && identity->get<unsigned>() <= 65535)
        unit = static_cast<std::uint16_t>(identity->get<unsigned>());
  if (unit == onPort) return true;
  // Example: the set says 120, the record is kept under 100, and the port shows 130. Neither
  // direct comparison matches, but the restore is allowed if the serials linked to 100 include
  // 130.
  const std::vector<std::uint16_t> serials = UnitSerials(recordsFolder, unit);
  return std::find(serials.begin(), serials.end(), onPort) != serials.end();
}

namespace {

// Call it only once StopSignal has given a signal: the name in the message and the exit code both
// come from that number.
int StoppedBySignal(const Messages& say, const std::string& what) {
  const int signal = StopSignal();
  say.Error(std::string("stopped by ") + SignalName(signal) + ": " + what);
  return StopExitCode(signal);
}

}  // namespace

// Returns 0-style success only for an answer without a signal; a failed choice, a failed open, a
// failed probe and a signal each bring their own code.
int RunProbe(const GlobalOptions& options, const std::string& portOption, double waitSeconds) {
  const Messages say(options);
  PortChoice port;
  int exitCode = kExitUsage;
  InstallStopSignals();
  if (!ChoosePort(portOption, say, &port, &exitCode)) return exitCode;
  // As the window's search: a probe every 250 ms, the port opened afresh for each.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
  for (;;) {
    // Start of this round, taken ahead of the open so that its duration counts towards the 250 ms
    // and does not lengthen the beat.
    const auto started = Clock::now();
    Session session;
    // Not retried: the waiting time covers an instrument that is silent, not a port that cannot be
    // opened.
    if (!OpenPort(&session, port, say)) return kExitPort;
    const Outcome o = session.Probe();
    session.Close();
    // Looked at before the outcome, so an interrupted probe is reported as stopped and not as a
    // failure of the instrument.
    if (StopSignal())
      return StoppedBySignal(say, o.ok() ? "the instrument answers on " + port.device
                                         : "no instrument had answered on " + port.device);
    if (o.ok()) {
      say.Note("the instrument answers on " + port.device);
      return kExitDone;
    }
    // A hang-up ends the wait early, since further rounds are meant for an instrument that does
    // not answer yet. With a wait of 0 the time is over after the first probe.
    if (o.kind == FailureKind::HangUp || Clock::now() >= deadline)
      return ReportFailure(o, Transaction::Probe, port.device, say);
    if (StopSignal()) return StoppedBySignal(say, "no instrument had answered on " + port.device);
    std::this_thread::sleep_until(started + std::chrono::milliseconds(250));
    // Catches a signal that came during the sleep, before the next round opens the port.
    if (StopSignal()) return StoppedBySignal(say, "no instrument had answered on " + port.device);
  }
}

// Sends one request and waits for its acknowledgement; there is no retry, and a missing
// acknowledgement is reported through ReportFailure.
int RunDisconnect(const GlobalOptions& options, const std::string& portOption) {
  const Messages say(options);
  PortChoice port;
  int exitCode = kExitUsage;
  InstallStopSignals();
  if (!ChoosePort(portOption, say, &port, &exitCode)) return exitCode;
  // Last point at which "nothing was sent" is true; after the request the message depends on
  // whether the acknowledgement came.
  if (StopSignal()) return StoppedBySignal(say, "nothing was sent");
  Session session;
  if (!OpenPort(&session, port, say)) return kExitPort;
  const Outcome o = session.Disconnect(true);
  session.Close();
  if (StopSignal())
    return StoppedBySignal(say, o.ok() ? "the disconnect request was sent and acknowledged"
                                       : "no acknowledgement of the disconnect request had come");
  if (!o.ok()) return ReportFailure(o, Transaction::Disconnect, port.device, say);
  say.Note("disconnect request sent; the instrument acknowledged it");
  return kExitDone;
}

// The reference comes first, then the port, then the output, so a bad file name costs no transfer.
// A checksum that disagrees still delivers the set and shows only in the message and the exit
// code.
int RunRead(const GlobalOptions& options, const std::string& portOption, const std::string& reference,
            const std::string& output) {
  const Messages say(options);
  CurvesBlock curves{};
  std::string referencePath;
  const ReferenceLoad loaded = LoadReference(reference, say, &curves, &referencePath);
  // Only a refused file ends the read. With no reference loaded, the set is read and shown without
  // a verdict.
  if (loaded == ReferenceLoad::Refused) return kExitUsage;
  PortChoice port;
  int exitCode = kExitUsage;
  InstallStopSignals();
  if (!ChoosePort(portOption, say, &port, &exitCode)) return exitCode;
  if (StopSignal()) return StoppedBySignal(say, "nothing was read");
  Session session;
  if (!OpenPort(&session, port, say)) return kExitPort;
  ParameterSet set;
  const Outcome o = session.Read(&set);
  // Closed as soon as the transfer is over, so the port is not held while records and files are
  // written.
  session.Close();
  if (StopSignal())
    return StoppedBySignal(
        say, o.ok() ? "the set was read, but is neither shown nor kept" : "the read was not complete");
  if (!o.ok()) return ReportFailure(o, Transaction::Read, port.device, say);

  ParameterFileSource source;
  source.serialNo = set.serialNo;
  source.port = port.device;
  source.time = IsoTime(std::chrono::system_clock::now());
  source.tool = ToolVersion();
  // True also stands for "not compared", which keeps a read without a reference from ending in the
  // checksum exit code.
  bool agrees = true;
  if (loaded == ReferenceLoad::Loaded) {
    const std::uint16_t expected = ChecksumOf(set, curves);
    agrees = expected == set.crc;
    source.reference = ReferenceVerdict{referencePath, expected, agrees};
  }
  // Ahead of the output on purpose: if the file cannot be replaced, the set has already been
  // handed on for the records.
  KeepRead(options, set, port.device, "read", source.reference);
  // The file name wins over --json, so a script that gives both finds nothing of the set on
  // standard output.
  if (!output.empty()) {
    std::string error;
    // Whatever is at the name (a link planted there too) is replaced, never written through.
    if (!ReplaceWholeFile(output, ParameterFileText(set, source), ReplaceOptions{}, &error)) {
      say.Error(error);
      return kExitUsage;
    }
    say.Note("parameter set of serial no. " + std::to_string(set.serialNo) + " written to " + output);
  } else if (options.json) {
    std::cout << ParameterFileText(set, source) << std::flush;
  } else {
    std::cout << SetAsText(set);
    if (source.reference)
      std::cout << "Reference:           " << referencePath << (agrees ? " (checksum agrees)" : " (checksum ")
                << (agrees ? "" : Hex4(source.reference->checksum) + " expected)") << "\n";
    std::cout << std::flush;
  }
  // Reached with false only when a reference was loaded, which is why source.reference can be used
  // here without a test.
  if (!agrees) {
    say.Error(
        "data read, but the stored checksum disagrees with the reference file, or the calibration table is "
        "out of date\n"
        "stored checksum " +
        Hex4(set.crc) + ", " + referencePath + " gives " + Hex4(source.reference->checksum));
    return kExitChecksum;
  }
  return kExitDone;
}

// Nothing is sent until the file has been parsed and its checksum worked out, and nothing is
// changed until the old set has been read and the differences shown. A failure before the write
// says that nothing was written.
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
  // Collects the problems in a list, so that they are reported together and not one for each run.
  if (!ParameterSetFromText(text, &wanted, &problems, &document)) {
    ReportProblems(w.file, problems, say);
    say.Error("nothing was written to the instrument");
    return kExitUsage;
  }
  // The stored checksum covers the curves, so a write needs them even when it does not send them.
  const bool withCurves = !w.withCurves.empty();
  CurvesBlock curves{};
  std::string referencePath;
  const ReferenceLoad loaded =
      LoadReference(withCurves ? w.withCurves : w.reference, say, &curves, &referencePath);
  // Stricter than RunRead: without curves there is no checksum to write, so a reference that was
  // not found ends the command too, with a hint on how to name one.
  if (loaded != ReferenceLoad::Loaded) {
    if (loaded == ReferenceLoad::Missing)
      say.Error(
          "the checksum the instrument keeps covers its curves: name a reference file with --reference "
          "or --with-curves\nnothing was written to the instrument");
    return kExitUsage;
  }
  // Replaces whatever checksum the file brought. It must follow the loading of the curves, which
  // it covers even when they are not sent.
  wanted.crc = ChecksumOf(wanted, curves);

  PortChoice port;
  int exitCode = kExitUsage;
  if (!ChoosePort(w.port, say, &port, &exitCode)) return exitCode;
  Session session;
  if (!OpenPort(&session, port, say)) return kExitPort;
  const std::string command = w.restore ? "restore" : "write";
  ParameterSet current;
  // Gives the state to record before the change, the serial number to compare, and the values the
  // list of changes starts from.
  Outcome o = session.Read(&current);
  if (!o.ok()) {
    const int code = ReportFailure(o, Transaction::Read, port.device, say);
    say.Error("nothing was written to the instrument");
    return code;
  }
  KeepRead(options, current, port.device, command + " (before)", std::nullopt);
  // Only a restore ties the set to an instrument; a plain write may change the serial number. The
  // text of the record is passed along because it can name a number other than the set's.
  if (w.restore && !w.force &&
      !SameInstrument(text, current.serialNo, wanted.serialNo, RecordsDir(options))) {
    say.Error("the instrument on " + port.device + " has serial no. " + std::to_string(current.serialNo) +
              ", the record " + w.file + " is of serial no. " + std::to_string(wanted.serialNo) +
              "; --force restores it all the same\nnothing was written to the instrument");
    return kExitOtherInstrument;
  }
  const std::vector<std::string> changes = ChangeLines(current, wanted);
  std::cout << "Changes on " << port.device << " (serial no. " << current.serialNo << "):\n";
  for (const std::string& line : changes) std::cout << "  " << line << "\n";
  if (changes.empty()) std::cout << "  none\n";
  if (withCurves) std::cout << "  curves: from " << referencePath << "\n";
  std::cout << std::flush;
  // Ends here and not earlier, so a dry run has made the same checks and shown the same list as a
  // real write.
  if (w.dryRun) {
    say.Note("--dry-run: nothing was written");
    return kExitDone;
  }
  if (StopSignal()) return StoppedBySignal(say, "nothing was written to the instrument");

  {
    // The block bounds the bar's life: it is gone before the first message after the write.
    // Without curves, in quiet mode or off a terminal, Write gets a null pointer.
    std::unique_ptr<ProgressBar> bar;
    if (withCurves && !say.quiet() && StderrIsTerminal()) bar = std::make_unique<ProgressBar>(true);
    o = session.Write(wanted, withCurves ? &curves : nullptr, bar.get(), [] { return StopSignal() != 0; });
  }
  // Takes the outcome along and comes before the error checks, so writes that were broken off are
  // passed on for the records as well.
  KeepWrite(options, wanted, o, port.device, command, referencePath, withCurves ? &curves : nullptr);
  // Tested before the general failure, because a stop is to end with the signal's exit code and
  // the report of what was sent.
  if (o.kind == FailureKind::Stopped) return StoppedBySignal(say, StopReport(o, withCurves));
  if (!o.ok()) {
    const int code = ReportFailure(o, Transaction::Write, port.device, say);
    say.Error("sent completely before it: " + CommandsSent(o, withCurves));
    return code;
  }
  say.Note(withCurves ? "data (including the calibration curves) written to the instrument"
                      : "data written to the instrument");
  // A signal too late to stop the write still cuts off the read-back, and the message says that
  // the values were not verified.
  if (StopSignal()) return StoppedBySignal(say, "after the write was complete; it was not verified");
  if (w.noVerify) return kExitDone;

  ParameterSet back;
  o = session.Read(&back);
  if (!o.ok()) {
    ReportFailure(o, Transaction::Read, port.device, say);
    say.Error("the read-back after the write failed, so the write is not verified");
    // Fixed, whatever kind of failure the read had: the data went out, but the instrument could
    // not be read afterwards.
    return kExitStoppedAnswering;
  }
  KeepRead(options, back, port.device, command + " (verify)", std::nullopt);
  const std::vector<FieldDifference> differences = Compare(wanted, back);
  if (!differences.empty()) {
    std::string list;
    for (const FieldDifference& d : differences) {
      // The comparison reports the table as a whole, so the entries that differ are looked up here
      // and listed by index, counted from 0.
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
  // Even a verified write ends with the signal's exit code, so a calling script learns that it was
  // interrupted.
  if (StopSignal()) return StoppedBySignal(say, "after the write and its verification were complete");
  return kExitDone;
}

}  // namespace zorv::ctl
