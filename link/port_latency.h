#pragma once
// How long a USB serial adapter holds received bytes before passing them on. The instrument
// answers every 32-byte chunk of a write with one acknowledgement byte; an FTDI chip keeps such a
// lone byte for its latency timer (16 ms by default) unless the driver runs in low-latency mode.
#include <string>

#include "link/port_discovery.h"
#include "link/serial_port.h"

namespace zorv {

struct LatencyState {
  bool offered = false;     // the driver answers TIOCGSERIAL (no pty, no plain file)
  bool lowLatency = false;  // ASYNC_LOW_LATENCY is on
  int latencyTimerMs = -1;  // FTDI adapters: latency_timer from sysfs; -1 where there is none
  std::string error;        // why the port could not be asked, e.g. "open: Permission denied"
  std::string notAsked;     // why it was left closed, e.g. "the port is in use"
};

// On an open port: asks the driver for low-latency mode where it offers it (on FTDI adapters it
// also sets the latency timer to 1 ms). Returns whether the mode is on; a driver that has no such
// mode or refuses it (a pty, some UARTs) leaves the port as it was, and the open goes on.
bool RequestLowLatency(PortHandle port);

// The adapter's latency timer in ms from sysfs, or -1 when the driver has none.
int LatencyTimerMs(const PortInfo& port);

// The port's state as it is, for a port listing: opens the node briefly, changes nothing.
LatencyState PortLatency(const PortInfo& port);

// The low-latency mode in a word: "on", "off", "not offered", "not asked" or "unknown".
std::string LowLatencyWord(const LatencyState& state);

// "low latency on, latency timer 1 ms", "low latency not offered", "low latency not asked (the
// port is in use)", ...
std::string LatencyText(const LatencyState& state);

}  // namespace zorv
