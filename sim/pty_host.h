#pragma once
// Runs an Instrument on the master side of a pseudo-terminal, in a thread of its own. The tool
// opens the slave device path like any serial port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/instrument.h"

namespace zorv::sim {

struct TraceEntry {
  enum class Direction { FromTool, ToTool, Opened, Closed } direction;
  std::uint8_t byte = 0;
  std::chrono::steady_clock::time_point time;
};

struct HostOptions {
  bool pace = false;      // 9600 baud 8N1: 1.0417 ms per byte, on absolute deadlines
  int answerDelayMs = 0;  // held before each answer, as a USB adapter's driver may (0..16)
  std::string linkPath;   // when set, a symlink to the slave device, renewed on replug
  std::string statePath;  // when set, memory loaded at start and saved after every write
  // The device side left as a terminal program finds a fresh tty (canonical, echo, CR to NL,
  // Xon/Xoff), not raw: only a tool that sets the line up itself gets its bytes through.
  bool cooked = false;
};

class PtyHost {
 public:
  explicit PtyHost(const HostOptions& options = {}, const Memory& memory = FactoryMemory());
  ~PtyHost();
  PtyHost(const PtyHost&) = delete;
  PtyHost& operator=(const PtyHost&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();

  // The slave device, e.g. /dev/pts/7 (or linkPath when set).
  std::string devicePath() const;
  std::string slavePath() const;  // always the /dev/pts/N name

  Memory memory() const;
  void setMemory(const Memory& memory);
  void setFault(const Fault& fault);
  void clearFault() { setFault(Fault{}); }
  void setProbeAnswer(const std::vector<std::uint8_t>& answer);
  void setAnswerDelayMs(int ms);
  void setPace(bool pace);

  std::vector<TraceEntry> trace() const;
  void clearTrace();
  std::vector<TraceEntry> takeTrace();              // the trace so far, which is then cleared
  std::vector<std::uint8_t> bytesFromTool() const;  // from the trace, in order
  int opensSeen() const;                            // how often the tool opened the port

  bool slaveOpen() const;  // is the tool's side open right now
  bool plugged() const;

  void Unplug();                              // close the master side: the tool sees a hang-up
  bool Replug(std::string* error = nullptr);  // a new pty; linkPath follows it

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  bool OpenPtyLocked(std::string* error);
  void CloseMasterLocked();
  void NoteSlaveLocked(bool open, Clock::time_point now);
  void WakeLocked();
  // Feeds one byte read at `readTime` to the instrument and sends its answer; false when the
  // instrument hung up or the pty went away meanwhile.
  bool Handle(std::uint8_t byte, Clock::time_point readTime, bool queued, unsigned generation);
  // Sleeps up to `ms`; a wake-up request or, with `notify` >= 0, an inotify event ends it early.
  void Nap(int ms, int notify);

  HostOptions options_;
  mutable std::mutex mutex_;
  Instrument instrument_;
  std::vector<TraceEntry> trace_;
  int master_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> slaveOpen_{false};
  int opensSeen_ = 0;
  unsigned generation_ = 0;  // counts ptys, so that the thread notices an unplug or replug
  int wake_[2] = {-1, -1};   // pipe that ends the thread's poll early
  // Opens and closes of the slave device, from inotify: the master's hang-up state alone misses
  // a close and reopen that fall between two polls.
  int notify_ = -1;
  bool answeredLast_ = false;
  int slaveHandles_ = 0;
  void ReadNotifyLocked();
  Clock::time_point rxLine_{};  // paced: when the last received byte was complete
  Clock::time_point txLine_{};  // paced: when the last sent byte was complete
  Clock::time_point lastRx_{};
};

}  // namespace zorv::sim
