/*
 * Gathers what zorvctl asks of the system and puts it into the words and structs the commands use.
 * The list of ports is looked up once per process and shared by DetectedPorts, ComEntries and
 * ComEntryFor, while locks, holders and access rights are asked anew at each call. Lookups of
 * ports take their folders from MachineRoots, and those of entries their mapping from
 * SettingsFilePath, so a command works with one machine and one settings file throughout.
 * InstallStopSignals has to run before StopSignal can tell of a signal.
 */
#include "cli/machine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

#include "link/device_names.h"
#include "link/port_discovery.h"
#include "link/port_errors.h"
#include "link/terminal_ports.h"
#include "refdata/reference_places.h"
#include "settings/port_setting.h"
#include "settings/profile_file.h"
#include "settings/settings_location.h"

#include "link/termination_signals.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zorv::ctl {

namespace {

#ifndef _WIN32
// An unset variable becomes an empty string, as getenv then returns null, from which no
// std::string may be built. MachineRoots therefore treats unset and empty alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
#endif

}  // namespace

// The zorv:: is needed: without it the name would mean this very function, which would call itself
// without end.
std::string SettingsFilePath() { return zorv::SettingsFilePath(); }

// Counts from 0, as ComEntryFor expects; messages add one, so 0 is shown as COM 1.
int LastPortIndex() { return RememberedComEntry(SettingsFilePath()); }

// The four folders move together: with the variable at /tmp/m, ports are sought in /tmp/m/sys and
// /tmp/m/dev, locks in /tmp/m/lock. Without it the defaults of DiscoveryRoots stay.
DiscoveryRoots MachineRoots() {
  DiscoveryRoots roots;
#ifndef _WIN32
  const std::string root = Env("ZORVCTL_MACHINE_ROOT");
  if (!root.empty()) {
    roots.sys = root + "/sys";
    roots.dev = root + "/dev";
    roots.lock = root + "/lock";
    roots.udev = root + "/udev";
  }
#endif
  return roots;
}

namespace {

// One look at the machine's ports per command: the list, the COM entries and --port auto all see
// the same machine, and the walk through sysfs is paid once.
const std::vector<PortInfo>& LookedUpPorts() {
  // Filled by the first call and kept until the process ends, so references to it stay valid, but
  // a port plugged in later is not seen.
  static const std::vector<PortInfo> ports = MakePortDiscovery(MachineRoots())->Ports();
  return ports;
}

// Hands the kept list to ComPorts in place of a new walk. Adapters without a tty are still looked
// up at each call.
class CommandPorts : public PortDiscovery {
 public:
  std::vector<PortInfo> Ports() override { return LookedUpPorts(); }
  std::vector<UsbAdapterInfo> AdaptersWithoutTty() override {
    return MakePortDiscovery(MachineRoots())->AdaptersWithoutTty();
  }
  std::string TerminalUse(const std::string& device) override {
    // Qualified because the member of the same name hides the free function.
    return zorv::TerminalUse(device, MachineRoots());
  }
};

ComPorts CommandComPorts() { return ComPorts(std::make_unique<CommandPorts>(), MachineRoots().dev); }

}  // namespace

std::vector<DetectedPort> DetectedPorts() {
  std::vector<DetectedPort> ports;
  ports.reserve(LookedUpPorts().size());
  for (const PortInfo& p : LookedUpPorts()) ports.push_back({p.StableName(), PortSummary(p), p});
  return ports;
}

std::vector<ComEntryInfo> ComEntries() {
  ComPorts ports = CommandComPorts();
  std::vector<ComEntryInfo> entries;
  for (const ComEntry& e : ports.Entries(SettingsFilePath())) {
    const char* source = e.source == ComEntry::Source::Settings   ? "settings file"
                         : e.source == ComEntry::Source::Detected ? "detected"
                                                                  : "default";
    // By position, so this depends on the field order of ComEntryInfo. The reason and the refusal
    // stay empty here; ComEntryFor fills them.
    entries.push_back({e.device, source, e.terminal, "", ""});
  }
  return entries;
}

namespace {

// The table has four words, so kComEntries may not grow past four without more of them.
const char* Ordinal(int index) {
  static const char* const kOrdinals[] = {"first", "second", "third", "fourth"};
  return index >= 0 && index < kComEntries ? kOrdinals[index] : "next";
}

// Why the settings file names no device for the entry.
std::string SettingsSilence(int index, const std::string& settings) {
  // Entries count from 0 and keys from 1: index 2 reads COM3.
  const std::string key = "COM" + std::to_string(index + 1);
  const std::string problem = ProfileFileProblem(settings);
  if (!problem.empty()) return "the settings file " + settings + " is not read: " + problem;
  std::string value;
  // Reached only when the settings gave no device, so a key that is found here counts as one
  // without a value.
  if (ReadProfileString(settings, "DEVICES", key, &value))
    return "[DEVICES] " + key + "= in " + settings + " has no value";
  // A missing file and a missing key both come this far; stat tells them apart.
  struct stat st {};
  if (stat(settings.c_str(), &st) != 0) return "there is no settings file " + settings;
  return settings + " names no device for it ([DEVICES] " + key + "=)";
}

}  // namespace

