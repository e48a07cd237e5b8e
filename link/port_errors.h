#pragma once
// Why a port could not be opened, in words a technician can act on: who owns the node and which
// group would let the user in, which program holds the port, which ports there are instead.
// Standard C++ only; the window and zorvctl word their boxes and messages around these texts.
#include <string>
#include <vector>

#include "link/port_discovery.h"
#include "link/serial_port.h"

namespace zorv {

struct PortContext {
  std::string settingsPath;  // where [DEVICES] keys would name another device
  int index = 0;             // the entry, 0 for "COM 1"; -1 for a device named directly
  DiscoveryRoots roots;
};

struct PortHolder {
  int pid = 0;
  std::string command;  // from /proc/<pid>/comm, or empty when not visible
};

// "minicom (pid 1234)", or "a process (pid 1234)" where its name cannot be seen.
inline std::string HolderText(const PortHolder& h) {
  return (h.command.empty() ? std::string("a process") : h.command) + " (pid " + std::to_string(h.pid) + ")";
}

struct UucpLock {
  std::string path;  // e.g. /var/lock/LCK..ttyUSB0
  PortHolder holder;
  bool alive = false;  // the process named in the file still runs
};

// The UUCP lock file that other serial programs (minicom, picocom, cu) leave for the device,
// under its resolved name. False when there is none.
bool FindUucpLock(const std::string& device, const DiscoveryRoots& roots, UucpLock* lock);

// The processes that have the device open, as far as /proc lets this user see; this process
// is left out.
std::vector<PortHolder> PortHolders(const std::string& device, const DiscoveryRoots& roots);

// Opens the port as the front ends do: refused with EBUSY while a live process holds a UUCP lock
// for the device (a stale lock is passed over), otherwise PortOpen.
PortHandle PortOpenChecked(const std::string& device, const DiscoveryRoots& roots,
                           PortOpenError* error = nullptr);

// The details of a refused open: the device (with the node a link resolves to), the system's
// reason, and what to do about it.
std::string PortOpenDetails(const std::string& device, const PortOpenError& error,
                            const PortContext& context);

}  // namespace zorv
