// SIGTERM in the middle of a paced "Write with calib.": the write stops once the chunk in flight
// is acknowledged, shows no box (the instrument did nothing wrong) and closes the port itself.
// One signal per process: the flag stays set, as it does in the program.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <QtTest>

#include <atomic>
#include <thread>

#include "link/termination_signals.h"
#include "tests/support/sim_fixture.h"

class TestWriteStop : public QObject {
  Q_OBJECT
 private slots:
  void stopsBetweenChunks() {
    QVERIFY(zorv::InstallTerminationHandlers());
    zorv::sim::HostOptions paced;
    paced.pace = true;
    SimFixture f(zorv::sim::FactoryMemory(), RefFile::Matching, paced);
    QVERIFY(f.started);
    TForm1& w = *f.form;
    w.BitBtn4->setEnabled(true);

    // From another thread, as a signal comes: some way into the curves (200 bytes precede them).
    std::atomic<bool> done{false};
    std::thread signaller([&] {
      while (!done && f.host.bytesFromTool().size() < 201 + 32 * 20) usleep(1000);
      if (!done) kill(getpid(), SIGTERM);
    });
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    done = true;
    signaller.join();

    QCOMPARE(zorv::TerminationSignal(), SIGTERM);
    QCOMPARE(f.platform.boxTexts(), QStringList());
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
    const QByteArray sent = f.Sent();
    QCOMPARE(sent.at(0), 'W');
    QCOMPARE(sent.at(200), 'B');
    const int curves = int(sent.size()) - 201;
    QVERIFY2(curves >= 32 * 20 && curves < 7680 && curves % 32 == 0, QByteArray::number(curves).constData());
    // The window's event loop is woken through the pipe.
    pollfd p{zorv::TerminationPipe(), POLLIN, 0};
    QCOMPARE(poll(&p, 1, 0), 1);
  }
};

QTEST_MAIN(TestWriteStop)
#include "test_write_stop.moc"
