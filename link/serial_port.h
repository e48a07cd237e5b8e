#pragma once
// The port seam: open, read with a deadline, write, close. Nothing else of the protocol code
// touches a serial device. POSIX termios in serial_port_posix.cpp, the Win32 comm calls in
// serial_port_win32.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorv {

// A descriptor on POSIX, a HANDLE on Windows; -1 is INVALID_HANDLE_VALUE there as well.
using PortHandle = std::intptr_t;
constexpr PortHandle kNoPort = -1;

// A transfer of n bytes is allowed n + 500 ms in all (no interval time-out between bytes).
constexpr int TransferTimeoutMs(std::size_t n) { return static_cast<int>(n) + 500; }

struct PortOpenError {
  int code = 0;        // errno of the failing call; GetLastError() on Windows
  std::string reason;  // the system's text for it, and which step failed
};

// The instrument's line: 9600 baud, 8N1 (start bit, eight data bits, stop bit: ten bit times a byte).
constexpr int kLinkBaud = 9600;
constexpr int kLinkBitsPerByte = 10;

// Opens the device for exclusive use and sets it up as the instrument's link: 9600 8N1, raw,
// no flow control, RTS on, DTR off. Flushes the input queue. Returns kNoPort on failure.
// On Windows "COM1" to "COM4" (any COMn, a trailing colon allowed) and \\.\COMn are ports.
PortHandle PortOpen(const std::string& device, PortOpenError* error = nullptr);

// How a read ended: with all n bytes, at its deadline, or early because the line went away (the
// other side closed, the adapter was pulled). A read on no port, or of no bytes, is Complete.
enum class ReadEnd { Complete, Deadline, HangUp };

struct ReadResult {
  std::size_t count = 0;  // bytes read: n when Complete, fewer otherwise
  ReadEnd end = ReadEnd::Complete;
};

// Reads n bytes within TransferTimeoutMs(n).
ReadResult PortRead(PortHandle port, std::uint8_t* buffer, std::size_t n);

// Returns the count of bytes handed to the driver within the deadline.
std::size_t PortWrite(PortHandle port, const std::uint8_t* data, std::size_t n);

void PortClose(PortHandle port);

}  // namespace zorv
