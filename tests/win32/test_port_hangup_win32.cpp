// The instrument behind ZORV_INSTRUMENT_PORT closes its side on the range table command "p" and
// comes back as a new device a second later, as a USB adapter pulled and plugged in again.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port.h"

using namespace zorv;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string InstrumentPort() {
  const char* value = std::getenv("ZORV_INSTRUMENT_PORT");
  return value && *value ? value : "COM2";
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool Probe(PortHandle port) {
  const std::uint8_t probe = 0x03;
  std::uint8_t answer[2] = {};
  return PortWrite(port, &probe, 1) == 1 && PortRead(port, answer, 2).count == 1 && answer[0] == 0x03;
}

TEST(PortHangUpWin32, TransfersEndWithinTheirDeadlinesThenThePortOpensAgain) {
  const PortHandle port = PortOpen(InstrumentPort());
  ASSERT_NE(port, kNoPort);
  ASSERT_TRUE(Probe(port));

  const std::uint8_t command = 'p';
  ASSERT_EQ(PortWrite(port, &command, 1), 1u);
  Bytes buffer(129);
  // Each transfer after the hang-up ends by its deadline at the latest; none waits on a dead line.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const ReadResult read = PortRead(port, buffer.data(), buffer.size());
    const std::size_t got = read.count;
    const double ms = MsSince(start);
    std::printf("read of 129 bytes after the hang-up: %zu in %.1f ms (deadline %d ms), %s\n", got, ms,
                TransferTimeoutMs(129), read.end == ReadEnd::HangUp ? "hang-up" : "deadline");
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(read.end, ReadEnd::HangUp);
    EXPECT_LT(ms, TransferTimeoutMs(129) + 400);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t sent = PortWrite(port, buffer.data(), 10);
  const double ms = MsSince(start);
  std::printf("write of 10 bytes after the hang-up: %zu in %.1f ms\n", sent, ms);
  EXPECT_LT(ms, TransferTimeoutMs(10) + 400);
  PortClose(port);

  // The instrument returns as a new device under the same name; a fresh open finds it.
  bool back = false;
  const auto unplugged = std::chrono::steady_clock::now();
  while (!back && MsSince(unplugged) < 5000) {
    const PortHandle again = PortOpen(InstrumentPort());
    back = again != kNoPort && Probe(again);
    PortClose(again);
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(back);
  std::printf("port open and answering again after %.0f ms\n", MsSince(unplugged));
}

}  // namespace
