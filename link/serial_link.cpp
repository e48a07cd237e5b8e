/*
 * Ties an open port handle to an object that closes it on destruction. OpenSerialPort gets the
 * handle from PortOpenChecked, and the object passes its reads and writes on to PortRead and
 * PortWrite.
 */
#include "link/port.h"
#include "link/port_errors.h"

namespace zorv {

namespace {

class SerialPort final : public Port {
 public:
  explicit SerialPort(PortHandle handle) : handle_(handle) {}
  ~SerialPort() override { PortClose(handle_); }
  // A copy would close the same handle a second time.
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  ReadResult Read(std::uint8_t* buffer, std::size_t n) override { return PortRead(handle_, buffer, n); }
  std::size_t Write(const std::uint8_t* data, std::size_t n) override { return PortWrite(handle_, data, n); }
  PortHandle handle() const override { return handle_; }

 private:
  PortHandle handle_;
};

}  // namespace

std::unique_ptr<Port> OpenSerialPort(const std::string& device, PortOpenError* error,
                                     const DiscoveryRoots& roots) {
  const PortHandle handle = PortOpenChecked(device, roots, error);
  // The reason is then in *error, if the caller gave one.
  if (handle == kNoPort) return nullptr;
  return std::make_unique<SerialPort>(handle);
}

}  // namespace zorv
