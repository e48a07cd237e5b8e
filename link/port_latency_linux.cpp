/*
 * Reads a port's latency timer from sysfs and asks its driver for the low-latency flag. The timer
 * is read first and without the node, so it is reported even when the open fails. A refused ioctl
 * just leaves offered false and sets no error.
 */
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "link/port_latency.h"

namespace zorv {

int LatencyTimerMs(const PortInfo& port) {
  if (port.sysDir.empty()) return -1;
  std::ifstream in(port.sysDir + "/device/latency_timer");
  int ms = -1;
  // A missing file and text that is no number end here alike.
  if (!(in >> ms)) return -1;
  return ms;
}

LatencyState PortLatency(const PortInfo& port) {
  LatencyState state;
  state.latencyTimerMs = LatencyTimerMs(port);
  // O_NONBLOCK: no wait for a carrier line.
  const int fd = open(port.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state.error = "open: " + std::generic_category().message(errno);
    return state;
  }
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
    state.offered = true;
    state.lowLatency = (info.flags & ASYNC_LOW_LATENCY) != 0;
  }
  close(fd);
  return state;
}

}  // namespace zorv
