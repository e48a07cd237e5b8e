// The time left of zorvctl's progress line, on a clock of the test's making: the line's own time
// until the pace has settled, then the pace that was measured.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace {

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

// A write that goes 2.5 times slower than its line (an adapter's latency on every
// acknowledgement): the line's time first, the measured pace once three samples agree.
TEST(ProgressEstimate, LineTimeFirstThenTheMeasuredPace) {
  TimeLeft left(true);
  const double wireTotal = WireSecondsLeft(0, true);
  const std::size_t total = WriteBytesTotal(true);
  std::vector<int> estimates;
  std::vector<double> truth;
  for (std::size_t done = 194; done <= total; done += 32 * 24) {
    const double wireDone = wireTotal - WireSecondsLeft(done, true);
    const double elapsed = 2.5 * wireDone;
    estimates.push_back(left.Seconds(done, elapsed));
    truth.push_back(2.5 * WireSecondsLeft(done, true));
  }
  ASSERT_GE(estimates.size(), 8u);
  // The first estimate is the line's time of what is left, not a guess from one sample.
  EXPECT_EQ(estimates[0], static_cast<int>(WireSecondsLeft(194, true) + 0.5));
  // From the fourth redraw on, the pace is steady: the estimate is the truth, to the second.
  for (std::size_t i = 3; i < estimates.size(); ++i) EXPECT_NEAR(estimates[i], truth[i], 1.0) << i;
}

}  // namespace
