#include <windows.h>

#include <chrono>
#include <string>

#include "link/com_ports.h"
#include "link/serial_port.h"
#include "settings/windows_text.h"

namespace zorv {
namespace {

HANDLE Handle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

bool Fail(PortOpenError* error, const char* step, DWORD code) {
  if (error) {
    error->code = static_cast<int>(code);
    error->reason = std::string(step) + ": " + WindowsErrorText(code);
  }
  return false;
}

// "COM1" to "COM4" (any COMn, with or without the colon) become \\.\COMn: only that form reaches
// COM10 and above. Anything else, \\.\COMn included, is opened as given.
std::string DevicePath(const std::string& device) {
  std::string name = device;
  if (!name.empty() && name.back() == ':') name.pop_back();
  return IsComName(name) ? "\\\\.\\" + name : device;
}

bool Configure(HANDLE h, PortOpenError* error) {
  // A COM name that Wine maps to a vanished device still opens; the first comm call is what fails.
  // On Windows it also refuses handles that are no serial port (a file, a printer).
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return Fail(error, "GetCommState", GetLastError());

  // Only these members change; Xon/Xoff limits and the special characters keep the driver's values.
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;  // the instrument expects DTR off and RTS on
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) return Fail(error, "SetCommState", GetLastError());
  // SetCommState may accept a speed or frame the driver then does not keep; check what it kept.
  DCB now{};
  now.DCBlength = sizeof now;
  if (!GetCommState(h, &now)) return Fail(error, "GetCommState", GetLastError());
  if (now.BaudRate != CBR_9600 || now.ByteSize != 8 || now.Parity != NOPARITY || now.StopBits != ONESTOPBIT)
    return Fail(error, "SetCommState", ERROR_INVALID_PARAMETER);

  // A read of n bytes ends with the n-th byte or after n + 500 ms; a write is bounded the same way,
  // so a line held up by a driver never blocks the caller for good.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 1;
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(TransferTimeoutMs(0));
  timeouts.WriteTotalTimeoutMultiplier = 1;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(TransferTimeoutMs(0));
  if (!SetCommTimeouts(h, &timeouts)) return Fail(error, "SetCommTimeouts", GetLastError());

  // Queue sizes are a request to the driver; several USB adapters refuse them and work all the same.
  SetupComm(h, 8192, 8192);

  // A fresh Windows handle starts with empty queues, a redirected port (Wine on a tty, some
  // network COM drivers) may not: a late answer left there would pass for the next echo.
  if (!PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT))
    return Fail(error, "PurgeComm", GetLastError());
  return true;
}

}  // namespace

PortHandle PortOpen(const std::string& device, PortOpenError* error) {
  // Share mode 0: a second program that opens the port is refused, as the instrument's link is ours.
  const HANDLE h = CreateFileA(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(error, "CreateFile", GetLastError());
    return kNoPort;
  }
  if (!Configure(h, error)) {
    CloseHandle(h);
    return kNoPort;
  }
  return reinterpret_cast<PortHandle>(h);
}

ReadResult PortRead(PortHandle port, std::uint8_t* buffer, std::size_t n) {
  ReadResult result;
  if (port == kNoPort || n == 0) return result;
  // One call: the driver applies the n + 500 ms total time-out set at open.
  constexpr auto kEarlyEnd = std::chrono::milliseconds(100);  // a scheduler that wakes us late
  const auto start = std::chrono::steady_clock::now();
  DWORD got = 0;
  const bool ok = ReadFile(Handle(port), buffer, static_cast<DWORD>(n), &got, nullptr);
  result.count = got;
  if (result.count == n) return result;
  // A short read on a line that has gone: ReadFile fails or ends before its time-out (an adapter
  // pulled), or the driver then refuses to report the line's state (Wine on a tty whose far end
  // closed: ERROR_NOT_READY). A quiet line that is still there passes all three.
  const bool early =
      std::chrono::steady_clock::now() - start < std::chrono::milliseconds(TransferTimeoutMs(n)) - kEarlyEnd;
  DWORD errors = 0;
  COMSTAT status{};
  const bool lineThere = ClearCommError(Handle(port), &errors, &status);
  result.end = !ok || early || !lineThere ? ReadEnd::HangUp : ReadEnd::Deadline;
  return result;
}

std::size_t PortWrite(PortHandle port, const std::uint8_t* data, std::size_t n) {
  if (port == kNoPort || n == 0) return 0;
  DWORD sent = 0;
  WriteFile(Handle(port), data, static_cast<DWORD>(n), &sent, nullptr);
  return sent;
}

void PortClose(PortHandle port) {
  if (port == kNoPort) return;
  CloseHandle(Handle(port));
}

}  // namespace zorv
