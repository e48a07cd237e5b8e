/*
 * Builds the closing text of zorvctl's help pages from constant pieces joined at each call. The
 * words on ports open all three footers; the tool's own goes on with the long part on several
 * instruments, exit codes and records, while those of the commands end with a pointer to it. The
 * preprocessor picks the platform's wording, so a build holds only its own system's paths. Nothing
 * is asked of the machine here: limits, exit codes and folders are plain words, to be changed by
 * hand along with the code that acts on them.
 */
#include "cli/help_texts.h"

#ifdef _WIN32
// Has to stay a string literal on both platforms: the compiler joins it to its neighbours in
// kFooter and FileCommandFooter, which a variable would not allow.
#define ZORV_PARAMETER_FILE_DOC "docs/parameter-file.md"
#else
#define ZORV_PARAMETER_FILE_DOC "/usr/share/doc/zorv9000/parameter-file.md.gz"
#endif

namespace zorv::ctl {

namespace {

// Ends with a newline, so the "\n" that the command footers add makes one blank line.
const char kPortsText[] =
    R"(Ports: --port takes COM1 to COM4 (the window's entries, mapped by the settings file), a
device path, an adapter by its USB identity (usb:VID:PID, usb-serial:SERIAL), or "auto" (the
one detected port whose instrument answers). Without it, the port the window last used.
)";

// One array from adjacent literals. Each raw literal is closed before an #ifdef, as a directive
// inside it would be printed as text. The stop codes are 128 plus the signal's number, as
// StopExitCode computes them: SIGINT is 2 and gives 130, SIGHUP is 1 and gives 129.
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

}  // namespace

// Visible to other sources only through the extern declaration in the header; a const array is
// otherwise private to its source file.
const char kSeeToolHelp[] = "Exit codes, service records: zorvctl --help and zorvctl(1).";

// The first piece is made a std::string because two character arrays cannot be added.
std::string ToolFooter() { return std::string(kPortsText) + kFooter; }

std::string PortCommandFooter() { return std::string(kPortsText) + "\n" + kSeeToolHelp; }

std::string FileCommandFooter() {
  return std::string(kPortsText) + "\nThe parameter file: " ZORV_PARAMETER_FILE_DOC ".\n" + kSeeToolHelp;
}

}  // namespace zorv::ctl
