#pragma once
// The progress bar of a long write on stderr: bytes acknowledged, bytes in all, time left.
#include <chrono>
#include <cstddef>
#include <string>

#include "session/session.h"

namespace zorv::ctl {

// "[##########----------]  3840/7874 bytes, 5 s left"; `secondsLeft` below 0 prints no time.
// The bar narrows (and at last goes) so that the line stays within `columns` - 1 characters:
// a line that reaches the last column wraps on many terminals, and \r then redraws only its end.
std::string ProgressLine(std::size_t done, std::size_t total, int secondsLeft, int columns = 80);

// Payload bytes of a write, with or without the curves.
std::size_t WriteBytesTotal(bool withCurves);

// Seconds the line needs at 9600 baud 8N1 for the rest of a write, from `done` payload bytes on:
// each chunk out, its acknowledgement back, and the command letter of every step not yet begun.
double WireSecondsLeft(std::size_t done, bool withCurves);
// The acknowledgements still to come from `done` payload bytes on.
std::size_t AcknowledgementsLeft(std::size_t done, bool withCurves);

// The time left: the line's time until the measured pace has settled, then the line's time plus
// what each acknowledgement was measured to cost beyond it (an adapter's latency, the instrument
// storing). Per acknowledgement, not per byte: a one-byte chunk and a 32-byte chunk wait alike.
class TimeLeft {
 public:
  explicit TimeLeft(bool withCurves) : withCurves_(withCurves) {}
  int Seconds(std::size_t done, double elapsed);

 private:
  bool withCurves_;
  double lastSample_ = -1;      // elapsed time of the last sample
  double cost_[3] = {0, 0, 0};  // seconds beyond the line per acknowledgement, the last three samples
  int samples_ = 0;
};

// The payload bytes a write has had acknowledged, told chunk by chunk as they are.
class AcknowledgedBytes {
 public:
  std::size_t After(const Step& step, std::size_t chunk);

 private:
  std::size_t before_ = 0;  // bytes of the commands completed before the current one
  std::uint8_t current_ = 0;
};

class ProgressBar : public SessionObserver {
 public:
  explicit ProgressBar(bool withCurves);
  ~ProgressBar() override;
  void ChunkAcknowledged(const Step& step, std::size_t chunk, int units) override;
  void Finish();  // ends the line; also done by the destructor

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  AcknowledgedBytes acknowledged_;
  TimeLeft left_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  std::size_t shown_ = 0;  // characters of the line on screen, to be blanked by a shorter one
  bool open_ = false;
};

}  // namespace zorv::ctl
