#pragma once
// Serial ports that serve as a terminal: the kernel's console (console=ttyS0 on servers, kiosks
// and embedded PCs) and the controlling terminal of a running program (a getty, a login shell).
// Bytes sent there reach the console or that program, never an instrument, so discovery never
// picks such a port by itself; named explicitly it is used with a warning. Standard C++ only.
#include <memory>
#include <string>

#include "link/port_discovery.h"

namespace zorv {

// Why the device serves as a terminal ("the system console", "the terminal of agetty (pid
// 812)"), or empty. `device` may be a link (a by-id name); its target is judged.
std::string TerminalUse(const std::string& device, const DiscoveryRoots& roots);

// TerminalUse for every port of one look: the consoles read once, the process table at most
// once, and Use callable from several threads at the same time.
class TerminalCheck {
 public:
  explicit TerminalCheck(const DiscoveryRoots& roots);
  ~TerminalCheck();
  TerminalCheck(const TerminalCheck&) = delete;
  TerminalCheck& operator=(const TerminalCheck&) = delete;

  // `kernelName` is the port's name in sysfs where discovery knows it.
  std::string Use(const std::string& device, const std::string& kernelName = std::string()) const;

 private:
  struct Facts;
  std::unique_ptr<Facts> facts_;
};

}  // namespace zorv
