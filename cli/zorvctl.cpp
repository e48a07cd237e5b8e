// zorvctl: the ZORV 9000 from the command line, on the same session and parameter set as the
// window.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

#include "cli/bench_run.h"
#include "cli/zorvctl.h"

namespace {

#ifdef _WIN32
#define ZORV_PARAMETER_FILE_DOC "docs/parameter-file.md"
#else
#define ZORV_PARAMETER_FILE_DOC "/usr/share/doc/zorv9000/parameter-file.md.gz"
#endif

const char kPortsText[] =
    R"(Ports: --port takes COM1 to COM4 (the window's entries, mapped by the settings file), a
device path, an adapter by its USB identity (usb:VID:PID, usb-serial:SERIAL), or "auto" (the
one detected port whose instrument answers). Without it, the port the window last used.
)";

const char kFooter[] =
    R"(

Several instruments at once (probe, read, write, restore): --port repeated or comma-separated
(--port COM1,COM2 --port /dev/ttyUSB5), or "all" (every detected port whose instrument answers;
never the system console, never a port another program holds). Each port has its own session;
on a terminal one line per port shows its step, else one line per event. A table ends the
command on stdout (port, serial no., result, exit code, verify; --json: the same as a list), and
the exit code is the most severe of the ports' (a stop by a signal, then 4, 6, 5, 7, 2, 3, 1).
read -o DIR/ writes one file per serial number; write FILE to several may leave fields out (each
instrument keeps its own values of them) and may not carry the serial number; restore RECORD...
takes one record per instrument, matched by its serial number. One port keeps the forms above.

Exit codes:
  0  done
  1  usage, or the input file refused (nothing is then written to the instrument)
  2  the port cannot be opened (the reason and a hint follow on stderr)
  3  no instrument answers
  4  the instrument stopped answering during a command (named by its letter)
  5  read: the stored checksum disagrees with the reference file
  6  write: the read-back after the write differs from what was written (restore
     likewise); diff: the two sets differ
  7  restore: the instrument on the port has another serial number than the record
  130, 143, 129  stopped by SIGINT, SIGTERM, SIGHUP (a write stops between two chunks)
)"
#ifdef _WIN32
    R"(                 on Windows: 130 Ctrl+C, 149 Ctrl+Break, 143 the console closed
)"
#endif
    R"(
A parameter file or record (write, restore, diff) is a regular file of at most 1 MiB, or
standard input when its name is "-"; anything else is refused before the port is opened.
)"
#ifdef _WIN32
    R"(
Every complete read and every write leaves a service record in the records folder
(--records, else [RECORDS] Folder= of the settings file, else
%LOCALAPPDATA%\zorv9000\instruments); one that cannot be written is a warning only.

The settings file, the window's too: %LOCALAPPDATA%\zorv9000.ini. When there is none yet, the
first run takes over the earlier tool's zorv9000.ini from the Windows folder (or its copy in
%LOCALAPPDATA%\VirtualStore), so the remembered port carries over. The reference file
zorv5000.bin: beside zorvctl.exe, else in %LOCALAPPDATA%\zorv9000, else %PROGRAMDATA%\zorv9000.
)"
#else
    R"(
Every complete read and every write leaves a service record in the records folder
(--records, else [RECORDS] Folder= of the settings file, a relative one taken from the
settings file's folder, else $XDG_DATA_HOME/zorv9000/instruments, else ~/.local/share/...);
one that cannot be written is a warning only.
)"
#endif
    R"(
Messages go to stderr, data to stdout. See zorvctl(1) and )" ZORV_PARAMETER_FILE_DOC ".";

// A command's own --help: what it takes; the exit codes and records are in zorvctl --help.
const char kMore[] = "Exit codes, service records: zorvctl --help and zorvctl(1).";
const std::string kPortFooter = std::string(kPortsText) + "\n" + kMore;
const std::string kFileFooter =
    std::string(kPortsText) + "\nThe parameter file: " ZORV_PARAMETER_FILE_DOC ".\n" + kMore;

// CLI11's own complaints in zorvctl's words: the prefix, and where the usage is told.
int ParseFailure(const CLI::App& app, const CLI::ParseError& e) {
  std::string command = "zorvctl";
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  std::cerr << "zorvctl: error: " << e.what() << "\nzorvctl: see '" << command << " --help'" << std::endl;
  return zorv::ctl::kExitUsage;
}

