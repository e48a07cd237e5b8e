#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "link/serial_port.h"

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
    QElapsedTimer clock;
    clock.start();
    while (got.size() < n && clock.elapsed() < timeoutMs) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeoutMs - clock.elapsed())) <= 0) continue;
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

}  // namespace

class TestSerialPort : public QObject {
  Q_OBJECT

 private slots:
  void allByteValuesPassOnACookedPort();
  void termiosAfterOpen();
  void readEndsAtDeadline_data();
  void readEndsAtDeadline();
  void readReturnsWhenBytesAreIn();
  void staleInputIsFlushed_data();
  void staleInputIsFlushed();
  void unsuitableDevicesAreRefused_data();
  void unsuitableDevicesAreRefused();
  void portInUseIsRefused();
  void hangUpEndsReadAtOnce();
  void closeAndEmptyTransfersAreHarmless();
};

void TestSerialPort::allByteValuesPassOnACookedPort() {
  Pty pty;
  QVERIFY(pty.ok());
  QVERIFY(pty.SetSlaveCooked());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
  const std::vector<std::uint8_t> bytes = AllByteValues();

  // From the tool to the instrument: no CR inserted before LF, nothing dropped or stripped.
  QCOMPARE(PortWrite(port, bytes.data(), bytes.size()), bytes.size());
  const std::vector<std::uint8_t> atInstrument = pty.Read(bytes.size() + 1, 1000);

  // From the instrument to the tool: no echo, no line editing, no signal or flow-control bytes.
  QVERIFY(pty.Write(bytes));
  std::vector<std::uint8_t> atTool(bytes.size() + 1);
  const std::size_t got = PortRead(port, atTool.data(), bytes.size()).count;
  atTool.resize(got);
  const std::vector<std::uint8_t> echoed = pty.Read(1, 100);
  PortClose(port);

  QCOMPARE(atInstrument, bytes);
  QCOMPARE(atTool, bytes);
  QVERIFY(echoed.empty());
}

void TestSerialPort::termiosAfterOpen() {
  Pty pty;
  QVERIFY(pty.ok());
  QVERIFY(pty.SetSlaveCooked());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
  // On POSIX the handle is the descriptor.
  termios t{};
  const int got = tcgetattr(static_cast<int>(port), &t);
  const int flags = fcntl(static_cast<int>(port), F_GETFL);
  PortClose(port);
  QCOMPARE(got, 0);

  QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
  QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
  QCOMPARE(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  QCOMPARE(cfgetispeed(&t), speed_t(B9600));
  QCOMPARE(cfgetospeed(&t), speed_t(B9600));
  QCOMPARE(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK), tcflag_t(0));
  QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
  QCOMPARE(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), tcflag_t(0));
  QCOMPARE(int(t.c_cc[VMIN]), 0);
  QCOMPARE(int(t.c_cc[VTIME]), 0);
  QVERIFY(flags & O_NONBLOCK);
}

void TestSerialPort::readEndsAtDeadline_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("coming");  // bytes the instrument sends before going quiet
  QTest::newRow("ack byte, nothing comes") << 1 << 0;
  QTest::newRow("info text, nothing comes") << 53 << 0;
  QTest::newRow("range table, nothing comes") << 128 << 0;
  QTest::newRow("info text, short answer") << 53 << 10;
}

