// The instrument's side of the line goes away in the middle of a transaction or of a search: the
// tool notices at once, without spinning, and finds the instrument again once it is back.
#include <sys/resource.h>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/fault_cases.h"

using faults::LinkedSimFixture;
using zorv::sim::FaultKind;
using zorv::sim::TraceEntry;
using Clock = std::chrono::steady_clock;

namespace {
// Processor time of the whole process, the instrument's thread included.
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long long MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// When the instrument took the last byte from the tool: the byte it hung up on.
Clock::time_point LastByteFromTool(const zorv::sim::PtyHost& host) {
  Clock::time_point last{};
  for (const TraceEntry& e : host.trace())
    if (e.direction == TraceEntry::Direction::FromTool) last = e.time;
  return last;
}

struct JoinOnExit {
  std::thread& thread;
  ~JoinOnExit() {
    if (thread.joinable()) thread.join();
  }
};

int Probes(const zorv::sim::PtyHost& host) {
  const std::vector<std::uint8_t> bytes = host.bytesFromTool();
  return int(std::count(bytes.begin(), bytes.end(), zorv::kProbe));
}
}  // namespace

class TestHangUp : public QObject {
  Q_OBJECT
 private slots:
  void midTransaction_data() {
    QTest::addColumn<char>("button");  // 'r' read, 'w' Write parameters, 'c' Write with calib.
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("position");
    // Processor time the whole transaction may take: some 5 times what it needs, below what
    // waiting out a 501 ms time-out in a busy loop would add.
    QTest::addColumn<int>("cpuBoundMs");
    QTest::newRow("Write with calib., B chunk 100") << 'c' << 'B' << 100 * 32 << 600;
    QTest::newRow("Write parameters, T byte 26") << 'w' << 'T' << 26 << 250;
    QTest::newRow("read, p") << 'r' << 'p' << 0 << 250;
    QTest::newRow("read, t") << 'r' << 't' << 0 << 250;
  }
  void midTransaction() {
    QFETCH(char, button);
    QFETCH(char, letter);
    QFETCH(int, position);
    QFETCH(int, cpuBoundMs);
    LinkedSimFixture f;
    TForm1& w = *f.form;
    // Read first, so that whatever part of a write gets through leaves the instrument agreeing.
    w.BitBtn2->setEnabled(true);
    w.BitBtn3->setEnabled(true);
    w.BitBtn4->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.beeps, 1);
    f.platform.clear();
    f.host.clearTrace();

    f.host.setFault({FaultKind::HangUp, static_cast<std::uint8_t>(letter), std::size_t(position)});
    Clock::time_point boxUp{};
    double cpuAtBox = 0;
    f.platform.onBox = [&](const RecordedBox&) {
      boxUp = Clock::now();
      cpuAtBox = CpuMs();
    };
    QPushButton* target = button == 'r' ? w.BitBtn2 : button == 'w' ? w.BitBtn3 : w.BitBtn4;
    QElapsedTimer wall;
    const double cpuBefore = CpuMs();
    wall.start();
    QTest::mouseClick(target, Qt::LeftButton);
    const qint64 wallMs = wall.elapsed();
    const double cpuMs = cpuAtBox - cpuBefore;
    f.platform.onBox = nullptr;

    const QString message = button == 'r' ? QStringLiteral("Device is not responding (code %1)")
                                          : QStringLiteral("Device is not responding  (code %1)");
    QCOMPARE(f.platform.boxTexts(), QStringList{message.arg(letter)});
    QVERIFY(!f.host.plugged());
    // A missing answer would cost the 501 ms time-out; the hang-up is seen at once.
    const long long reportMs = MsBetween(LastByteFromTool(f.host), boxUp);
    qInfo("box %lld ms after the hang-up; transaction %lld ms wall, %.0f ms processor", reportMs, wallMs,
          cpuMs);
    QVERIFY2(reportMs >= 0 && reportMs < 400, qPrintable(QString::number(reportMs)));
    QVERIFY2(cpuMs < cpuBoundMs, qPrintable(QString::number(cpuMs)));
    QVERIFY(f.PortClosed());
    QVERIFY(!f.form2->isVisible());

    // Plugged in again under the same name: Connect finds it, and the read agrees.
    f.host.clearFault();
    std::string error;
    QVERIFY2(f.host.Replug(&error), error.c_str());
    f.platform.clear();
    f.host.clearTrace();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(w.led->brushColor(), faults::kGreen);
    QTRY_VERIFY(f.PortClosed());
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(f.platform.boxes.isEmpty());
    QVERIFY(w.paramsRead());
    QCOMPARE(f.Sent(), QByteArray("\x03") + faults::kReadOrder);
  }

  // Pulled out while a search tick waits for the answer to its probe, plugged in again before
  // the next tick: a later tick finds it and the read follows.
  void unplugDuringSearch() {
    LinkedSimFixture f;
    TForm1& w = *f.form;
    f.host.setFault({FaultKind::Silent, 0, 0});
    std::atomic<bool> unplugged{false};
    std::atomic<bool> replugged{false};
    std::thread plug([&] {
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (Probes(f.host) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Probes(f.host) == 0) return;
      f.host.Unplug();
      unplugged = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      f.host.clearFault();
      replugged = f.host.Replug();
    });
    const JoinOnExit joinPlug{plug};
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(replugged, 6000);
    QVERIFY(unplugged);
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), faults::kGreen, 5000);
    QTRY_VERIFY(f.PortClosed());
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());
    QVERIFY(Probes(f.host) >= 2);  // the unanswered one, then the one that found it
    QVERIFY(f.Sent().endsWith(QByteArray("\x03") + faults::kReadOrder));
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QVERIFY(!w.Timer1->isActive());
  }
};

QTEST_MAIN(TestHangUp)
#include "test_hangup.moc"
