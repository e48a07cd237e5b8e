// read: the whole parameter set, shown, as JSON, or into a parameter file, with the stored
// checksum held against the reference file; on several ports at once (bench_run.cpp).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/bench_run.h"
#include "cli/exit_codes.h"
#include "cli/failure_words.h"
#include "cli/help_texts.h"
#include "cli/machine.h"
#include "cli/port_choice.h"
#include "cli/port_option.h"
#include "cli/record_keeping.h"
#include "cli/reference_load.h"
#include "cli/set_text.h"
#include "cli/subcommands.h"
#include "files/file_replace.h"
#include "parameter_file/parameter_file.h"
#include "records/service_record.h"

namespace zorv::ctl {

namespace {

// Reads the parameter set from one instrument, compares its checksum with the one a reference file
// gives, and delivers the set as text, as JSON or into a file. RunRead loads the reference before
// it touches the port and closes the port before it judges the result. The set then goes to
// KeepRead and to the output, and a checksum that disagrees is reported last. AddReadCommand sends
// several ports to the bench run instead.
struct ReadOptions {
  std::vector<std::string> ports;
  std::string reference;  // empty: the window's zorv5000.bin
  std::string output;     // a parameter file, or DIR/ for several ports; empty: stdout
};

// Pads to four digits, so 0x2A is shown as 0x002A. The longest text is six characters and the
// terminating zero, which fits in the eight bytes.
std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

int RunRead(const GlobalOptions& options, const std::string& portOption, const std::string& reference,
            const std::string& output) {
  const Messages say(options);
  CurvesBlock curves{};
  std::string referencePath;
  // Done first, so that a refused reference file ends the command before anything is sent. When no
  // reference was loaded but none was refused, the read goes on without a verdict.
  const ReferenceLoad loaded = LoadReference(reference, say, &curves, &referencePath);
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
  // The port is given back before the records and the output are dealt with; o and set hold all
  // that is needed from here on.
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
  // Stays true when no reference was loaded, so a read without a verdict ends with the normal exit
  // code.
  bool agrees = true;
  if (loaded == ReferenceLoad::Loaded) {
    // The checksum is worked out from the set just read and the reference's curves. If that gives
    // 0x1A2B and the instrument stores 0x1A2C, agrees is false.
    const std::uint16_t expected = ChecksumOf(set, curves);
    agrees = expected == set.crc;
    source.reference = ReferenceVerdict{referencePath, expected, agrees};
  }
  // Comes before the output, so the set has been passed on for the records even if the file below
  // cannot be written.
  KeepRead(options, set, port.device, "read", source.reference);
  // -o is looked at before --json: with both given, the set goes to the file and none of it to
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
  // The set has been delivered by now; the disagreement only adds a message and another exit code.
  // source.reference is certain to hold a value, since agrees turns false only where it is set.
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

}  // namespace

Subcommand AddReadCommand(CLI::App& app, GlobalOptions& global) {
  auto options = std::make_shared<ReadOptions>();
  CLI::App* read = app.add_subcommand("read", "Read the whole parameter set");
  AddPortOption(read, options->ports);
  read->add_option("--reference", options->reference,
                   "Reference file for the checksum (default: the window's zorv5000.bin)")
      ->type_name("FILE");
  read->add_option("-o,--output", options->output,
                   "Write the set to FILE as JSON (several ports: into folder DIR/)")
      ->type_name("FILE");
  read->add_flag("--json", global.json, "Print the set as JSON");
  read->footer(PortCommandFooter());
  return {read, [&global, options] {
            const ReadOptions& o = *options;
            // IsBench gets false and not global.json, because for a single port --json means the
            // set itself, which RunRead prints.
            return IsBench(o.ports, false) ? RunBenchRead(global, o.ports, o.reference, o.output)
                                           : RunRead(global, OnePort(o.ports), o.reference, o.output);
          }};
}

}  // namespace zorv::ctl
