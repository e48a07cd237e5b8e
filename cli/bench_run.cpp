/*
 * Runs probe, read, and write or restore on several ports at once. Options, files and reference
 * curves are dealt with first, then the devices are chosen, and OnEveryPort gives each device a
 * thread with its own Session and PortResult. The threads share the display, which locks, the stop
 * signal, and inputs they only read. A port's failure ends that port alone: it is noted in its
 * result, and the others go on. Once all threads have joined, the display is stopped and
 * BenchSummary gives the exit code from the results.
 */
#include "cli/bench_run.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/bench_display.h"
#include "cli/bench_file.h"
#include "cli/bench_ports.h"
#include "cli/bench_summary.h"
#include "cli/exit_codes.h"
#include "cli/failure_words.h"
#include "cli/machine.h"
#include "cli/parameter_file_input.h"
#include "cli/port_choice.h"
#include "cli/progress.h"
#include "cli/record_keeping.h"
#include "cli/reference_load.h"
#include "cli/set_text.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// The first line of a message, with the system's reason where the message gives one.
std::string Headline(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // "cannot open X\nReason: access denied\nmore" becomes "cannot open X: access denied": the 9
  // skipped characters are the line break and "Reason: ", and the recursion cuts the reason to its
  // first line too.
  const std::size_t reason = text.find("\nReason: ");
  if (reason != std::string::npos) line += ": " + Headline(text.substr(reason + 9));
  return line;
}

// Ends a port's work with `code`; the result is the headline of the first message since `from`.
void Fail(PortResult* r, std::size_t from, int code) {
  r->exitCode = code;
  // `from` is the message count taken before the step that failed, so an earlier warning does not
  // become the result. Messages added after this call do not change it.
  r->result = from < r->messages.size() ? Headline(r->messages[from]) : "failed";
}

// For use only once StopSignal() is nonzero: the exit code and the signal's name both come from
// it, while `what` tells how far the port got.
void Stopped(PortResult* r, const std::string& what) {
  const int signal = StopSignal();
  r->exitCode = StopExitCode(signal);
  r->result = std::string("stopped by ") + SignalName(signal) + ": " + what;
}

// Each port keeps its own records: the keeper follows one instrument through a serial number
// written to it.
class PortRecords {
 public:
  // The options and messages are held by reference and must outlive this object; the port's
  // Messages is therefore declared before it in each thread.
  PortRecords(const GlobalOptions& options, const Messages& say, std::string port)
      : options_(options), say_(say), port_(std::move(port)), keeper_("zorvctl", ToolVersion()) {}
  void Read(const ParameterSet& set, const std::string& command,
            const std::optional<ReferenceVerdict>& verdict = std::nullopt) {
    if (options_.noRecord) return;  // --no-record: a read or a dry run leaves none
    TransactionFacts facts{port_, command, verdict, std::nullopt};
    std::string error;
    const std::string folder = RecordsDir(options_);
    if (folder.empty()) return Warn(RecordsDirProblem());
    // A record that cannot be kept is a warning on that port and leaves its exit code alone.
    if (!keeper_.RecordRead(folder, set, facts, nullptr, &error)) Warn(error);
  }
  // Unlike Read, this does not look at noRecord: a write is recorded even then, whatever its
  // outcome.
  void Write(const ParameterSet& sent, const Outcome& outcome, const std::string& command,
             const std::string& curvesFile, const CurvesBlock* curves) {
    TransactionFacts facts{port_, command, std::nullopt, std::nullopt};
    if (curves) facts.curves = CurvesRecord{curvesFile, CurvesCrc(*curves)};
    std::string error;
    const std::string folder = RecordsDir(options_);
    if (folder.empty()) return Warn(RecordsDirProblem());
    if (!keeper_.RecordWrite(folder, sent, outcome, facts, nullptr, &error)) Warn(error);
  }

 private:
  void Warn(const std::string& why) { say_.Warning("the service record was not written: " + why); }
  const GlobalOptions& options_;
  const Messages& say_;
  std::string port_;
  RecordKeeper keeper_;
};

bool IsFolder(const std::string& output) {
  // A trailing slash names a folder even before it exists, so "out/" passes where a missing "out"
  // does not.
  return !output.empty() && (output.back() == '/' || std::filesystem::is_directory(output)
#ifdef _WIN32
                             || output.back() == '\\'
#endif
                            );
}

}  // namespace

