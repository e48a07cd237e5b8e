// The virtual instrument's host on a real pseudo-terminal: the link it keeps, the state it saves,
// the opens and closes it follows, unplugging, faults and pacing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "sim/pty_host.h"
#include "tests/support/stopwatch.h"
#include "tests/support/temp_folder.h"

using namespace zorv;
using namespace zorv::sim;

using Bytes = std::vector<std::uint8_t>;

namespace {

// Waits up to five seconds for `done`, looking every few milliseconds; the caller then checks the
// value itself, so that a failure shows it.
void WaitFor(const std::function<bool()>& done) {
  const Stopwatch timer;
  while (!done() && timer.Ms() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Follows one step of the link only. A missing link gives an empty string, so a comparison fails
// with a message instead of an exception.
std::string LinkTarget(const std::string& link) {
  std::error_code ignored;
  return std::filesystem::read_symlink(link, ignored).string();
}

// The tool's side of the line, opened the way the service tool opens a serial port.
class ToolPort {
 public:
  // A failed open leaves the descriptor at -1, which the caller sees through ok().
  explicit ToolPort(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      // Raw mode turns off echo and the translation of line ends and control characters, so every
      // byte value passes unchanged.
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
      tcflush(fd_, TCIOFLUSH);
    }
  }
  ~ToolPort() { Close(); }
  // The object owns its descriptor; a copy would close it a second time.
  ToolPort(const ToolPort&) = delete;
  ToolPort& operator=(const ToolPort&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Can be called again, and the destructor does so after a test has closed the port itself.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Write(const Bytes& bytes) {
    // The descriptor does not block, so a write may take only some of the bytes; that counts as a
    // failure.
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Up to n bytes within the deadline; stops early at a hang-up (read gives 0 or EIO).
  Bytes Read(std::size_t n, int timeoutMs = 1000, bool* hungUp = nullptr) {
    Bytes got;
    const Stopwatch timer;
    while (got.size() < n) {
      // The time limit covers the whole call, not each wait: after 300 of 1000 ms, the next poll
      // may wait 700.
      const int left = timeoutMs - static_cast<int>(timer.Ms());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check, which ends the loop.
      if (poll(&p, 1, left) <= 0) continue;
      std::uint8_t buffer[256];
      // Takes no more than was asked for, so surplus bytes stay queued for the next Read, where a
      // test can notice them.
      const ssize_t r = read(fd_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r > 0) {
        got.insert(got.end(), buffer, buffer + r);
      } else if (r == 0 || (r < 0 && errno == EIO)) {
        if (hungUp) *hungUp = true;
        break;
      }
    }
    return got;
  }
  // A failed write gives an empty answer, which no test takes for a reply.
  Bytes Exchange(const Bytes& out, std::size_t answerBytes) {
    if (!Write(out)) return {};
    return Read(answerBytes);
  }

 private:
  int fd_ = -1;
};

// User and system time of the whole process, so work on threads other than the caller's is counted
// too.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class PtyHostTest : public ::testing::Test {
 protected:
  // Every test gets its own link and state file. The options are read when a test constructs its
  // host, so changes to them must come first.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    options_.linkPath = dir_ / "zorv-tty";
    options_.statePath = dir_ / "state";
  }

  const TempFolder dir_{"zorv-pty-host-"};
  HostOptions options_;
};

TEST_F(PtyHostTest, ProbeAndRead) {
  PtyHost host(options_);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  EXPECT_EQ(LinkTarget(host.devicePath()), host.slavePath());
  ToolPort port(host.devicePath());
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.Exchange({kProbe}, 1), Bytes{kAck});
  const Memory m = host.memory();
  // The answer repeats the command letter and then gives the 128 range bytes, 129 in all.
  Bytes expected{'p'};
  expected.insert(expected.end(), m.ranges.begin(), m.ranges.end());
  EXPECT_EQ(port.Exchange({'p'}, 129), expected);
  EXPECT_EQ(port.Read(1, 50), Bytes{});  // nothing behind the payload
  EXPECT_EQ(host.bytesFromTool(), (Bytes{kProbe, 'p'}));
}

TEST_F(PtyHostTest, WriteStoredAndSaved) {
  {
    PtyHost host(options_);
    ASSERT_TRUE(host.Start());
    ToolPort port(host.devicePath());
    ASSERT_TRUE(port.Write({'N'}));
    ASSERT_EQ(port.Exchange({0x12}, 1), Bytes{kAck});
    // The high byte alone is acknowledged but changes nothing; the number is stored once 0x34
    // completes 0x1234.
    EXPECT_EQ(host.memory().serialNo, FactoryMemory().serialNo);
    ASSERT_EQ(port.Exchange({0x34}, 1), Bytes{kAck});
    EXPECT_EQ(host.memory().serialNo, std::uint16_t{0x1234});
    Memory saved;
    // Loaded while the host still runs: the state must be on disk by the time the last
    // acknowledgement has been read, not just after Stop.
    ASSERT_TRUE(LoadMemory(&saved, options_.statePath));
    EXPECT_EQ(saved.serialNo, std::uint16_t{0x1234});
    port.Close();
    host.Stop();
    EXPECT_FALSE(std::filesystem::exists(options_.linkPath));
  }
  // A second host on the same state file must start from the saved number, not the factory one.
  PtyHost restarted(options_);
  ASSERT_TRUE(restarted.Start());
  EXPECT_EQ(restarted.memory().serialNo, std::uint16_t{0x1234});
}

TEST_F(PtyHostTest, BytesWrittenJustBeforeCloseAreRead) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  {
    ToolPort port(host.devicePath());
    // The port closes right after this write without waiting for an answer. The host must still
    // take the queued bytes, low byte first here, so 0x34 0x12 becomes 0x1234.
    ASSERT_TRUE(port.Write({'K', 0x34, 0x12}));
  }
  WaitFor([&] { return host.memory().coefficient == 0x1234; });
  EXPECT_EQ(host.memory().coefficient, std::uint16_t{0x1234});
}

