#pragma once
// Which device a command talks to, and opening it with the window's words for a refusal.
#include <string>

#include "cli/messages.h"
#include "session/session.h"

namespace zorv::ctl {

// The device a command talks to.
struct PortChoice {
  std::string device;
  int index = -1;  // 0..3 when it came from a "COM n" entry, else -1
};

// Turns --port into a device: "COM1".."COM4" by the settings file's mapping, "auto" by probing
// the detected ports, anything else is a device path; empty means the port the window last
// used. On failure the reason has been said and *exitCode is set.
bool ChoosePort(const std::string& option, const Messages& say, PortChoice* choice, int* exitCode);

// Opens the session; on failure says "Unable to open COM port" with the reason and the hint,
// and returns false (exit kExitPort).
bool OpenPort(Session* session, const PortChoice& port, const Messages& say);

}  // namespace zorv::ctl
