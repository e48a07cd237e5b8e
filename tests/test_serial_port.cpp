// The port layer on the slave side of a real pseudo-terminal: the termios settings it makes, its
// deadlines, its refusals, and the hang-up it reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "link/serial_port.h"
#include "tests/support/stopwatch.h"
#include "tests/support/temp_folder.h"

using namespace zorv;

namespace {

// The test holds the master side of a pseudo-terminal, as the instrument holds the far end of the
// cable; the port layer opens the slave side like any serial device.
class Pty {
 public:
  Pty() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    const char* name = (grantpt(fd) == 0 && unlockpt(fd) == 0) ? ptsname(fd) : nullptr;
    if (!name || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      close(fd);
      return;
    }
    slave_ = name;
    master_ = fd;
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slave() const { return slave_; }

  // The instrument's side goes away: the slave side sees a hang-up.
  void CloseMaster() {
    const int fd = master_.exchange(-1);
    if (fd >= 0) close(fd);
  }

  bool Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t w = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (w > 0) {
        sent += static_cast<std::size_t>(w);
      } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads up to n bytes, giving up after timeoutMs.
  std::vector<std::uint8_t> Read(std::size_t n, int timeoutMs) {
    std::vector<std::uint8_t> got;
    const Stopwatch clock;
    while (got.size() < n && clock.Ms() < timeoutMs) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeoutMs - clock.Ms())) <= 0) continue;
      std::uint8_t chunk[512];
      const ssize_t r = read(master_, chunk, std::min(sizeof chunk, n - got.size()));
      if (r > 0) got.insert(got.end(), chunk, chunk + r);
    }
    return got;
  }

  // Leaves the slave as an ordinary login terminal would: echo, line editing, signals, CR/LF
  // translation, XON/XOFF, 7 bits with parity, and another speed.
  bool SetSlaveCooked() {
    const int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    termios t{};
    bool done = tcgetattr(fd, &t) == 0;
    t.c_iflag |= ICRNL | IXON | IXOFF | IXANY | ISTRIP | INPCK;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    done = done && tcsetattr(fd, TCSANOW, &t) == 0;
    close(fd);
    return done;
  }

 private:
  std::atomic<int> master_{-1};
  std::string slave_;
};

// Joins on every way out of a test function, also when a check fails.
struct JoinedThread {
  std::thread thread;
  ~JoinedThread() {
    if (thread.joinable()) thread.join();
  }
};

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(SerialPort, AllByteValuesPassOnACookedPort) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.SetSlaveCooked());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  const std::vector<std::uint8_t> bytes = AllByteValues();

  // From the tool to the instrument: no CR inserted before LF, nothing dropped or stripped.
  EXPECT_EQ(PortWrite(port, bytes.data(), bytes.size()), bytes.size());
  const std::vector<std::uint8_t> atInstrument = pty.Read(bytes.size() + 1, 1000);

  // From the instrument to the tool: no echo, no line editing, no signal or flow-control bytes.
  const bool written = pty.Write(bytes);
  std::vector<std::uint8_t> atTool(bytes.size() + 1);
  const std::size_t got = PortRead(port, atTool.data(), bytes.size()).count;
  atTool.resize(got);
  const std::vector<std::uint8_t> echoed = pty.Read(1, 100);
  PortClose(port);

  EXPECT_TRUE(written);
  EXPECT_EQ(atInstrument, bytes);
  EXPECT_EQ(atTool, bytes);
  EXPECT_TRUE(echoed.empty());
}

TEST(SerialPort, TermiosAfterOpen) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.SetSlaveCooked());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  // On POSIX the handle is the descriptor.
  termios t{};
  const int got = tcgetattr(static_cast<int>(port), &t);
  const int flags = fcntl(static_cast<int>(port), F_GETFL);
  PortClose(port);
  ASSERT_EQ(got, 0);

  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK),
            tcflag_t(0));
  EXPECT_EQ(t.c_oflag & OPOST, tcflag_t(0));
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), tcflag_t(0));
  EXPECT_EQ(int(t.c_cc[VMIN]), 0);
  EXPECT_EQ(int(t.c_cc[VTIME]), 0);
  EXPECT_TRUE(flags & O_NONBLOCK);
}

struct DeadlineCase {
  const char* name;
  int n;
  int coming;  // bytes the instrument sends before going quiet
};

class ReadDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(ReadDeadline, ReadEndsAtDeadline) {
  const int n = GetParam().n;
  const int coming = GetParam().coming;
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  const bool written = pty.Write(std::vector<std::uint8_t>(coming, 0x5A));
  std::vector<std::uint8_t> buffer(n);
  const Stopwatch clock;
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const long long elapsed = clock.Ms();
  PortClose(port);

