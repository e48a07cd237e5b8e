#pragma once
// Discovery that looks at the machine again only when something changed: a port's tty, node,
// udev link or udev entry comes and goes with an entry in /sys/class/tty, /dev,
// /dev/serial/by-id, /dev/serial/by-path or udev's data folder, which then gets a new
// modification time. The window asks
// for the ports on every tick of its search; the walk through sysfs is then made once per change.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/port_discovery.h"

namespace zorv {

class WatchedPortDiscovery : public PortDiscovery {
 public:
  // A folder changed within `settle` of a look may change again within the same tick of the
  // file system's clock, unseen: until it is older than that, every look is made afresh.
  WatchedPortDiscovery(std::unique_ptr<PortDiscovery> inner, const DiscoveryRoots& roots,
                       std::chrono::milliseconds settle = std::chrono::seconds(2));

  std::vector<PortInfo> Ports() override;
  std::vector<UsbAdapterInfo> AdaptersWithoutTty() override { return inner_->AdaptersWithoutTty(); }
  // Asked afresh every time: a getty may take a line without any port's folder changing.
  std::string TerminalUse(const std::string& device) override { return inner_->TerminalUse(device); }

 private:
  struct Stamp {
    bool present = false;
    long long seconds = 0, nanoseconds = 0;
    unsigned long long inode = 0;
    bool operator==(const Stamp& o) const {
      return present == o.present && seconds == o.seconds && nanoseconds == o.nanoseconds && inode == o.inode;
    }
  };
  std::vector<Stamp> Stamps() const;
  bool Settled(const std::vector<Stamp>& stamps) const;

  std::unique_ptr<PortDiscovery> inner_;
  std::vector<std::string> watched_;
  std::chrono::milliseconds settle_;
  bool valid_ = false;
  std::vector<Stamp> stamps_;
  std::vector<PortInfo> ports_;
};

}  // namespace zorv
