#pragma once
// The instrument's link as the session sees it: read with a deadline, write, and whatever closes
// it when it goes. A serial port is one; a test can put the instrument itself behind it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/port_discovery.h"
#include "link/serial_port.h"

namespace zorv {

class Port {
 public:
  virtual ~Port() = default;
  // n bytes within TransferTimeoutMs(n), with how the read ended.
  virtual ReadResult Read(std::uint8_t* buffer, std::size_t n) = 0;
  // The count of bytes handed on within the deadline.
  virtual std::size_t Write(const std::uint8_t* data, std::size_t n) = 0;
  // The serial port's handle; kNoPort for a link that is no serial port.
  virtual PortHandle handle() const { return kNoPort; }
};

// The one way a front end opens the instrument's serial port: refused while another program
// holds a live UUCP lock on it (found under `roots`, the machine's own by default), then opened
// for exclusive use and set up as PortOpen does. Null with *error filled when it cannot.
std::unique_ptr<Port> OpenSerialPort(const std::string& device, PortOpenError* error = nullptr,
                                     const DiscoveryRoots& roots = {});

}  // namespace zorv