  EXPECT_TRUE(written);
  EXPECT_EQ(got, std::size_t(coming));
  EXPECT_TRUE(read.end == ReadEnd::Deadline);
  EXPECT_EQ(TransferTimeoutMs(n), n + 500);
  EXPECT_GE(elapsed, n + 500 - 20) << elapsed;
  EXPECT_LT(elapsed, n + 500 + 400) << elapsed;
}

INSTANTIATE_TEST_SUITE_P(SerialPort, ReadDeadline,
                         ::testing::Values(DeadlineCase{"ack_byte_nothing_comes", 1, 0},
                                           DeadlineCase{"info_text_nothing_comes", 53, 0},
                                           DeadlineCase{"range_table_nothing_comes", 128, 0},
                                           DeadlineCase{"info_text_short_answer", 53, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPort, ReadReturnsWhenBytesAreIn) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  std::vector<std::uint8_t> sent(128);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(255 - i);

  // The answer comes in two pieces; the read waits across the gap and ends with the last byte.
  std::atomic<bool> written{true};
  JoinedThread instrument;
  instrument.thread = std::thread([&] {
    written = pty.Write({sent.begin(), sent.begin() + 60});
    SleepMs(150);
    written = pty.Write({sent.begin() + 60, sent.end()}) && written;
  });
  std::vector<std::uint8_t> buffer(sent.size());
  const Stopwatch clock;
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const long long elapsed = clock.Ms();
  instrument.thread.join();
  PortClose(port);

  EXPECT_TRUE(written);
  EXPECT_EQ(got, sent.size());
  EXPECT_TRUE(read.end == ReadEnd::Complete);
  EXPECT_EQ(buffer, sent);
  EXPECT_GE(elapsed, 100) << elapsed;
  EXPECT_LT(elapsed, 450) << elapsed;  // the deadline is 628 ms
}

struct StaleCase {
  const char* name;
  bool earlierOpen;
};

class StaleInput : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleInput, StaleInputIsFlushed) {
  const bool earlierOpen = GetParam().earlierOpen;
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const std::vector<std::uint8_t> stale{'o', 'l', 'd', 0x03, 0x03};
  const std::vector<std::uint8_t> fresh{'n', 'e', 'w', 0x02, 0x01};
  const PortHandle first = PortOpen(pty.slave());
  ASSERT_NE(first, kNoPort);
  if (earlierOpen) {
    ASSERT_TRUE(pty.Write(stale));
  }
  SleepMs(50);  // let the bytes reach the tty's input queue
  PortClose(first);
  if (!earlierOpen) {
    ASSERT_TRUE(pty.Write(stale));
    SleepMs(50);
  }

  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  const bool written = pty.Write(fresh);
  std::vector<std::uint8_t> buffer(fresh.size());
  const std::size_t got = PortRead(port, buffer.data(), buffer.size()).count;
  std::uint8_t extra = 0;
  const std::size_t more = PortRead(port, &extra, 1).count;
  PortClose(port);

  EXPECT_TRUE(written);
  EXPECT_EQ(got, fresh.size());
  EXPECT_EQ(buffer, fresh);
  EXPECT_EQ(more, std::size_t(0));
}

