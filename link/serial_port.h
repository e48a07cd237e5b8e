#pragma once
// The port seam: open, read with a deadline, write, close. Nothing else of the protocol code
// touches a serial device. POSIX termios here; a Win32 file can sit behind the same calls.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv {

using PortHandle = std::intptr_t;
constexpr PortHandle kNoPort = -1;

// A transfer of n bytes is allowed n + 500 ms in all (no interval time-out between bytes).
constexpr int TransferTimeoutMs(std::size_t n) { return static_cast<int>(n) + 500; }

struct PortOpenError {
  int code = 0;        // errno of the failing call
  std::string reason;  // the system's text for it, and which step failed
};

// Opens the device for exclusive use and sets it up as the instrument's link: 9600 8N1, raw,
// no flow control, RTS on, DTR off. Flushes the input queue. Returns kNoPort on failure.
PortHandle PortOpen(const std::string& device, PortOpenError* error = nullptr);

// Returns the count of bytes read: n, or fewer when the deadline passed or the line hung up.
std::size_t PortRead(PortHandle port, std::uint8_t* buffer, std::size_t n);

// Returns the count of bytes handed to the driver within the deadline.
std::size_t PortWrite(PortHandle port, const std::uint8_t* data, std::size_t n);

void PortClose(PortHandle port);

}  // namespace zorv