void TestSerialPort::readEndsAtDeadline() {
  QFETCH(int, n);
  QFETCH(int, coming);
  Pty pty;
  QVERIFY(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
  const bool written = pty.Write(std::vector<std::uint8_t>(coming, 0x5A));
  std::vector<std::uint8_t> buffer(n);
  QElapsedTimer clock;
  clock.start();
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const qint64 elapsed = clock.elapsed();
  PortClose(port);

  QVERIFY(written);
  QCOMPARE(got, std::size_t(coming));
  QVERIFY(read.end == ReadEnd::Deadline);
  QCOMPARE(TransferTimeoutMs(n), n + 500);
  QVERIFY2(elapsed >= n + 500 - 20, qPrintable(QString::number(elapsed)));
  QVERIFY2(elapsed < n + 500 + 400, qPrintable(QString::number(elapsed)));
}

void TestSerialPort::readReturnsWhenBytesAreIn() {
  Pty pty;
  QVERIFY(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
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
  QElapsedTimer clock;
  clock.start();
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const qint64 elapsed = clock.elapsed();
  instrument.thread.join();
  PortClose(port);

  QVERIFY(written);
  QCOMPARE(got, sent.size());
  QVERIFY(read.end == ReadEnd::Complete);
  QCOMPARE(buffer, sent);
  QVERIFY2(elapsed >= 100, qPrintable(QString::number(elapsed)));
  QVERIFY2(elapsed < 450, qPrintable(QString::number(elapsed)));  // the deadline is 628 ms
}

void TestSerialPort::staleInputIsFlushed_data() {
  QTest::addColumn<bool>("earlierOpen");
  QTest::newRow("written while the port was closed") << false;
  QTest::newRow("left unread by an earlier open") << true;
}

void TestSerialPort::staleInputIsFlushed() {
  QFETCH(bool, earlierOpen);
  Pty pty;
  QVERIFY(pty.ok());
  const std::vector<std::uint8_t> stale{'o', 'l', 'd', 0x03, 0x03};
  const std::vector<std::uint8_t> fresh{'n', 'e', 'w', 0x02, 0x01};
  const PortHandle first = PortOpen(pty.slave());
  QVERIFY(first != kNoPort);
  if (earlierOpen) QVERIFY(pty.Write(stale));
  SleepMs(50);  // let the bytes reach the tty's input queue
  PortClose(first);
  if (!earlierOpen) {
    QVERIFY(pty.Write(stale));
    SleepMs(50);
  }

  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
  const bool written = pty.Write(fresh);
  std::vector<std::uint8_t> buffer(fresh.size());
  const std::size_t got = PortRead(port, buffer.data(), buffer.size()).count;
  std::uint8_t extra = 0;
  const std::size_t more = PortRead(port, &extra, 1).count;
  PortClose(port);

  QVERIFY(written);
  QCOMPARE(got, fresh.size());
  QCOMPARE(buffer, fresh);
  QCOMPARE(more, std::size_t(0));
}

void TestSerialPort::unsuitableDevicesAreRefused_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("step");
  QTest::newRow("no tty (/dev/null)") << "null" << ENOTTY << "tcgetattr";
  QTest::newRow("regular file") << "file" << ENOTTY << "tcgetattr";
  QTest::newRow("directory") << "dir" << EISDIR << "open";
  QTest::newRow("missing device") << "missing" << ENOENT << "open";
}

void TestSerialPort::unsuitableDevicesAreRefused() {
  QFETCH(QString, kind);
  QFETCH(int, code);
  QFETCH(QString, step);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QString device = dir.filePath("ttyZORV");
  if (kind == "null") {
    device = "/dev/null";
  } else if (kind == "file") {
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x03");
  } else if (kind == "dir") {
    device = dir.path();
  }

  PortOpenError error;
  QCOMPARE(PortOpen(device.toStdString(), &error), kNoPort);
  QCOMPARE(error.code, code);
  const std::string expected = step.toStdString() + ": " + std::generic_category().message(code);
  QCOMPARE(QString::fromStdString(error.reason), QString::fromStdString(expected));
  QCOMPARE(PortOpen(device.toStdString()), kNoPort);  // no error record wanted
}

void TestSerialPort::portInUseIsRefused() {
  Pty pty;
  QVERIFY(pty.ok());
  const PortHandle first = PortOpen(pty.slave());
  QVERIFY(first != kNoPort);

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

  QCOMPARE(second, kNoPort);
  QVERIFY2(error.code == EWOULDBLOCK || error.code == EBUSY, error.reason.c_str());
  QVERIFY(!error.reason.empty());
#ifdef TIOCGEXCL
  // The refused opener must leave the holder's exclusive flag alone.
  QVERIFY(queried);
  QCOMPARE(exclusive, 1);
#endif
  QVERIFY(again != kNoPort);

#ifdef TIOCGEXCL
  // After the close the flag is gone, so the next program is not refused.
  const int plain = open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  QVERIFY(plain >= 0);
  exclusive = -1;
  const bool cleared = ioctl(plain, TIOCGEXCL, &exclusive) == 0 && exclusive == 0;
  close(plain);
  QVERIFY(cleared);
#endif
}

void TestSerialPort::hangUpEndsReadAtOnce() {
  Pty pty;
  QVERIFY(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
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
  QElapsedTimer clock;
  clock.start();
  const ReadResult read = PortRead(port, buffer.data(), buffer.size());
  const std::size_t got = read.count;
  const qint64 elapsed = clock.elapsed();
  instrument.thread.join();

  // After the hang-up every read and write ends at once, without waiting out the deadline.
  clock.restart();
  const ReadResult readAfter = PortRead(port, buffer.data(), buffer.size());
  const std::size_t after = readAfter.count;
  const qint64 afterElapsed = clock.elapsed();
  clock.restart();
  const std::size_t writtenAfter = PortWrite(port, partial.data(), partial.size());
  const qint64 writeElapsed = clock.elapsed();
  PortClose(port);

  QVERIFY(written);
  QCOMPARE(got, partial.size());
  QVERIFY(read.end == ReadEnd::HangUp);
  QVERIFY(readAfter.end == ReadEnd::HangUp);
  buffer.resize(got);
  QCOMPARE(buffer, partial);
  QVERIFY2(elapsed < 400, qPrintable(QString::number(elapsed)));  // the deadline is 600 ms
  QCOMPARE(after, std::size_t(0));
  QVERIFY2(afterElapsed < 100, qPrintable(QString::number(afterElapsed)));
  QCOMPARE(writtenAfter, std::size_t(0));
  QVERIFY2(writeElapsed < 100, qPrintable(QString::number(writeElapsed)));
}

void TestSerialPort::closeAndEmptyTransfersAreHarmless() {
  PortClose(kNoPort);
  std::uint8_t byte = 0x03;
  QCOMPARE(PortRead(kNoPort, &byte, 1).count, std::size_t(0));
  QCOMPARE(PortWrite(kNoPort, &byte, 1), std::size_t(0));

  Pty pty;
  QVERIFY(pty.ok());
  const PortHandle port = PortOpen(pty.slave());
  QVERIFY(port != kNoPort);
  QElapsedTimer clock;
  clock.start();
  const std::size_t read = PortRead(port, &byte, 0).count;
  const std::size_t written = PortWrite(port, &byte, 0);
  const qint64 elapsed = clock.elapsed();
  PortClose(port);
  PortClose(port);

  QCOMPARE(read, std::size_t(0));
  QCOMPARE(written, std::size_t(0));
  QVERIFY2(elapsed < 100, qPrintable(QString::number(elapsed)));
  QVERIFY(pty.Read(1, 50).empty());
  const PortHandle again = PortOpen(pty.slave());
  QVERIFY(again != kNoPort);
  PortClose(again);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serial_port.moc"