INSTANTIATE_TEST_SUITE_P(SerialPort, StaleInput,
                         ::testing::Values(StaleCase{"written_while_the_port_was_closed", false},
                                           StaleCase{"left_unread_by_an_earlier_open", true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Node { DevNull, RegularFile, Folder, Missing };

struct UnsuitableCase {
  const char* name;
  Node node;
  int code;
  const char* step;
};

class Unsuitable : public ::testing::TestWithParam<UnsuitableCase> {};

TEST_P(Unsuitable, UnsuitableDevicesAreRefused) {
  const UnsuitableCase& c = GetParam();
  const TempFolder dir("zorv-serial-");
  ASSERT_TRUE(dir.ok());
  std::string device = dir / "ttyZORV";
  if (c.node == Node::DevNull) {
    device = "/dev/null";
  } else if (c.node == Node::RegularFile) {
    std::ofstream file(device, std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file << '\x03';
  } else if (c.node == Node::Folder) {
    device = dir.path();
  }

  PortOpenError error;
  EXPECT_EQ(PortOpen(device, &error), kNoPort);
  EXPECT_EQ(error.code, c.code);
  const std::string expected = std::string(c.step) + ": " + std::generic_category().message(c.code);
  EXPECT_EQ(error.reason, expected);
  EXPECT_EQ(PortOpen(device), kNoPort);  // no error record wanted
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, Unsuitable,
    ::testing::Values(UnsuitableCase{"no_tty_dev_null", Node::DevNull, ENOTTY, "tcgetattr"},
                      UnsuitableCase{"regular_file", Node::RegularFile, ENOTTY, "tcgetattr"},
                      UnsuitableCase{"directory", Node::Folder, EISDIR, "open"},
                      UnsuitableCase{"missing_device", Node::Missing, ENOENT, "open"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPort, PortInUseIsRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle first = PortOpen(pty.slave());
  ASSERT_NE(first, kNoPort);

  // Root passes TIOCEXCL, so the lock is what refuses this (the tests may well run as root).
  PortOpenError error;
  const PortHandle second = PortOpen(pty.slave(), &error);
#ifdef TIOCGEXCL
  int exclusive = 0;
  const bool queried = ioctl(static_cast<int>(first), TIOCGEXCL, &exclusive) == 0;
#endif
  PortClose(first);
  const PortHandle again = PortOpen(pty.slave());
  PortClose(again);
  PortClose(second);

  EXPECT_EQ(second, kNoPort);
  EXPECT_TRUE(error.code == EWOULDBLOCK || error.code == EBUSY) << error.reason;
  EXPECT_FALSE(error.reason.empty());
#ifdef TIOCGEXCL
  // The refused opener must leave the holder's exclusive flag alone.
  EXPECT_TRUE(queried);
  EXPECT_EQ(exclusive, 1);
#endif
  EXPECT_NE(again, kNoPort);

#ifdef TIOCGEXCL
  // After the close the flag is gone, so the next program is not refused.
  const int plain = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(plain, 0);
  exclusive = -1;
  const bool cleared = ioctl(plain, TIOCGEXCL, &exclusive) == 0 && exclusive == 0;
  close(plain);
  EXPECT_TRUE(cleared);
#endif
}

TEST(SerialPort, HangUpEndsReadAtOnce) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  const std::vector<std::uint8_t> partial{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

  // The instrument sends part of its answer and then goes away while the read waits.
  std::atomic<bool> written{false};
  JoinedThread instrument;
  instrument.thread = std::thread([&] {
    written = pty.Write(partial);
    SleepMs(100);
    pty.CloseMaster();
  });
  std::vector<std::uint8_t> buffer(100);
  Stopwatch clock;
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const long long elapsed = clock.Ms();
  instrument.thread.join();

  // After the hang-up every read and write ends at once, without waiting out the deadline.
  clock.Restart();
  const ReadResult readAfter = PortRead(port, buffer.data(), buffer.size());
  const std::size_t after = readAfter.count;
  const long long afterElapsed = clock.Ms();
  clock.Restart();
  const std::size_t writtenAfter = PortWrite(port, partial.data(), partial.size());
  const long long writeElapsed = clock.Ms();
  PortClose(port);

  EXPECT_TRUE(written);
  EXPECT_EQ(got, partial.size());
  EXPECT_TRUE(read.end == ReadEnd::HangUp);
  EXPECT_TRUE(readAfter.end == ReadEnd::HangUp);
  buffer.resize(got);
  EXPECT_EQ(buffer, partial);
  EXPECT_LT(elapsed, 400) << elapsed;  // the deadline is 600 ms
  EXPECT_EQ(after, std::size_t(0));
  EXPECT_LT(afterElapsed, 100) << afterElapsed;
  EXPECT_EQ(writtenAfter, std::size_t(0));
  EXPECT_LT(writeElapsed, 100) << writeElapsed;
}

TEST(SerialPort, CloseAndEmptyTransfersAreHarmless) {
  PortClose(kNoPort);
  std::uint8_t byte = 0x03;
  EXPECT_EQ(PortRead(kNoPort, &byte, 1).count, std::size_t(0));
  EXPECT_EQ(PortWrite(kNoPort, &byte, 1), std::size_t(0));

  Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  ASSERT_NE(port, kNoPort);
  const Stopwatch clock;
  const std::size_t read = PortRead(port, &byte, 0).count;
  const std::size_t written = PortWrite(port, &byte, 0);
  const long long elapsed = clock.Ms();
  PortClose(port);
  PortClose(port);

  EXPECT_EQ(read, std::size_t(0));
  EXPECT_EQ(written, std::size_t(0));
  EXPECT_LT(elapsed, 100) << elapsed;
  EXPECT_TRUE(pty.Read(1, 50).empty());
  const PortHandle again = PortOpen(pty.slave());
  EXPECT_NE(again, kNoPort);
  PortClose(again);
}

}  // namespace