int RunBenchProbe(const GlobalOptions& options, const std::vector<std::string>& portOptions,
                  double waitSeconds) {
  const Messages say(options);
  std::vector<std::string> devices;
  int exitCode = kExitUsage;
  if (!ChooseBenchPorts(portOptions, say, &devices, &exitCode)) return exitCode;
  // Ctrl+C ends the probes of every port, and the table still says how each stood.
  InstallStopSignals();
  // results[i], devices[i] and display line i are the same port throughout, and the vector must
  // keep its size while the threads hold pointers into it.
  std::vector<PortResult> results = ResultsFor(devices);
  BenchDisplay display(devices, StderrIsTerminal(), say.quiet());
  // One deadline serves all ports. It is tested after a probe, so a wait of 0 still gives each
  // port one try.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
  OnEveryPort(devices.size(), [&](std::size_t i) {
    PortResult* r = &results[i];
    const Messages port(options, &r->messages);
    display.Step(i, "probing");
    for (;;) {
      const auto started = Clock::now();
      Session session;
      const std::size_t from = r->messages.size();
      if (!OpenPort(&session, PortChoice{devices[i], -1}, port)) {
        Fail(r, from, kExitPort);
        return display.Finished(i, r->result);
      }
      const Outcome o = session.Probe();
      session.Close();
      // The stop is looked at before the outcome, so it decides the exit code even when the probe
      // succeeded; the text still tells whether the instrument answered.
      if (StopSignal()) {
        Stopped(r, o.ok() ? "the instrument answers" : "no instrument had answered");
        return display.Finished(i, r->result);
      }
      if (o.ok()) {
        r->result = "answers";
        return display.Finished(i, r->result);
      }
      // A hang-up ends the tries at once; other failures are retried until the deadline.
      if (o.kind == FailureKind::HangUp || Clock::now() >= deadline) {
        // ReportFailure runs first, as an argument, so its message is already there when Fail
        // looks for the headline.
        Fail(r, from, ReportFailure(o, Transaction::Probe, devices[i], port));
        return display.Finished(i, r->result);
      }
      // The pause counts from the start of the try: a probe of 100 ms is followed by 150 ms of
      // waiting, one of 400 ms by none.
      std::this_thread::sleep_until(started + std::chrono::milliseconds(250));
      if (StopSignal()) {
        Stopped(r, "no instrument had answered");
        return display.Finished(i, r->result);
      }
    }
  });
  display.Stop();
  return BenchSummary(options, results, false);
}

int RunBenchRead(const GlobalOptions& options, const std::vector<std::string>& portOptions,
                 const std::string& reference, const std::string& output) {
  const Messages say(options);
  // Refused before any port is opened, since the ports would share one file name. A single named
  // port may still write to a plain file.
  if (!output.empty() && !IsFolder(output) && IsBench(portOptions, false)) {
    say.Error("-o " + output + ": several ports write one file each: name a folder (-o DIR/)");
    return kExitUsage;
  }
  CurvesBlock curves{};
  std::string referencePath;
  const ReferenceLoad loaded = LoadReference(reference, say, &curves, &referencePath);
  if (loaded == ReferenceLoad::Refused) return kExitUsage;
  InstallStopSignals();
  std::vector<std::string> devices;
  int exitCode = kExitUsage;
  if (!ChooseBenchPorts(portOptions, say, &devices, &exitCode)) return exitCode;
  std::vector<PortResult> results = ResultsFor(devices);
  BenchDisplay display(devices, StderrIsTerminal(), say.quiet());
  OnEveryPort(devices.size(), [&](std::size_t i) {
    PortResult* r = &results[i];
    const Messages port(options, &r->messages);
    PortRecords records(options, port, devices[i]);
    Session session;
    const std::size_t from = r->messages.size();
    display.Step(i, "opening");
    if (!OpenPort(&session, PortChoice{devices[i], -1}, port)) {
      Fail(r, from, kExitPort);
      return display.Finished(i, r->result);
    }
    display.Step(i, "reading");
    ParameterSet set;
    const Outcome o = session.Read(&set);
    session.Close();
    // A stop discards even a complete set: r->set stays empty, so the output below passes this
    // port over.
    if (StopSignal()) {
      Stopped(r, o.ok() ? "the set was read, but is neither shown nor kept" : "the read was not complete");
      return display.Finished(i, r->result);
    }
    if (!o.ok()) {
      Fail(r, from, ReportFailure(o, Transaction::Read, devices[i], port));
      return display.Finished(i, r->result);
    }
    r->serialNo = set.serialNo;
    display.Serial(i, set.serialNo);
    r->source.serialNo = set.serialNo;
    r->source.port = devices[i];
    r->source.time = IsoTime(std::chrono::system_clock::now());
    r->source.tool = ToolVersion();
    if (loaded == ReferenceLoad::Loaded) {
      // The checksum is worked out from the set just read together with the reference curves, then
      // compared with the one the instrument reported.
      const std::uint16_t expected = ChecksumOf(set, curves);
      r->source.reference = ReferenceVerdict{referencePath, expected, expected == set.crc};
      r->verify = expected == set.crc ? "checksum agrees" : "checksum differs";
      // A mismatch changes the exit code and result but does not return: the set is still
      // recorded, shown or written to a file.
      if (expected != set.crc) {
        r->exitCode = kExitChecksum;
        r->result = "Data read from device but wrong CRC or table of callibration is out of date";
      }
    }
    // Without a loaded reference the verdict is empty, and the record says nothing of a check.
    records.Read(set, "read", r->source.reference);
    r->set = set;
    display.Finished(i, r->result);
  });
  display.Stop();
  if (!output.empty()) {
    std::string error;
    if (!WriteSetFiles(output, &results, &error)) {
      say.Error(error);
      return kExitUsage;
    }
  } else if (!options.json) {
    for (const PortResult& r : results)
      if (r.set)
        std::cout << "== " << r.port << " (serial no. " << r.set->serialNo << ")\n" << SetAsText(*r.set);
  }
  return BenchSummary(options, results, false);
}

