#pragma once
// The progress bar of a long write on stderr: bytes acknowledged, bytes in all, time left.
#include <chrono>
#include <cstddef>
#include <string>

#include "session/session.h"

namespace zorv::ctl {

// "[##########----------]  3840/7874 bytes, 5 s left"; `secondsLeft` below 0 prints no time.
std::string ProgressLine(std::size_t done, std::size_t total, int secondsLeft);

// Payload bytes of a write, with or without the curves.
std::size_t WriteBytesTotal(bool withCurves);

class ProgressBar : public SessionObserver {
 public:
  explicit ProgressBar(bool withCurves);
  ~ProgressBar() override;
  void ChunkAcknowledged(const Step& step, std::size_t chunk, int units) override;
  void Finish();  // ends the line; also done by the destructor

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  std::size_t before_ = 0;  // bytes of the commands completed before the current one
  std::uint8_t current_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  bool open_ = false;
};

}  // namespace zorv::ctl
