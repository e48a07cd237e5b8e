// Windows: the COM ports as the serial drivers announce them in the registry. The registry names
// no USB ids, so every port is listed by its COM name alone, in number order.
#include "link/com_ports.h"
#include "link/port_discovery.h"

namespace zorv {
namespace {

class RegistryPortDiscovery : public PortDiscovery {
 public:
  std::vector<PortInfo> Ports() override {
    std::vector<PortInfo> ports;
    for (const std::string& name : ComPortsFromRegistry()) {
      PortInfo port;
      port.name = name;
      port.device = name;
      port.subsystem = "registry";
      ports.push_back(port);
    }
    return ports;
  }
  // A USB adapter without a driver has no COM name; Windows' device manager shows it.
  std::vector<UsbAdapterInfo> AdaptersWithoutTty() override { return {}; }
};

}  // namespace

// The roots are the Linux trees; Windows has only the registry.
std::unique_ptr<PortDiscovery> MakePortDiscovery(const DiscoveryRoots&) {
  return std::make_unique<RegistryPortDiscovery>();
}

std::string KnownSerialChip(std::uint16_t, std::uint16_t) { return {}; }

// COM names are no links.
std::string ResolvedLink(const std::string&) { return {}; }

std::string PortSummary(const PortInfo& port) {
  return port.device + "  serial port (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)";
}

}  // namespace zorv
