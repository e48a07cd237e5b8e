#pragma once
// A detected port's low-latency mode and latency timer, for the port listing (see low_latency.h
// for why they matter).
#include <string>

#include "link/port_discovery.h"

namespace zorv {

struct LatencyState {
  bool offered = false;     // the driver answers TIOCGSERIAL (no pty, no plain file)
  bool lowLatency = false;  // ASYNC_LOW_LATENCY is on
  int latencyTimerMs = -1;  // FTDI adapters: latency_timer from sysfs; -1 where there is none
  std::string error;        // why the port could not be asked, e.g. "open: Permission denied"
  std::string notAsked;     // why it was left closed, e.g. "the port is in use"
};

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
