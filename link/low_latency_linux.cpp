/*
 * Switches on a serial driver's low-latency flag through its settings ioctls.
 */
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "link/low_latency.h"

namespace zorv {

bool RequestLowLatency(PortHandle port) {
  if (port == kNoPort) return false;
  const int fd = static_cast<int>(port);
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return false;  // a pty: ENOTTY
  if (info.flags & ASYNC_LOW_LATENCY) return true;
  // TIOCSSERIAL takes the whole struct, so every other field goes back as read.
  info.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &info) == 0;
}

}  // namespace zorv