int RunBenchWrite(const GlobalOptions& options, const std::vector<std::string>& portOptions,
                  const std::vector<std::string>& files, const WriteOptions& w) {
  const Messages say(options);
  InstallStopSignals();
  const bool several = IsBench(portOptions, false);
  // --force skips the matching of records to instruments further down, so it is limited to one
  // record and one port that is named; "all" counts as several here.
  if (w.restore && w.force && (several || files.size() > 1)) {
    say.Error("--force restores one record to one port");
    return kExitUsage;
  }
  if (!w.restore && files.size() != 1) {
    say.Error("write takes one parameter file for all its ports");
    return kExitUsage;
  }
  // Every file is read and checked before a port is opened.
  struct Input {
    std::string path;
    std::string text;
    ParameterSet set;  // restore: the record's set, for matching it to its instrument
  };
  std::vector<Input> inputs;
  for (const std::string& file : files) {
    Input in{file, "", {}};
    FileProblem problem;
    std::string why;
    if (!ReadParameterFileText(file, &in.text, &why)) {
      say.Error(why + "\nnothing was written to the instrument");
      return kExitUsage;
    }
    // A restore needs a complete set, kept in in.set for the matching. A write's file may leave
    // fields out, so it is only checked here and filled in later from each instrument; its in.set
    // stays unused.
    const bool sound = w.restore ? ParameterSetFromText(in.text, &in.set, &problem)
                                 : CheckBenchFile(in.text, several, &problem);
    if (!sound) {
      say.Error(file + ": " + problem.field + ": " + problem.message +
                "\nnothing was written to the instrument");
      return kExitUsage;
    }
    inputs.push_back(in);
  }
  const bool withCurves = !w.withCurves.empty();
  CurvesBlock curves{};
  std::string referencePath;
  if (!LoadWriteReference(w.withCurves, w.reference, say, &curves, &referencePath)) return kExitUsage;
  std::vector<std::string> devices;
  int exitCode = kExitUsage;
  if (!ChooseBenchPorts(portOptions, say, &devices, &exitCode)) return exitCode;

  const std::string command = w.restore ? "restore" : "write";
  std::vector<PortResult> results = ResultsFor(devices);
  BenchDisplay display(devices, StderrIsTerminal(), say.quiet());
  OnEveryPort(devices.size(), [&](std::size_t i) {
    PortResult* r = &results[i];
    const std::string& device = devices[i];
    const Messages port(options, &r->messages);
    PortRecords records(options, port, device);
    const auto finish = [&] { display.Finished(i, r->result); };
    Session session;
    std::size_t from = r->messages.size();
    display.Step(i, "opening");
    // The comma makes Fail run before finish, which shows the result Fail has just set. The later
    // returns of this form rely on the same order.
    if (!OpenPort(&session, PortChoice{device, -1}, port)) return Fail(r, from, kExitPort), finish();
    display.Step(i, "reading");
    ParameterSet current;
    // Nothing is written without this read: it gives the serial number for matching, the values
    // for fields the file leaves out, and the state the changes are listed against.
    Outcome o = session.Read(&current);
    if (!o.ok()) {
      Fail(r, from, ReportFailure(o, Transaction::Read, device, port));
      port.Error("nothing was written to the instrument");
      return finish();
    }
    r->serialNo = current.serialNo;
    display.Serial(i, current.serialNo);
    records.Read(current, command + " (before)");

    // The only input for a write or a forced restore; a plain restore drops it and searches all
    // the records.
    const Input* input = &inputs.front();
    if (w.restore && !w.force) {
      input = nullptr;
      for (const Input& in : inputs)  // the first in the order given
        if (!input && SameInstrument(in.text, current.serialNo, in.set.serialNo, RecordsDir(options)))
          input = &in;
      if (!input) {
        // With no matching record the port ends here untouched, while ports that found theirs
        // carry on.
        r->exitCode = kExitOtherInstrument;
        r->result = "no record of serial no. " + std::to_string(current.serialNo) + " among the " +
                    (inputs.size() == 1 ? "record given" : std::to_string(inputs.size()) + " records given");
        port.Error(r->result + "\nnothing was written to the instrument");
        return finish();
      }
      r->file = input->path;
    }
    ParameterSet wanted;
    FileProblem problem;
    // The earlier check of a write's file filled its gaps from a placeholder; here they come from
    // this instrument, so the combined set is checked again.
    if (!BenchSetFromText(input->text, current, &wanted, &problem)) {  // checked above; kept safe
      // Moved forward so that the headline is this error, not a warning from the record of the
      // first read.
      from = r->messages.size();
      port.Error(input->path + ": " + problem.field + ": " + problem.message);
      return Fail(r, from, kExitUsage), finish();
    }
    wanted = AsWritten(wanted);
    // The checksum comes after AsWritten, so that it covers the values as they will be sent, and
    // it replaces whatever the file carried.
    wanted.crc = ChecksumOf(wanted, curves);
    r->changes = ChangeLines(current, wanted);
    // An empty list only changes what the table says; the write still goes ahead.
    if (r->changes.empty()) r->changes.push_back("none");
    if (withCurves) r->changes.push_back("curves: from " + referencePath);
    // Placed after the comparison, so a dry run lists the changes it would make, and before the
    // first write command.
    if (w.dryRun) {
      r->result = "dry run: nothing was written";
      return finish();
    }
    // The last point at which a stop leaves the instrument as it was.
    if (StopSignal()) return Stopped(r, "nothing was written"), finish();

    // The same flag sets the byte total and decides whether the curves are sent, so the count
    // shown and the bytes moved belong together.
    display.Step(i, "writing", WriteBytesTotal(withCurves));
    BenchProgress progress(&display, i);
    o = session.Write(wanted, withCurves ? &curves : nullptr, &progress, [] { return StopSignal() != 0; });
    // Recorded before the outcome is examined, so a stopped or failed write leaves its trace as
    // well.
    records.Write(wanted, o, command, referencePath, withCurves ? &curves : nullptr);
    if (o.kind == FailureKind::Stopped) {
      r->verify = "not verified";
      return Stopped(r, StopReport(o, withCurves)), finish();
    }
    if (!o.ok()) {
      from = r->messages.size();
      Fail(r, from, ReportFailure(o, Transaction::Write, device, port));
      // Added after Fail, so the table keeps the cause as its result and this detail stays among
      // the messages.
      port.Error("sent completely before it: " + CommandsSent(o, withCurves));
      r->verify = "not verified";
      return finish();
    }
    // The write itself is complete here; a stop only skips the read-back, and the port ends with
    // the signal's exit code.
    if (StopSignal()) {
      r->verify = "not verified";
      return Stopped(r, "after the write was complete"), finish();
    }
    if (w.noVerify) {
      r->verify = "not verified (--no-verify)";
      return finish();
    }
    display.Step(i, "verifying");
    ParameterSet back;
    o = session.Read(&back);
    if (!o.ok()) {
      from = r->messages.size();
      // The returned code is dropped on purpose: the write had gone through, so the port ends with
      // kExitStoppedAnswering, and this message, the first since `from`, becomes the headline.
      ReportFailure(o, Transaction::Read, device, port);
      port.Error("the read-back after the write failed, so the write is not verified");
      Fail(r, from, kExitStoppedAnswering);
      r->verify = "read-back failed";
      return finish();
    }
    records.Read(back, command + " (verify)");
    // Compared with `wanted`, not with the file, so fields filled in from the instrument are
    // verified too.
    const std::vector<std::string> differences = ChangeLines(wanted, back);
    if (!differences.empty()) {
      std::string list;
      for (const std::string& d : differences) list += "\n  written -> read back: " + d;
      port.Error("verify: the instrument holds other values than were written:" + list);
      r->exitCode = kExitVerify;
      r->result = "the read-back differs from what was written";
      r->verify = "differs";
      return finish();
    }
    r->verify = "agrees";
    finish();
  });
  display.Stop();
  // Comes after the display has stopped, so the message lands below the port lines and is not
  // overwritten by a redraw.
  if (StopSignal())
    say.Error(std::string("stopped by ") + SignalName(StopSignal()) +
              ": the table says what each port received");
  return BenchSummary(options, results, true);
}

}  // namespace zorv::ctl
