#pragma once
// A virtual instrument on a real pseudo-terminal, and the traffic it saw, for the session's
// tests. No Qt in the test code.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "sim/pty_host.h"
#include "tests/support/sim_host.h"
#include "tests/support/wire_trace_cases.h"

struct SimOnPty : SimHost {
  explicit SimOnPty(const zorv::sim::Memory& memory = zorv::sim::FactoryMemory()) : SimHost(memory) {
    EXPECT_TRUE(started) << error;
  }
  std::string device() const { return host.devicePath(); }

  // The traffic so far, once the line has been quiet for a while.
  std::string Traffic() const {
    return wire::QuietTraffic(host, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }
};

// The checksums of WriteTextsSet's fields over the curves the tests use, worked out apart from
// the tool and the virtual instrument (a bit-by-bit CRC-16/X-25 over the 7811-byte image).
constexpr std::uint16_t kWriteTextsCrcFactoryCurves = 0x678E;  // FactoryMemory's curves
constexpr std::uint16_t kWriteTextsCrcCurves13 = 0xFB53;       // byte i = i * 13 + 5
constexpr std::uint16_t kWriteTextsCrcCurves5A = 0x988B;       // every byte 0x5A
constexpr std::uint16_t kWriteTextsCrcZeroCurves = 0x6320;     // every byte 0

// The set the window sends for wire::kWriteTexts, written out from the instrument's encodings
// by hand, with one of the checksums above.
inline zorv::ParameterSet WriteTextsSet(std::uint16_t crc) {
  zorv::ParameterSet s;
  s.dateCodes = {31325, 31929, 1072};  // 2015.12.31, 2049.12.31, 2002.07.01
  s.rangeCountByte = static_cast<std::uint8_t>(wire::kWriteTexts.rangeCount + 1);
  for (int n = 0; n < 128; ++n)
    s.ranges[n] = static_cast<std::uint8_t>(n == 0 ? 0 : wire::WindowTexts::Range(n));
  s.coefficient = 4660;
  s.serialNo = 258;
  const std::uint8_t text[] = {'S', 'e', 'r', 'w', 'i', 's', ' ', 0xB3, 0xF3, 'd', 0x9F};
  for (std::size_t i = 0; i < sizeof text; ++i) s.infoText[i] = text[i];
  s.crc = crc;
  return s;
}
