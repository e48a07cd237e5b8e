#pragma once
// zorvctl's seam to the machine, as app/platform.h is the window's: everything it asks of the
// outside world, each behind one function: the environment, the settings file, the COM entries
// and detected ports (and the roots they are looked up under), the words for a refused open, the
// reference file places, the terminal and the stop signals. POSIX-only parts are kept inside
// machine.cpp.
#include <string>
#include <vector>

#include "link/port_discovery.h"
#include "link/port_latency.h"
#include "link/serial_port.h"

namespace zorv::ctl {

// zorv9000.ini by the one rule the window keeps too (settings/settings_location.h).
std::string SettingsFilePath();
int LastPortIndex();  // the entry the settings file remembers, as the window restores it

// Where the machine's ports are looked up: /sys, /dev, /var/lock and /run/udev, or sys/, dev/,
// lock/ and udev/ under $ZORVCTL_MACHINE_ROOT, the seam through which the tests show zorvctl a
// machine of their making. /proc stays the real one.
DiscoveryRoots MachineRoots();

struct DetectedPort {
  std::string device;   // the name to open (a stable by-id name where there is one)
  std::string summary;  // one line: the node, the adapter, its ids
  PortInfo info;        // all that discovery knows of it
};
std::vector<DetectedPort> DetectedPorts();

struct ComEntryInfo {
  std::string device;
  std::string source;    // where the mapping comes from: "settings file", "detected", "default"
  std::string terminal;  // a default that serves as a terminal (the console): never opened
  // When the settings file does not name the device: which port this is and why the settings
  // file did not decide ("the first detected port; [DEVICES] COM1= in F has no value").
  std::string why;
  std::string refusal;  // why the entry may not be opened (device_names.h EntryRefusal), or empty
};
std::vector<ComEntryInfo> ComEntries();  // "COM 1" to "COM 4"
// One entry (0..3); the machine's ports are looked at only when the settings file names none
// for it.
ComEntryInfo ComEntryFor(int index);

// Why the device serves as a terminal (the system console, a getty's line), or empty.
std::string TerminalUseOf(const std::string& device);

// Whether this user may open the device for reading and writing, and why not.
bool MayOpen(const std::string& device, std::string* why);

// Another program's live UUCP lock on the device: "locked by minicom (pid 1234) in
// /var/lock/LCK..ttyUSB0"; empty when there is none or its process has ended.
std::string LockedBy(const std::string& device);

// What else has the device now: a live lock as above, else the processes that have it open as
// far as /proc shows them ("open in minicom (pid 1234)"); empty when nothing is seen.
std::string InUseBy(const std::string& device);

// The port's latency state for `ports --details`: the latency timer from sysfs, and the driver's
// low-latency mode where it may be asked. Asking takes a brief open, so a port in use (`inUse`,
// from InUseBy) or one this user may not open is left closed and its mode marked not asked.
LatencyState PortLatencyState(const PortInfo& port, const std::string& inUse, bool mayOpen);

// The reason and the hint for a refused open, as the window's details say them.
std::string OpenFailureDetails(const std::string& device, const PortOpenError& error, int index);

// The places where the window looks for zorv5000.bin, in its order.
std::vector<std::string> ReferenceFilePlaces();

bool StderrIsTerminal();

// SIGINT, SIGTERM and SIGHUP become a request to stop, asked for between chunks; on Windows
// Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and closing the console (SIGTERM).
void InstallStopSignals();
int StopSignal();  // 0 while none has come
inline int StopExitCode(int signal) { return 128 + signal; }
const char* SignalName(int signal);

}  // namespace zorv::ctl
