#pragma once
// What a command on several ports shows while it runs, on stderr: one line per port redrawn in
// place on a terminal (port, serial number, step, bytes, time left), else one line per event.
// Every port's thread reports to it; the drawing is its own thread's, a few times a second.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress.h"
#include "session/session.h"

namespace zorv::ctl {

class BenchDisplay {
 public:
  // `live`: stderr is a terminal; `quiet`: nothing at all.
  BenchDisplay(const std::vector<std::string>& ports, bool live, bool quiet);
  ~BenchDisplay();
  BenchDisplay(const BenchDisplay&) = delete;
  BenchDisplay& operator=(const BenchDisplay&) = delete;

  void Serial(std::size_t port, std::uint16_t serialNo);
  // A new step ("reading", "writing", "verifying"); `bytes` is what the step moves, 0 for none.
  void Step(std::size_t port, const std::string& step, std::size_t bytes = 0);
  // Bytes acknowledged in the step, during `command` (a write's letter).
  void Bytes(std::size_t port, std::size_t done, char command);
  void Finished(std::size_t port, const std::string& result);
  // The last drawing; the lines stay on the terminal above what follows.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string port;
    std::optional<std::uint16_t> serialNo;
    std::string step = "waiting";
    std::size_t done = 0;
    std::size_t total = 0;
    char command = 0;  // the write command on the wire
    Clock::time_point stepStart = Clock::now();
    bool finished = false;
  };
  std::string Text(const Line& line) const;  // under mutex_
  void Event(const Line& line, const std::string& what) const;
  void Draw();  // under mutex_
  void Run();

  const bool live_;
  const bool quiet_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Line> lines_;
  bool drawn_ = false;
  bool stopping_ = false;
  std::thread drawer_;
};

// A port's write as the display shows it: the payload bytes acknowledged so far.
class BenchProgress : public SessionObserver {
 public:
  BenchProgress(BenchDisplay* display, std::size_t port) : display_(display), port_(port) {}
  void ChunkAcknowledged(const Step& step, std::size_t chunk, int units) override;

 private:
  BenchDisplay* display_;
  std::size_t port_;
  AcknowledgedBytes acknowledged_;
};

}  // namespace zorv::ctl
