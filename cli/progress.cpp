#include "cli/progress.h"

#include <cstdio>
#include <iostream>

namespace zorv::ctl {

std::string ProgressLine(std::size_t done, std::size_t total, int secondsLeft) {
  constexpr std::size_t kWidth = 30;
  const std::size_t filled = total == 0 ? kWidth : done * kWidth / total;
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "]  ";
  line += std::to_string(done) + "/" + std::to_string(total) + " bytes";
  if (secondsLeft >= 0) line += ", " + std::to_string(secondsLeft) + " s left";
  return line;
}

std::size_t WriteBytesTotal(bool withCurves) {
  std::size_t total = 0;
  for (const Step& step : kWriteSteps)
    if (withCurves || !step.curves) total += step.payloadBytes;
  return total;
}

ProgressBar::ProgressBar(bool withCurves) : total_(WriteBytesTotal(withCurves)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::ChunkAcknowledged(const Step& step, std::size_t chunk, int units) {
  (void)units;
  if (step.letter != current_) {
    if (current_ != 0)
      for (const Step& s : kWriteSteps)
        if (s.letter == current_) before_ += s.payloadBytes;
    current_ = step.letter;
  }
  const std::size_t done = before_ + (chunk + 1) * step.chunkBytes;
  const auto now = Clock::now();
  // A dozen redraws a second are plenty for a line a person reads.
  if (done != total_ && now - drawn_ < std::chrono::milliseconds(80)) return;
  drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const int left =
      done == 0 ? -1 : static_cast<int>(elapsed * static_cast<double>(total_ - done) / done + 0.5);
  std::cerr << '\r' << ProgressLine(done, total_, left) << std::flush;
  open_ = true;
}

void ProgressBar::Finish() {
  if (open_) std::cerr << std::endl;
  open_ = false;
}

}  // namespace zorv::ctl
