#pragma once
// The virtual instrument on a pseudo-terminal of its own, started and with its trace cleared:
// the one way the tests of either framework bring it up. `started` says whether it came up and
// `error` why not, for the test to check in its framework's words.
#include <cstdio>
#include <string>

#include "sim/instrument.h"
#include "sim/pty_host.h"

struct SimHost {
  explicit SimHost(const zorv::sim::Memory& memory = zorv::sim::FactoryMemory(),
                   const zorv::sim::HostOptions& options = {})
      : host(options, memory) {
    started = host.Start(&error);
    if (!started) std::fprintf(stderr, "virtual instrument: %s\n", error.c_str());
    host.clearTrace();
  }
  zorv::sim::PtyHost host;
  bool started = false;
  std::string error;
};