const char kPortsFooter[] =
    R"(With --details, the latency state: for FTDI adapters the latency timer in ms, read from
sysfs, and whether the driver offers low-latency mode (on, off, not offered). To ask the driver
the port is opened for a moment: no byte is sent and nothing is changed, though, as with any
open, the modem lines DTR and RTS may rise for that moment. A port in use by another program (a
live UUCP lock file, or open in a process this user can see) or one this user may not open is
not opened: its mode is "not asked". Every open by zorvctl or the window asks for low-latency
mode, which on FTDI adapters also sets the latency timer to 1 ms.)";

// The options write and restore share: both go through the same checks and the same write.
void AddPortOption(CLI::App* command, std::vector<std::string>& ports) {
  command
      ->add_option("--port", ports, "COM1..COM4, a device path, or auto; several (repeated, or P,P), or all")
      ->type_name("P")
      ->delimiter(',')
      ->allow_extra_args(false);
}

// One port as the single-port commands take it; empty: the port the window last used.
std::string OnePort(const std::vector<std::string>& ports) {
  return ports.empty() ? std::string() : ports.front();
}

void AddWriteOptions(CLI::App* command, zorv::ctl::WriteOptions& o, std::vector<std::string>& ports,
                     bool& json) {
  AddPortOption(command, ports);
  command->add_flag("--json", json, "The summary of the ports as JSON");
  command->add_option("--with-curves", o.withCurves, "Also write the curves of reference file REF")
      ->type_name("REF");
  command
      ->add_option("--reference", o.reference,
                   "Reference file whose curves the checksum covers (default: the window's zorv5000.bin)")
      ->type_name("REF");
  command->add_flag("--dry-run", o.dryRun,
                    "Validate, read the instrument and show the changes; write nothing");
  command->add_flag("--no-verify", o.noVerify, "Do not read back and compare after the write");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorv::ctl;
#ifdef SIGXFSZ
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, worded as a full disk is,
  // instead of killing the program half way through a record.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  CLI::App app{"zorvctl: the ZORV 9000 service tool from the command line", "zorvctl"};
  app.footer(std::string(kPortsText) + kFooter);
  app.set_version_flag("--version", ToolVersion());
  app.require_subcommand(0, 1);
  // CLI11 takes /name for an option on Windows; here a file such as /data/set.json stays a file.
  app.allow_windows_style_options(false);
  GlobalOptions global;
  app.add_flag("-q,--quiet", global.quiet, "No notes on stderr, only errors");
  app.add_option("--records", global.records, "The service records' folder (default: see below)")
      ->type_name("DIR");
  app.add_flag("--no-record", global.noRecord,
               "Keep no record of a read, probe or dry run (a write is always kept)");

  std::string port;
  const char* portHelp = "COM1..COM4, a device path, usb:VID:PID, usb-serial:SERIAL, or auto";

  bool details = false;
  CLI::App* ports = app.add_subcommand("ports", "The serial ports of this machine and the four COM entries");
  ports->add_flag("--json", global.json, "As JSON, for scripts");
  ports->add_flag("--details", details,
                  "Also each port's driver, USB ids and strings, udev names, who uses it, latency");

  std::vector<std::string> portList;  // probe, read, write and restore take several
  double wait = 0;
  CLI::App* probe = app.add_subcommand("probe", "Probe for the instrument; exit 0 when it answers");
  AddPortOption(probe, portList);
  probe->add_flag("--json", global.json, "The summary of the ports as JSON");
  probe->add_option("--wait", wait, "Probe every 250 ms until it answers or SECONDS have passed")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 86400.0));

  std::string reference, output;
  CLI::App* read = app.add_subcommand("read", "Read the whole parameter set");
  AddPortOption(read, portList);
  read->add_option("--reference", reference,
                   "Reference file for the checksum (default: the window's zorv5000.bin)")
      ->type_name("FILE");
  read->add_option("-o,--output", output, "Write the set to FILE as JSON (several ports: into folder DIR/)")
      ->type_name("FILE");
  read->add_flag("--json", global.json, "Print the set as JSON");

  WriteOptions w;
  CLI::App* write = app.add_subcommand("write", "Write a parameter set from FILE (as read -o writes it)");
  write->add_option("FILE", w.file, "The parameter file (- for standard input)")->required()->type_name("");
  AddWriteOptions(write, w, portList, global.json);

  CLI::App* disconnect = app.add_subcommand("disconnect", "Send the disconnect request");
  disconnect->add_option("--port", port, portHelp)->type_name("P");

  std::string serialNo;
  CLI::App* history =
      app.add_subcommand("history", "The instruments with service records, or one instrument's records");
  // Taken as decimal digits by the command itself: 04660 is 4660, never an octal number.
  history->add_option("SERIAL", serialNo, "The instrument's serial number (also a number it had before)")
      ->type_name("");
  history->add_flag("--json", global.json, "As JSON, for scripts");

  std::string first, second;
  CLI::App* diff =
      app.add_subcommand("diff", "Compare two parameter files or records; exit 6 when they differ");
  diff->add_option("A", first, "A parameter file or record")->required()->type_name("");
  diff->add_option("B", second, "Another")->required()->type_name("");
  diff->add_flag("--json", global.json, "As JSON, for scripts");

  WriteOptions r;
  r.restore = true;
  std::vector<std::string> records;
  CLI::App* restore = app.add_subcommand("restore", "Write a recorded set back to the instrument it is of");
  restore->add_option("RECORD", records, "A service record (or parameter file); several ports: one for each")
      ->required()
      ->type_name("");
  AddWriteOptions(restore, r, portList, global.json);
  restore->add_flag("--force", r.force, "Restore also to an instrument with another serial number");

  // Not listed in --help: the shell completion's questions.
  std::string completeWhat;
  CLI::App* complete = app.add_subcommand("__complete", "")->group("");
  complete->add_option("WHAT", completeWhat)->required();

  for (CLI::App* sub : {ports, probe, read, write, disconnect, history, diff, restore, complete})
    sub->fallthrough();
  for (CLI::App* sub : {probe, read, disconnect}) sub->footer(kPortFooter);
  for (CLI::App* sub : {write, restore}) sub->footer(kFileFooter);
  for (CLI::App* sub : {history, diff}) sub->footer(kMore);
  ports->footer(std::string(kPortsFooter) + "\n\n" + kMore);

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
  if ((*write->get_option("--with-curves") && *write->get_option("--reference")) ||
      (*restore->get_option("--with-curves") && *restore->get_option("--reference"))) {
    std::cerr << "zorvctl: error: --with-curves REF is also the reference: give one of the two" << std::endl;
    return kExitUsage;
  }

  if (global.noRecord && ((*write && !w.dryRun) || (*restore && !r.dryRun))) {
    if (!global.quiet) std::cerr << "zorvctl: --no-record: a write is always recorded" << std::endl;
    global.noRecord = false;
  }

  if (*complete) return RunComplete(global, completeWhat);
  if (*ports) return RunPorts(global, details);
  if (*probe)
    return IsBench(portList, global.json) ? RunBenchProbe(global, portList, wait)
                                          : RunProbe(global, OnePort(portList), wait);
  if (*read)
    return IsBench(portList, false) ? RunBenchRead(global, portList, reference, output)
                                    : RunRead(global, OnePort(portList), reference, output);
  if (*write) {
    if (IsBench(portList, global.json)) return RunBenchWrite(global, portList, {w.file}, w);
    w.port = OnePort(portList);
    return RunWrite(global, w);
  }
  if (*disconnect) return RunDisconnect(global, port);
  if (*history) return RunHistory(global, serialNo);
  if (*diff) return RunDiff(global, first, second);
  if (*restore) {
    if (IsBench(portList, global.json) || records.size() > 1)
      return RunBenchWrite(global, portList, records, r);
    r.file = records.front();
    r.port = OnePort(portList);
    return RunWrite(global, r);
  }
  std::cerr << "zorvctl: error: a command is required: ports, probe, read, write, disconnect, history, diff "
               "or restore\n"
            << "zorvctl: see 'zorvctl --help'" << std::endl;
  return kExitUsage;
}