// Unlike ComEntries, this also explains itself. An empty `why` means that the settings file named
// the device, and ChoosePort relies on that to choose its note.
ComEntryInfo ComEntryFor(int index) {
  const std::string settings = SettingsFilePath();
  const ComEntry e = CommandComPorts().Entry(index, settings);
  ComEntryInfo info;
  info.device = e.device;
  info.terminal = e.terminal;
  info.refusal = EntryRefusal(index, e, settings);
  switch (e.source) {
    case ComEntry::Source::Settings:
      info.source = "settings file";
      break;
    case ComEntry::Source::Detected:
      info.source = "detected";
      info.why = std::string("the ") + Ordinal(index) + " detected port; " + SettingsSilence(index, settings);
      break;
    case ComEntry::Source::Fallback:
      info.source = "default";
      info.why = "no port detected for it, so the built-in default; " + SettingsSilence(index, settings);
      break;
  }
  return info;
}

std::string TerminalUseOf(const std::string& device) { return TerminalUse(device, MachineRoots()); }

bool MayOpen(const std::string& device, std::string* why) {
#ifndef _WIN32
  if (access(device.c_str(), R_OK | W_OK) == 0) return true;
  // errno has to be read before another call can change it. `why` may be null when only the answer
  // matters.
  if (why) *why = std::generic_category().message(errno);
  return false;
#else
  (void)device;
  (void)why;
  return true;
#endif
}

// A lock whose process has ended counts as no lock.
std::string LockedBy(const std::string& device) {
  UucpLock lock;
  if (!FindUucpLock(device, MachineRoots(), &lock) || !lock.alive) return {};
  return "locked by " + HolderText(lock.holder) + " in " + lock.path;
}

// A live lock settles the matter, and the open processes are then not listed. Without one, two
// holders read "open in A, B": only the first gets the leading words.
std::string InUseBy(const std::string& device) {
  std::string text = LockedBy(device);
  if (!text.empty()) return text;
  for (const PortHolder& holder : PortHolders(device, MachineRoots()))
    text += (text.empty() ? "open in " : ", ") + HolderText(holder);
  return text;
}

LatencyState PortLatencyState(const PortInfo& port, const std::string& inUse, bool mayOpen) {
  LatencyState state;
#ifdef _WIN32
  (void)port;
  (void)inUse;
  (void)mayOpen;
  state.notAsked = "Windows drivers keep it in their own settings";
#else
  // Even a brief open could disturb another program's port (a modem line, a driver that allows
  // one user at a time), and a lock asks every other program to keep off.
  // The system console or a getty's line is never opened by the tool, not even to ask.
  if (inUse.empty() && mayOpen && port.terminal.empty()) return PortLatency(port);
  // The port stays closed, so only the timer is given. The reason goes by rank: a terminal first,
  // then a port in use, then missing rights; a console that is also in use is reported as the
  // console.
  state.latencyTimerMs = LatencyTimerMs(port);
  state.notAsked = !port.terminal.empty() ? "it is " + port.terminal
                   : inUse.empty()        ? "this user may not open it"
                                          : "the port is in use";
#endif
  return state;
}

std::string OpenFailureDetails(const std::string& device, const PortOpenError& error, int index) {
  return PortOpenDetails(device, error, PortContext{SettingsFilePath(), index, MachineRoots()});
}

std::vector<std::string> ReferenceFilePlaces() {
  std::string programDir;
#ifdef _WIN32
  // In UTF-8, as the reference file is opened by its wide name.
  wchar_t exe[MAX_PATH * 2];
  // A return equal to the buffer size means the path was cut short, so it is dropped and
  // programDir stays empty.
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  if (n > 0 && n < MAX_PATH * 2) {
    const std::wstring path(exe, n);
    const std::wstring dir = path.substr(0, path.find_last_of(L"\\/"));
    // The first call only measures and the second fills. With the length given explicitly, no
    // closing null is counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()), nullptr, 0,
                                         nullptr, nullptr);
    programDir.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), static_cast<int>(dir.size()), programDir.data(), size,
                        nullptr, nullptr);
  }
#else
  char exe[4096];
  // readlink adds no closing null, so the string is built from the returned length.
  // /usr/bin/zorvctl yields /usr/bin.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<std::size_t>(n));
    programDir = path.substr(0, path.rfind('/'));
  }
#endif
  return SystemReferenceFilePlaces(programDir, ProcessEnvironment);
}

bool StderrIsTerminal() {
#ifndef _WIN32
  return isatty(STDERR_FILENO) == 1;
#else
  return _isatty(_fileno(stderr)) != 0;
#endif
}

void InstallStopSignals() {
  InstallTerminationHandlers();
#ifndef _WIN32
  // A reader of our output that goes away (zorvctl write f | head -1) must not end a write
  // between two commands; the lost output is all it costs.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

int StopSignal() { return TerminationSignal(); }

// The guards are needed because SIGHUP and SIGBREAK do not exist on every platform.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
      return "SIGHUP";
#endif
#ifdef SIGBREAK
    case SIGBREAK:
      return "Ctrl+Break";
#endif
    default:
      return "a signal";
  }
}

}  // namespace zorv::ctl