TEST_F(PtyHostTest, OpensAndClosesFollowed) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  EXPECT_FALSE(host.slaveOpen());
  EXPECT_EQ(host.opensSeen(), 0);
  for (int round = 1; round <= 3; ++round) {
    ToolPort port(host.devicePath());
    ASSERT_TRUE(port.ok());
    WaitFor([&] { return host.slaveOpen(); });
    ASSERT_TRUE(host.slaveOpen()) << "round " << round;
    EXPECT_EQ(host.opensSeen(), round);
    EXPECT_EQ(port.Exchange({kProbe}, 1), Bytes{kAck});
    port.Close();
    // The next round opens the port only after this close has been seen, so that each open can be
    // counted exactly.
    WaitFor([&] { return !host.slaveOpen(); });
    ASSERT_FALSE(host.slaveOpen()) << "round " << round;
  }
  int opened = 0, closed = 0;
  for (const TraceEntry& e : host.trace()) {
    // Each comparison adds 0 or 1.
    opened += e.direction == TraceEntry::Direction::Opened;
    closed += e.direction == TraceEntry::Direction::Closed;
  }
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(closed, 3);
}

TEST_F(PtyHostTest, CloseDropsHalfCommand) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  {
    ToolPort port(host.devicePath());
    ASSERT_TRUE(port.Write({'W'}));
    // One byte of the value is now in and the command is still waiting for the rest when the port
    // closes.
    ASSERT_EQ(port.Exchange({0x11}, 1), Bytes{kAck});
  }
  WaitFor([&] { return !host.slaveOpen(); });
  ASSERT_FALSE(host.slaveOpen());
  ToolPort port(host.devicePath());
  const std::uint16_t code = FactoryMemory().dateCodes[0];
  // Had the half command survived the close, this letter would have been taken as its missing
  // byte. The answer is the factory code, low byte first.
  EXPECT_EQ(port.Exchange({'w'}, 3),
            (Bytes{'w', static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}));
}

