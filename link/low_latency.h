#pragma once
// A USB serial adapter holds received bytes for its latency timer (16 ms by default on an FTDI
// chip) before passing them on, unless its driver runs in low-latency mode. The instrument answers
// every 32-byte chunk of a write with one acknowledgement byte, so each chunk would wait for it.
#include "link/serial_port.h"

namespace zorv {

// On an open port: asks the driver for low-latency mode where it offers it (on FTDI adapters it
// also sets the latency timer to 1 ms). Returns whether the mode is on; a driver that has no such
// mode or refuses it (a pty, some UARTs) leaves the port as it was, and the open goes on.
bool RequestLowLatency(PortHandle port);

}  // namespace zorv
