#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/pty_host.h"

using namespace zorv;
using namespace zorv::sim;

using Bytes = std::vector<std::uint8_t>;

namespace {

// The tool's side of the line, opened the way the service tool opens a serial port.
class ToolPort {
 public:
  explicit ToolPort(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
      tcflush(fd_, TCIOFLUSH);
    }
  }
  ~ToolPort() { Close(); }
  ToolPort(const ToolPort&) = delete;
  ToolPort& operator=(const ToolPort&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Write(const Bytes& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Up to n bytes within the deadline; stops early at a hang-up (read gives 0 or EIO).
  Bytes Read(std::size_t n, int timeoutMs = 1000, bool* hungUp = nullptr) {
    Bytes got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < n) {
      const int left = timeoutMs - static_cast<int>(timer.elapsed());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      std::uint8_t buffer[256];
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
  Bytes Exchange(const Bytes& out, std::size_t answerBytes) {
    if (!Write(out)) return {};
    return Read(answerBytes);
  }

 private:
  int fd_ = -1;
};

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

class TestPtyHost : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    options_ = {};
    options_.linkPath = dir_.filePath("zorv-tty").toStdString();
    options_.statePath = dir_.filePath("state").toStdString();
    QFile::remove(QString::fromStdString(options_.statePath));
  }

  void probeAndRead() {
    PtyHost host(options_);
    std::string error;
    QVERIFY2(host.Start(&error), error.c_str());
    QCOMPARE(QFileInfo(QString::fromStdString(host.devicePath())).symLinkTarget().toStdString(),
             host.slavePath());
    ToolPort port(host.devicePath());
    QVERIFY(port.ok());
    QCOMPARE(port.Exchange({kProbe}, 1), Bytes{kAck});
    const Memory m = host.memory();
    Bytes expected{'p'};
    expected.insert(expected.end(), m.ranges.begin(), m.ranges.end());
    QCOMPARE(port.Exchange({'p'}, 129), expected);
    QCOMPARE(port.Read(1, 50), Bytes{});  // nothing behind the payload
    QCOMPARE(host.bytesFromTool(), (Bytes{kProbe, 'p'}));
  }

  void writeStoredAndSaved() {
    {
      PtyHost host(options_);
      QVERIFY(host.Start());
      ToolPort port(host.devicePath());
      QVERIFY(port.Write({'N'}));
      QCOMPARE(port.Exchange({0x12}, 1), Bytes{kAck});
      QCOMPARE(host.memory().serialNo, FactoryMemory().serialNo);
      QCOMPARE(port.Exchange({0x34}, 1), Bytes{kAck});
      QCOMPARE(host.memory().serialNo, std::uint16_t{0x1234});
      Memory saved;
      QVERIFY(LoadMemory(&saved, options_.statePath));
      QCOMPARE(saved.serialNo, std::uint16_t{0x1234});
      port.Close();
      host.Stop();
      QVERIFY(!QFileInfo::exists(QString::fromStdString(options_.linkPath)));
    }
    PtyHost restarted(options_);
    QVERIFY(restarted.Start());
    QCOMPARE(restarted.memory().serialNo, std::uint16_t{0x1234});
  }

  void bytesWrittenJustBeforeCloseAreRead() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    {
      ToolPort port(host.devicePath());
      QVERIFY(port.Write({'K', 0x34, 0x12}));
    }
    QTRY_COMPARE(host.memory().coefficient, std::uint16_t{0x1234});
  }

  void opensAndClosesFollowed() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    QVERIFY(!host.slaveOpen());
    QCOMPARE(host.opensSeen(), 0);
    for (int round = 1; round <= 3; ++round) {
      ToolPort port(host.devicePath());
      QVERIFY(port.ok());
      QTRY_VERIFY(host.slaveOpen());
      QCOMPARE(host.opensSeen(), round);
      QCOMPARE(port.Exchange({kProbe}, 1), Bytes{kAck});
      port.Close();
      QTRY_VERIFY(!host.slaveOpen());
    }
    int opened = 0, closed = 0;
    for (const TraceEntry& e : host.trace()) {
      opened += e.direction == TraceEntry::Direction::Opened;
      closed += e.direction == TraceEntry::Direction::Closed;
    }
    QCOMPARE(opened, 3);
    QCOMPARE(closed, 3);
  }

  void closeDropsHalfCommand() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    {
      ToolPort port(host.devicePath());
      QVERIFY(port.Write({'W'}));
      QCOMPARE(port.Exchange({0x11}, 1), Bytes{kAck});
    }
    QTRY_VERIFY(!host.slaveOpen());
    ToolPort port(host.devicePath());
    const std::uint16_t code = FactoryMemory().dateCodes[0];
    QCOMPARE(port.Exchange({'w'}, 3),
             (Bytes{'w', static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}));
  }

  void noBusyLoopWhileClosed() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    {
      ToolPort port(host.devicePath());  // once opened and closed, as after a tool's action
      QCOMPARE(port.Exchange({kProbe}, 1), Bytes{kAck});
    }
    QTRY_VERIFY(!host.slaveOpen());
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double used = ProcessCpuMs() - before;
    QVERIFY2(used < 100, qPrintable(QString("%1 ms CPU in 300 ms idle").arg(used)));
  }

  void unplugAndReplug() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    const std::string firstSlave = host.slavePath();
    ToolPort port(host.devicePath());
    QVERIFY(port.Write({'Z'}));
    QCOMPARE(port.Exchange({0x21}, 1), Bytes{kAck});

    host.Unplug();
    QVERIFY(!host.plugged());
    QElapsedTimer timer;
    timer.start();
    bool hungUp = false;
    QCOMPARE(port.Read(1, 2000, &hungUp), Bytes{});
    QVERIFY(hungUp);
    QVERIFY(timer.elapsed() < 1000);
    port.Close();

    std::string error;
    QVERIFY2(host.Replug(&error), error.c_str());
    QVERIFY(host.plugged());
    QCOMPARE(QFileInfo(QString::fromStdString(options_.linkPath)).symLinkTarget().toStdString(),
             host.slavePath());
    ToolPort again(options_.linkPath);
    QVERIFY(again.ok());
    QCOMPARE(again.Exchange({'z'}, 2), (Bytes{'z', 0x21}));  // memory kept across the replug
  }

  void hangUpFaultClosesLine() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    host.setFault({FaultKind::HangUp, 'w', 0});
    ToolPort port(host.devicePath());
    QVERIFY(port.Write({'w'}));
    bool hungUp = false;
    QCOMPARE(port.Read(3, 2000, &hungUp), Bytes{});
    QVERIFY(hungUp);
    QVERIFY(!host.plugged());
  }

  void pacingAt9600Baud() {
    options_.pace = true;
    PtyHost host(options_);
    QVERIFY(host.Start());
    ToolPort port(host.devicePath());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(port.Exchange({'p'}, 129).size(), std::size_t{129});
    // 130 bytes on the line, 1.04 ms each.
    QVERIFY2(timer.elapsed() >= 130, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(timer.elapsed() < 2000);
  }

  void answerDelayHeld() {
    PtyHost host(options_);
    QVERIFY(host.Start());
    host.setAnswerDelayMs(16);
    ToolPort port(host.devicePath());
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer timer;
      timer.start();
      QCOMPARE(port.Exchange({kProbe}, 1), Bytes{kAck});
      QVERIFY2(timer.elapsed() >= 15, qPrintable(QString::number(timer.elapsed())));
    }
  }

 private:
  QTemporaryDir dir_;
  HostOptions options_;
};

QTEST_GUILESS_MAIN(TestPtyHost)
#include "test_pty_host.moc"
