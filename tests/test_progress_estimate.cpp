// The time left of zorvctl's progress line, on a clock of the test's making: the line's own time
// until the pace has settled, then the pace that was measured.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace {

using zorv::ctl::AcknowledgementsLeft;
using zorv::ctl::TimeLeft;
using zorv::ctl::WireSecondsLeft;
using zorv::ctl::WriteBytesTotal;

// 9600 baud 8N1 is 960 bytes a second. Without the curves: 194 bytes, each acknowledged, and
// nine letters: 397 bytes. With them: 7874 bytes, 434 acknowledgements and ten letters.
TEST(ProgressEstimate, WireTimeCountsBytesAcknowledgementsAndLetters) {
  EXPECT_DOUBLE_EQ(WireSecondsLeft(0, false), 397 / 960.0);
  EXPECT_DOUBLE_EQ(WireSecondsLeft(0, true), 8318 / 960.0);
  EXPECT_DOUBLE_EQ(WireSecondsLeft(WriteBytesTotal(true), true), 0);
  std::size_t before = 0;
  for (const zorv::Step& s : zorv::kWriteSteps) {
    if (s.letter == zorv::kWriteCurves) break;
    before += s.payloadBytes;
  }
  // At the start of the curves: 240 chunks of 33 bytes on the line, the letter B, then C.
  EXPECT_DOUBLE_EQ(WireSecondsLeft(before, true), (1 + 240 * 33 + 1 + 2 * 2) / 960.0);
}

// A write behind a USB adapter that holds every answer 16 ms: the line's time first, then the
// line's time plus 16 ms for every acknowledgement still to come, once three samples agree. The
// one-byte commands come first, so a pace measured per byte there would make the curves
// (32 bytes an acknowledgement) look four times longer than they take.
TEST(ProgressEstimate, LineTimeFirstThenWhatEachAcknowledgementCosts) {
  constexpr double kLatency = 0.016;
  TimeLeft left(true);
  const double wireTotal = WireSecondsLeft(0, true);
  const std::size_t acksTotal = AcknowledgementsLeft(0, true);
  EXPECT_EQ(acksTotal, 434u);
  const std::size_t total = WriteBytesTotal(true);
  std::vector<int> estimates;
  std::vector<double> truth;
  for (std::size_t done = 32; done <= total; done += done < 194 ? 32 : 32 * 16) {
    const double elapsed = wireTotal - WireSecondsLeft(done, true) +
                           kLatency * static_cast<double>(acksTotal - AcknowledgementsLeft(done, true));
    estimates.push_back(left.Seconds(done, elapsed));
    truth.push_back(WireSecondsLeft(done, true) +
                    kLatency * static_cast<double>(AcknowledgementsLeft(done, true)));
  }
  ASSERT_GE(estimates.size(), 10u);
  // The first estimate is the line's time of what is left, not a guess from one sample.
  EXPECT_EQ(estimates[0], static_cast<int>(WireSecondsLeft(32, true) + 0.5));
  // From the fourth redraw on, the cost is steady: the estimate is the truth, to the second.
  for (std::size_t i = 3; i < estimates.size(); ++i) EXPECT_NEAR(estimates[i], truth[i], 1.0) << i;
}

}  // namespace