TEST_F(PtyHostTest, NoBusyLoopWhileClosed) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  {
    ToolPort port(host.devicePath());  // once opened and closed, as after a tool's action
    ASSERT_EQ(port.Exchange({kProbe}, 1), Bytes{kAck});
  }
  WaitFor([&] { return !host.slaveOpen(); });
  ASSERT_FALSE(host.slaveOpen());
  // With no tool attached, poll on a pseudo-terminal's master side reports a hang-up at once every
  // time. A loop that only polled would use close to 300 ms of CPU here.
  const double before = ProcessCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double used = ProcessCpuMs() - before;
  EXPECT_LT(used, 100) << used << " ms CPU in 300 ms idle";
}

TEST_F(PtyHostTest, UnplugAndReplug) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  const std::string firstSlave = host.slavePath();
  ToolPort port(host.devicePath());
  ASSERT_TRUE(port.Write({'Z'}));
  ASSERT_EQ(port.Exchange({0x21}, 1), Bytes{kAck});

  host.Unplug();
  EXPECT_FALSE(host.plugged());
  const Stopwatch timer;
  bool hungUp = false;
  EXPECT_EQ(port.Read(1, 2000, &hungUp), Bytes{});
  EXPECT_TRUE(hungUp);
  // Well under the 2000 ms limit, so it was the hang-up that ended the read and not the timeout.
  EXPECT_LT(timer.Ms(), 1000);
  port.Close();

  std::string error;
  ASSERT_TRUE(host.Replug(&error)) << error;
  EXPECT_TRUE(host.plugged());
  // The link must lead to the terminal now in use, since a tool opens the line through it.
  EXPECT_EQ(LinkTarget(options_.linkPath), host.slavePath());
  ToolPort again(options_.linkPath);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Exchange({'z'}, 2), (Bytes{'z', 0x21}));  // memory kept across the replug
}

TEST_F(PtyHostTest, HangUpFaultClosesLine) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  // Set before the command is sent. The line then closes without a single answer byte, and the
  // host counts as unplugged.
  host.setFault({FaultKind::HangUp, 'w', 0});
  ToolPort port(host.devicePath());
  ASSERT_TRUE(port.Write({'w'}));
  bool hungUp = false;
  EXPECT_EQ(port.Read(3, 2000, &hungUp), Bytes{});
  EXPECT_TRUE(hungUp);
  EXPECT_FALSE(host.plugged());
}

TEST_F(PtyHostTest, PacingAt9600Baud) {
  options_.pace = true;
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  ToolPort port(host.devicePath());
  const Stopwatch timer;
  EXPECT_EQ(port.Exchange({'p'}, 129).size(), std::size_t{129});
  const long long elapsed = timer.Ms();
  // 130 bytes on the line, 1.04 ms each.
  EXPECT_GE(elapsed, 130) << elapsed;
  // The lower bound is the real check, as one command byte and 129 answer bytes need about 135 ms.
  // The upper one only catches a stall.
  EXPECT_LT(elapsed, 2000);
}

TEST_F(PtyHostTest, AnswerDelayHeld) {
  PtyHost host(options_);
  ASSERT_TRUE(host.Start());
  host.setAnswerDelayMs(16);
  ToolPort port(host.devicePath());
  // Each probe is timed alone, so the delay must hold for every answer and not just the first.
  for (int i = 0; i < 5; ++i) {
    const Stopwatch timer;
    EXPECT_EQ(port.Exchange({kProbe}, 1), Bytes{kAck});
    const long long elapsed = timer.Ms();
    EXPECT_GE(elapsed, 15) << elapsed;
  }
}

}  // namespace
