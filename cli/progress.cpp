/*
 * Draws one stderr line that is rewritten as chunks are acknowledged. Each acknowledgement becomes
 * a byte position in the write, the position gives the time left, and both go into a line fitted
 * to the terminal. Positions and times are worked out by walking kWriteSteps, so chunks must be
 * reported in that table's order and with the same choice of curves as the bar was built with.
 */
#include "cli/progress.h"

#include <algorithm>
#include <iostream>

#include "link/serial_port.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zorv::ctl {

namespace {

constexpr int kBarWidth = 30;
// 9600 baud with ten bits to an 8N1 byte makes 960 bytes a second.
constexpr double kBytesPerSecond = static_cast<double>(kLinkBaud) / kLinkBitsPerByte;
// The cost of an acknowledgement is sampled twice a second; three samples within a tenth (or a
// millisecond) of each other are steady.
constexpr double kSampleSeconds = 0.5;
constexpr double kSteadyRatio = 1.1;
constexpr double kSteadySeconds = 0.001;

// The terminal's width in columns; 80 where it says none.
int StderrColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The call fails when stderr is redirected, which leads to the fallback of 80. Window edges are
  // inclusive, hence the + 1.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

}  // namespace

std::string ProgressLine(std::size_t done, std::size_t total, int secondsLeft, int columns) {
  std::string counts = std::to_string(done) + "/" + std::to_string(total) + " bytes";
  if (secondsLeft >= 0) counts += ", " + std::to_string(secondsLeft) + " s left";
  // "3840/7874 bytes, 5 s left" has 25 characters: 80 columns leave room for 50, so the bar gets
  // its full 30; 40 columns leave 10.
  const int room = columns - 1 - static_cast<int>(counts.size()) - 4;  // "[", "]" and two blanks
  const int width = std::min(kBarWidth, room);
  // Without room for five cells only the counts remain, cut to fit. The max keeps a width of 0
  // from becoming a huge unsigned length.
  if (width < 5) return counts.substr(0, static_cast<std::size_t>(std::max(columns - 1, 0)));
  const std::size_t bar = static_cast<std::size_t>(width);
  // An empty total counts as full and avoids dividing by zero. `done` must not exceed `total`, or
  // bar - filled below wraps around.
  const std::size_t filled = total == 0 ? bar : done * bar / total;
  return "[" + std::string(filled, '#') + std::string(bar - filled, '-') + "]  " + counts;
}

// Has to count the same steps as RestOfWrite: the last redraw is let through because `done` equals
// this total.
std::size_t WriteBytesTotal(bool withCurves) {
  std::size_t total = 0;
  for (const Step& step : kWriteSteps)
    if (withCurves || !step.curves) total += step.payloadBytes;
  return total;
}

namespace {

struct Rest {
  std::size_t lineBytes = 0;  // both ways
  std::size_t acknowledgements = 0;
};

// Lays the steps end to end and counts what lies beyond `done`. A 64-byte step in 32-byte chunks
// costs 1 + 2 * 33 = 67 line bytes when not begun, and 33 with one acknowledgement once 32 bytes
// are done.
Rest RestOfWrite(std::size_t done, bool withCurves) {
  Rest rest;
  std::size_t before = 0;
  for (const Step& step : kWriteSteps) {
    if (step.curves && !withCurves) continue;
    const std::size_t end = before + step.payloadBytes;
    if (done < end) {
      const std::size_t from = done > before ? done - before : 0;
      if (from == 0) rest.lineBytes += 1;  // the command letter
      const std::size_t chunks = (step.payloadBytes - from) / step.chunkBytes;
      // The extra byte per chunk is its acknowledgement coming back.
      rest.lineBytes += chunks * (step.chunkBytes + 1);
      rest.acknowledgements += chunks;
    }
    before = end;
  }
  return rest;
}

}  // namespace

double WireSecondsLeft(std::size_t done, bool withCurves) {
  return static_cast<double>(RestOfWrite(done, withCurves).lineBytes) / kBytesPerSecond;
}

std::size_t AcknowledgementsLeft(std::size_t done, bool withCurves) {
  return RestOfWrite(done, withCurves).acknowledgements;
}

// What is done is the whole write less what is left. Elapsed time beyond the line's share, divided
// by the acknowledgements so far, is an average since the start, not the cost of the latest chunk
// alone.
int TimeLeft::Seconds(std::size_t done, double elapsed) {
  const double wireLeft = WireSecondsLeft(done, withCurves_);
  const double wireDone = WireSecondsLeft(0, withCurves_) - wireLeft;
  const std::size_t acksLeft = AcknowledgementsLeft(done, withCurves_);
  const std::size_t acksDone = AcknowledgementsLeft(0, withCurves_) - acksLeft;
  // lastSample_ starts at -1, so the first acknowledgement is sampled at once. Requiring acksDone
  // above 0 also protects the division.
  if (acksDone > 0 && elapsed - lastSample_ >= kSampleSeconds) {
    lastSample_ = elapsed;
    cost_[samples_ % 3] = std::max(0.0, (elapsed - wireDone) / static_cast<double>(acksDone));
    ++samples_;
  }
  double cost = 0;
  if (samples_ >= 3) {
    const double low = std::min({cost_[0], cost_[1], cost_[2]});
    const double high = std::max({cost_[0], cost_[1], cost_[2]});
    // Costs of 0.020, 0.021 and 0.0215 s are steady, and the newest is used. The absolute limit
    // lets costs near zero settle, where a tenth is next to nothing. While samples disagree the
    // cost stays 0 and only line time counts.
    if (high <= low * kSteadyRatio || high - low <= kSteadySeconds) cost = cost_[(samples_ - 1) % 3];
  }
  return static_cast<int>(wireLeft + cost * static_cast<double>(acksLeft) + 0.5);
}

// Chunks count from 0 within their step, so chunk 0 of a 32-byte chunk size gives before_ + 32. A
// new letter means the previous step is complete, and its whole payload moves into before_; a step
// that is never reported adds nothing.
std::size_t AcknowledgedBytes::After(const Step& step, std::size_t chunk) {
  if (step.letter != current_) {
    if (current_ != 0)
      for (const Step& s : kWriteSteps)
        if (s.letter == current_) before_ += s.payloadBytes;
    current_ = step.letter;
  }
  return before_ + (chunk + 1) * step.chunkBytes;
}

ProgressBar::ProgressBar(bool withCurves) : total_(WriteBytesTotal(withCurves)), left_(withCurves) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::ChunkAcknowledged(const Step& step, std::size_t chunk, int units) {
  (void)units;
  // Must run for every chunk, ahead of the redraw limit: a short step whose chunks were all
  // skipped would otherwise be missing from before_.
  const std::size_t done = acknowledged_.After(step, chunk);
  const auto now = Clock::now();
  // A dozen redraws a second are plenty for a line a person reads.
  if (done != total_ && now - drawn_ < std::chrono::milliseconds(80)) return;
  drawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressLine(done, total_, left_.Seconds(done, elapsed), StderrColumns());
  // Blanks over what a longer line before left, so that "36 s left" never reads "6 s leftt".
  const std::size_t length = line.size();
  if (length < shown_) line += std::string(shown_ - length, ' ');
  shown_ = length;
  std::cerr << '\r' << line << std::flush;
  open_ = true;
}

// open_ makes a second call harmless, so an explicit Finish and the destructor together end the
// line once, and a bar that never drew prints nothing.
void ProgressBar::Finish() {
  if (open_) std::cerr << std::endl;
  open_ = false;
}

}  // namespace zorv::ctl
