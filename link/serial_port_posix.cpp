#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "link/low_latency.h"

namespace zorv {
namespace {

using Clock = std::chrono::steady_clock;

int Fd(PortHandle port) { return static_cast<int>(port); }

// Milliseconds left until the deadline, rounded up so that a wait never ends just short of it.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool Fail(PortOpenError* error, const char* step, int code) {
  if (error) {
    error->code = code;
    error->reason = std::string(step) + ": " + std::generic_category().message(code);
  }
  return false;
}

void MakeRaw(termios& t) {
  // Every byte 0x00 to 0xFF must pass unchanged, whatever mode an earlier program left behind.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INPCK | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
#ifdef IUCLC
  t.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads never block in the driver: poll() keeps the deadline.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// A pseudo-terminal has no modem lines: Linux answers ENOTTY, macOS EINVAL.
bool SetModemLine(int fd, unsigned long request, int line) {
  if (ioctl(fd, request, &line) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

bool Configure(int fd, bool* exclusive, PortOpenError* error) {
  // Is it a tty at all? Asked before the lock, so that a file such as /dev/null is never locked.
  termios t{};
  if (tcgetattr(fd, &t) != 0) return Fail(error, "tcgetattr", errno);
  // TIOCEXCL does not stop root; the lock does. It comes first so that a refused second opener
  // never touches the exclusive flag of the one that holds the port.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(error, "flock", errno);
  if (ioctl(fd, TIOCEXCL) != 0) return Fail(error, "TIOCEXCL", errno);
  *exclusive = true;

  MakeRaw(t);
  if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0) return Fail(error, "cfsetspeed", errno);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return Fail(error, "tcsetattr", errno);
  // tcsetattr succeeds when any part of the change took; check the parts the link depends on.
  termios now{};
  if (tcgetattr(fd, &now) != 0) return Fail(error, "tcgetattr", errno);
  if ((now.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8 || cfgetispeed(&now) != B9600 ||
      cfgetospeed(&now) != B9600 || (now.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
    return Fail(error, "tcsetattr", EINVAL);
  }

  // The instrument expects RTS on and DTR off.
  if (!SetModemLine(fd, TIOCMBIS, TIOCM_RTS)) return Fail(error, "TIOCMBIS RTS", errno);
  if (!SetModemLine(fd, TIOCMBIC, TIOCM_DTR)) return Fail(error, "TIOCMBIC DTR", errno);

  // A tty keeps unread bytes across close and reopen; a late answer left there would be taken as
  // the echo of the next command. Every open starts with an empty input queue.
  if (tcflush(fd, TCIFLUSH) != 0) return Fail(error, "tcflush", errno);
  return true;
}

}  // namespace

PortHandle PortOpen(const std::string& device, PortOpenError* error) {
  // O_NOCTTY: the instrument's port must never become our controlling terminal.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "open", errno);
    return kNoPort;
  }
  bool exclusive = false;
  if (!Configure(fd, &exclusive, error)) {
    if (exclusive) ioctl(fd, TIOCNXCL);
    close(fd);
    return kNoPort;
  }
  // A USB adapter answers each acknowledgement at once instead of after its latency timer.
  RequestLowLatency(static_cast<PortHandle>(fd));
  return static_cast<PortHandle>(fd);
}

ReadResult PortRead(PortHandle port, std::uint8_t* buffer, std::size_t n) {
  ReadResult result;
  if (port == kNoPort || n == 0) return result;
  const int fd = Fd(port);
  const auto deadline = Clock::now() + std::chrono::milliseconds(TransferTimeoutMs(n));
  while (result.count < n) {
    // With VMIN 0 an empty queue makes read() return 0, so wait in poll() first and read only
    // what it reports.
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      result.end = ReadEnd::Deadline;
      return result;
    }
    const bool hungUp = ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    const ssize_t r = ready < 0 ? -1 : read(fd, buffer + result.count, n - result.count);
    if (r > 0) {
      result.count += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && !hungUp) continue;
    // After a hang-up read gives 0 or EIO for ever: that ends this read, it is no reason to retry.
    result.end = ReadEnd::HangUp;
    return result;
  }
  return result;
}

std::size_t PortWrite(PortHandle port, const std::uint8_t* data, std::size_t n) {
  if (port == kNoPort || n == 0) return 0;
  const int fd = Fd(port);
  const auto deadline = Clock::now() + std::chrono::milliseconds(TransferTimeoutMs(n));
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t w = write(fd, data + sent, n - sent);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    const int wait = RemainingMs(deadline);
    if (wait == 0) break;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
  }
  return sent;
}

void PortClose(PortHandle port) {
  if (port == kNoPort) return;
  const int fd = Fd(port);
  // The exclusive flag belongs to the tty, which can outlive this descriptor (a pty lives as long
  // as its master): clear it so the next program can open the port.
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace zorv
