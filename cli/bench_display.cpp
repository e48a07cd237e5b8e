/*
 * Keeps one status line per port on stderr while worker threads do the work. The reporting methods
 * change a port's entry in lines_ under mutex_; their first argument is its index in the list
 * given to the constructor. When live, Run draws all entries from a thread of its own, so a report
 * waits for no terminal output of its own; otherwise Step and Finished print through Event. Stop
 * has to come before other output, as it joins that thread and draws the final state.
 */
#include "cli/bench_display.h"

#include <cstdlib>
#include <iostream>

namespace zorv::ctl {

namespace {

// A line wider than the terminal wraps, and the redraw would then climb too few lines.
std::size_t TerminalWidth() {
  const char* columns = std::getenv("COLUMNS");
  const int n = columns ? std::atoi(columns) : 0;
  // Unset, not a number (atoi gives 0) or under 20 all fall back to 80; the floor also keeps the
  // width less one in Text above zero.
  return n >= 20 ? static_cast<std::size_t>(n) : 80;
}

constexpr auto kRedraw = std::chrono::milliseconds(100);

// The redraw climbs with the cursor-up sequence; a Windows console shows it as text unless its
// virtual-terminal mode is on, so there every event gets a line of its own.
#ifdef _WIN32
constexpr bool kRedrawInPlace = false;
#else
constexpr bool kRedrawInPlace = true;
#endif

}  // namespace

BenchDisplay::BenchDisplay(const std::vector<std::string>& ports, bool live, bool quiet)
    : live_(live && !quiet && kRedrawInPlace), quiet_(quiet) {
  for (const std::string& port : ports) {
    lines_.emplace_back();
    lines_.back().port = port;
  }
  // Started last, since Run reads lines_, which must not grow once the thread is going.
  if (live_) drawer_ = std::thread([this] { Run(); });
}

BenchDisplay::~BenchDisplay() { Stop(); }

void BenchDisplay::Serial(std::size_t port, std::uint16_t serialNo) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_[port].serialNo = serialNo;
}

void BenchDisplay::Step(std::size_t port, const std::string& step, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& line = lines_[port];
  line.step = step;
  line.done = 0;
  line.command = 0;
  line.total = bytes;
  line.stepStart = Clock::now();
  Event(line, step);
}

void BenchDisplay::Bytes(std::size_t port, std::size_t done, char command) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& line = lines_[port];
  line.done = done;
  line.command = command;
}

void BenchDisplay::Finished(std::size_t port, const std::string& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& line = lines_[port];
  line.step = result;
  line.total = 0;
  line.finished = true;
  Event(line, result);
}

void BenchDisplay::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined with the mutex released, because Run needs it to leave its wait; holding it here would
  // deadlock.
  if (drawer_.joinable()) drawer_.join();
  if (live_) {
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
  }
}

std::string BenchDisplay::Text(const Line& line) const {
  std::string text =
      line.port + "  " +
      (line.serialNo ? "serial no. " + std::to_string(*line.serialNo) : std::string("serial no. ?")) + "  " +
      line.step;
  if (line.total > 0) {
    text += "  " + std::to_string(line.done) + "/" + std::to_string(line.total) + " bytes";
    const double elapsed = std::chrono::duration<double>(Clock::now() - line.stepStart).count();
    // With 300 of 1200 bytes done after 6 s, 6 * 900 / 300 gives 18 s left. While nothing is done
    // there is no estimate, which also avoids a division by zero.
    if (line.done > 0)
      text += ", " +
              std::to_string(
                  static_cast<int>(elapsed * static_cast<double>(line.total - line.done) / line.done + 0.5)) +
              " s left";
  }
  const std::size_t width = TerminalWidth() - 1;
  if (text.size() > width) text.resize(width);
  return text;
}

// Without a terminal: one line per event, whole, so that lines of several ports never mix.
void BenchDisplay::Event(const Line& line, const std::string& what) const {
  if (live_ || quiet_) return;
  std::cerr << "zorvctl: " + line.port +
                   (line.serialNo ? " (serial no. " + std::to_string(*line.serialNo) + ")" : std::string()) +
                   ": " + what + "\n"
            << std::flush;
}

void BenchDisplay::Draw() {
  std::string frame;
  // The first frame has no lines of its own to climb over; with three ports the later ones send
  // ESC[3A.
  if (drawn_) frame += "\x1b[" + std::to_string(lines_.size()) + "A";  // back to the first line
  for (const Line& line : lines_) frame += "\r\x1b[K" + Text(line) + "\n";
  std::cerr << frame << std::flush;
  drawn_ = true;
}

void BenchDisplay::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    Draw();
    // The wait releases the mutex, so ports can report between frames, and Stop cuts it short.
    wake_.wait_for(lock, kRedraw, [this] { return stopping_; });
  }
}

void BenchProgress::ChunkAcknowledged(const Step& step, std::size_t chunk, int units) {
  (void)units;
  display_->Bytes(port_, acknowledged_.After(step, chunk), static_cast<char>(step.letter));
}

}  // namespace zorv::ctl
