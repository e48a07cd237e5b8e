#include "cli/port_choice.h"

#include <cctype>
#include <cerrno>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/machine.h"
#include "cli/port_identity.h"

namespace zorv::ctl {

namespace {

// "COM1", "com 2", "COM4" -> 0..3; -1 for anything else.
int ComIndex(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (t.size() == 4 && t.compare(0, 3, "COM") == 0 && t[3] >= '1' && t[3] <= '4') return t[3] - '1';
  return -1;
}

}  // namespace

bool OpenPort(Session* session, const PortChoice& port, const Messages& say) {
  PortOpenError error;
  if (session->Open(port.device, &error, MachineRoots())) return true;
#ifdef _WIN32
  // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION: Windows gives a COM port to one program at a time.
  const bool busy = error.code == 5 || error.code == 32;
#else
  const bool busy = error.code == EBUSY || error.code == EWOULDBLOCK;
#endif
  say.Error("Unable to open COM port" + (busy ? ": " + port.device + " is busy" : std::string()) + "\n" +
            OpenFailureDetails(port.device, error, port.index));
  return false;
}

namespace {
// Named explicitly, a terminal is used: the technician may know what is on that line.
void WarnOfTerminal(const std::string& device, const Messages& say) {
  const std::string use = TerminalUseOf(device);
  if (!use.empty())
    say.Warning(device + " is " + use + ": what is sent goes there as well as to any instrument");
}

// A USB identity, from --port or from a [DEVICES] entry (`where`), becomes the device it names.
bool ChooseByIdentity(const std::string& identity, const std::string& where, const Messages& say,
                      PortChoice* choice, int* exitCode) {
  std::string device, why;
  switch (ResolveUsbIdentity(identity, DetectedPorts(), &device, &why)) {
    case IdentityMatch::One:
      choice->device = device;
      say.Note("port: " + device + " (" + where + ")");
      return true;
    case IdentityMatch::None:
      *exitCode = kExitPort;
      break;
    case IdentityMatch::Several:
    case IdentityMatch::Malformed:
      *exitCode = kExitUsage;
      break;
  }
  say.Error(where + ": " + why);
  return false;
}
}  // namespace

bool ChoosePort(const std::string& option, const Messages& say, PortChoice* choice, int* exitCode) {
  if (option.empty() || ComIndex(option) >= 0) {
    const int index = option.empty() ? LastPortIndex() : ComIndex(option);
    const ComEntryInfo entry = ComEntryFor(index);
    choice->index = index;
    choice->device = entry.device;
    if (IsUsbIdentity(choice->device))
      return ChooseByIdentity(choice->device,
                              "COM " + std::to_string(index + 1) + " = " + choice->device + " of [DEVICES]",
                              say, choice, exitCode);
    const std::string name = "COM " + std::to_string(index + 1) + " (" + choice->device + ")";
    if (!entry.refusal.empty()) {
      say.Error("port: " + name + " is not opened: " + entry.refusal + "\nnothing was sent");
      *exitCode = kExitPort;
      return false;
    }
    // A port the settings file does not name is a guess of the tool's: say which and why.
    if (!entry.why.empty())
      say.Note("port: " + name + ": " + entry.why);
    else if (option.empty())
      say.Note("port: " + name);
    WarnOfTerminal(choice->device, say);
    return true;
  }
  if (IsUsbIdentity(option)) {
    choice->index = -1;
    return ChooseByIdentity(option, "--port " + option, say, choice, exitCode);
  }
  if (option != "auto") {
    choice->device = option;
    choice->index = -1;
    WarnOfTerminal(option, say);
    return true;
  }
  const std::vector<DetectedPort> ports = DetectedPorts();
  std::vector<std::string> answering, silent, refused;
  for (const DetectedPort& port : ports) {
    // The console or a getty's line gets no probe byte either: it would reach the terminal.
    if (!port.info.terminal.empty()) {
      refused.push_back(port.device + " (" + port.info.terminal + ", never chosen by itself)");
      continue;
    }
    // Another serial program's port gets no probe byte: it would land in that program's line.
    const std::string locked = LockedBy(port.device);
    if (!locked.empty()) {
      refused.push_back(port.device + " (" + locked + ")");
      continue;
    }
    Session session;
    PortOpenError error;
    if (!session.Open(port.device, &error, MachineRoots())) {
      refused.push_back(port.device + " (" + error.reason + ")");
      continue;
    }
    (session.Probe().ok() ? answering : silent).push_back(port.device);
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? std::string("none") : text;
  };
  if (answering.size() == 1) {
    choice->device = answering.front();
    choice->index = -1;
    say.Note("port: " + choice->device + " (the one detected port whose instrument answers)");
    return true;
  }
  if (answering.empty()) {
    say.Error(ports.empty() ? "--port auto: no serial ports detected"
                            : "--port auto: no instrument answers on the detected ports: " + list(silent) +
                                  (refused.empty() ? "" : "; could not be opened: " + list(refused)));
    *exitCode = kExitNoInstrument;
  } else {
    say.Error("--port auto: instruments answer on more than one port: " + list(answering) +
              "; choose one with --port");
    *exitCode = kExitUsage;
  }
  return false;
}

}  // namespace zorv::ctl
