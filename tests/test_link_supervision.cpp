// Finding the instrument, the lamp, Stop, Disconnect and Close against a virtual instrument.
#include <QtTest>

#include "tests/support/sim_fixture.h"

using zorv::sim::Fault;
using zorv::sim::FaultKind;
using zorv::sim::TraceEntry;

namespace {
// Gray is no link, yellow a search in progress, green an instrument that answered.
const QColor kGray(128, 128, 128), kYellow(255, 255, 0), kGreen(0, 128, 0);

// True only when all four buttons are in the asked state. A mixture fails for both values of
// enabled, so DeviceButtons(w, false) says more than !DeviceButtons(w, true).
bool DeviceButtons(const TForm1& w, bool enabled) {
  return w.BitBtn2->isEnabled() == enabled && w.BitBtn3->isEnabled() == enabled &&
         w.BitBtn4->isEnabled() == enabled && w.swoff->isEnabled() == enabled;
}

// Times come from the instrument's own trace, one for each probe byte the program sent, so the
// size of the result is the number of probes that really went out over the port.
std::vector<std::chrono::steady_clock::time_point> ProbeTimes(const zorv::sim::PtyHost& host) {
  std::vector<std::chrono::steady_clock::time_point> times;
  for (const TraceEntry& e : host.trace())
    if (e.direction == TraceEntry::Direction::FromTool && e.byte == zorv::kProbe) times.push_back(e.time);
  return times;
}
}  // namespace

// Each test works the real widgets and builds its own fixture. The QTRY macros and qWait keep the
// event loop running, and the search needs that: its timer does not tick while a test is busy with
// plain checks.
class TestLinkSupervision : public QObject {
  Q_OBJECT
 private slots:
  // The yellow state is checked straight after the click, while the first tick is still a timer
  // interval away. Only the QTRY line lets that tick run.
  void foundAndReadOnce() {
    SimFixture f;
    TForm1& w = *f.form;
    const auto clicked = std::chrono::steady_clock::now();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Stop"));
    QCOMPARE(w.led->brushColor(), kYellow);
    QCOMPARE(w.led->accessibleDescription(), QStringLiteral("Searching for the instrument"));
    QVERIFY(DeviceButtons(w, false));
    QTRY_COMPARE(w.led->brushColor(), kGreen);
    QCOMPARE(w.led->accessibleDescription(), QStringLiteral("The instrument answered"));
    QVERIFY(f.PortClosed());
    const auto probes = ProbeTimes(f.host);
    // A single probe shows that the first answer ended the search.
    QCOMPARE(probes.size(), std::size_t(1));
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(probes[0] - clicked).count();
    // The timer's interval is 250 ms and the first probe waits for its first tick. The lower limit
    // allows for a timer that fires slightly early, the upper one for a busy machine.
    QVERIFY2(delay >= 240 && delay < 600, qPrintable(QString::number(delay)));
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(DeviceButtons(w, true));
    QVERIFY(w.BitBtn1->isEnabled());
    // The read ran by itself, once: probe, then the nine read commands.
    QCOMPARE(f.Sent(), QByteArray("\x03wsdzpknt"
                                  "c"));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(f.platform.boxes.isEmpty());
    QVERIFY(w.paramsRead());
    QCOMPARE(f.host.opensSeen(), 2);  // the probe's tick and the read, each with its own open
  }

  // The first byte alone decides: 03 followed by anything is an answer, while 55 followed by 03 is
  // not.
  void probeAnswers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("found");
    QTest::newRow("ack") << QByteArray("\x03") << true;
    // The length is given because the answer holds a zero byte, where a plain C string would end.
    QTest::newRow("ack and more") << QByteArray("\x03\x03\xff\x00w", 5) << true;
    QTest::newRow("other byte") << QByteArray("\x02") << false;
    QTest::newRow("other then ack") << QByteArray("\x55\x03") << false;
  }
  void probeAnswers() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, found);
    SimFixture f;
    TForm1& w = *f.form;
    f.host.setProbeAnswer(std::vector<std::uint8_t>(answer.begin(), answer.end()));
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    if (found) {
      QTRY_COMPARE(w.led->brushColor(), kGreen);
      QTRY_VERIFY(f.PortClosed());
      // The extra bytes were flushed at the read's open, not taken as its echoes.
      QCOMPARE(f.platform.beeps, 1);
      QVERIFY(f.platform.boxes.isEmpty());
      QCOMPARE(w.sno->text(), QString::number(f.host.memory().serialNo));
    } else {
      // Long enough for a second probe, which shows that a wrong answer neither ends the search
      // nor brings up a box.
      QTest::qWait(1200);
      QCOMPARE(w.led->brushColor(), kYellow);
      QCOMPARE(w.Podlacz->text(), QStringLiteral("Stop"));
      QVERIFY(ProbeTimes(f.host).size() >= 2);
      QVERIFY(f.platform.boxes.isEmpty());
      QVERIFY(DeviceButtons(w, false));
    }
  }

  // Each silent tick waits out its 501 ms, with its own open and close.
  void silentInstrumentKeepsSearching() {
    SimFixture f;
    TForm1& w = *f.form;
    f.host.setFault({FaultKind::Silent, 0, 0});
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTest::qWait(2000);
    const auto probes = ProbeTimes(f.host);
    // With the first probe at about 250 ms and at least 501 ms between probes, the earliest
    // possible times are 250, 751, 1252 and 1753, so no more than four fit in 2000 ms.
    QVERIFY2(probes.size() >= 2 && probes.size() <= 4, qPrintable(QString::number(probes.size())));
    // Seen from the instrument, so a few ms of scheduling either way.
    for (std::size_t i = 1; i < probes.size(); ++i) {
      const auto gap =
          std::chrono::duration_cast<std::chrono::milliseconds>(probes[i] - probes[i - 1]).count();
      QVERIFY2(gap >= 480 && gap < 1200, qPrintable(QString::number(gap)));
    }
    QVERIFY(f.host.opensSeen() >= int(probes.size()));
    QCOMPARE(w.led->brushColor(), kYellow);
    QVERIFY(f.platform.boxes.isEmpty());

    QTest::mouseClick(w.Podlacz, Qt::LeftButton);  // Stop
    QCOMPARE(w.led->brushColor(), kGray);
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(DeviceButtons(w, false));
    QVERIFY(f.PortClosed());
    // The count is taken after Stop and compared 700 ms later. A timer still running at 250 ms
    // would have sent another probe by then.
    const std::size_t afterStop = ProbeTimes(f.host).size();
    QTest::qWait(700);
    QCOMPARE(ProbeTimes(f.host).size(), afterStop);
  }

  void missingPort() {
    FormFixture f(SettingsFor("/dev/zorv-no-such-port"));
    TForm1& w = *f.form;
    // Drops anything recorded while the window started, so the counts below begin at the click.
    f.platform.clear();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(f.platform.boxes.size(), 1);
    // Time for two more timer intervals. A search that went on after the failed open would bring
    // up a second box.
    QTest::qWait(700);
    QCOMPARE(f.platform.boxes.size(), 1);
    const RecordedBox& box = f.platform.boxes[0];
    QCOMPARE(box.text, QStringLiteral("Unable to open COM port"));
    QCOMPARE(box.caption, QStringLiteral("Error"));
    QCOMPARE(box.icon, zorv::BoxIcon::Information);
    // The details name the device, the system's reason and where to name another device.
    QVERIFY(box.details.contains(QStringLiteral("/dev/zorv-no-such-port")));
    QVERIFY(box.details.contains(QStringLiteral("No such file or directory")));
    QVERIFY(box.details.contains(f.platform.settingsPath));
    // Port unavailable: gray, Connect, timer off, device buttons enabled.
    QCOMPARE(w.led->brushColor(), kGray);
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(DeviceButtons(w, true));
    QCOMPARE(w.comHandle(), zorv::kNoPort);
    // The guard the failed tick left raised is lowered by the next Connect.
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(f.platform.boxes.size(), 2);
  }

  // The search must follow the port list while it runs: the first instrument stays silent, the
  // second one answers, and only the choice in the list changes between them.
  void portChosenDuringSearch() {
    SimFixture f;
    TForm1& w = *f.form;
    SimHost second(zorv::sim::FactoryMemory());
    // The [DEVICES] keys count from 1 and the list's index from 0, so index 0 is COM1 and index 1
    // is COM2. The file is written after the window exists and before the search starts.
    f.WriteSettings("[DEVICES]\nCOM1=" + QByteArray::fromStdString(f.host.slavePath()) +
                    "\nCOM2=" + QByteArray::fromStdString(second.host.slavePath()) + "\n");
    f.host.setFault({FaultKind::Silent, 0, 0});
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_VERIFY(!ProbeTimes(f.host).empty());
    w.comport->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), kGreen, 3000);
    QCOMPARE(ProbeTimes(second.host).size(), std::size_t(1));
  }

  void connectAfterFoundSearchesAgain() {
    SimFixture f;
    TForm1& w = *f.form;
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(w.led->brushColor(), kGreen);
    // The lamp turns green before the automatic read is over. Waiting for the port to close keeps
    // that read out of what follows.
    QTRY_VERIFY(f.PortClosed());
    // Silence holds the new search in its yellow state, so the checks cannot race with a second
    // answer.
    f.host.setFault({FaultKind::Silent, 0, 0});
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QCOMPARE(w.led->brushColor(), kYellow);
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Stop"));
    QVERIFY(DeviceButtons(w, false));
    // Stops the search before the fixture is torn down.
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
  }

  void disconnect_data() {
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("acknowledged") << true;
    QTest::newRow("unacknowledged") << false;
  }
  void disconnect() {
    QFETCH(bool, acknowledged);
    SimFixture f;
    TForm1& w = *f.form;
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(w.led->brushColor(), kGreen);
    QTRY_VERIFY(f.PortClosed());
    f.platform.clear();
    // Removes the probe and the read commands from the trace, so Sent() below holds the disconnect
    // byte alone.
    f.host.clearTrace();
    if (!acknowledged) f.host.setFault({FaultKind::NoAck, zorv::kDisconnect, 0});
    bool otherOpensAtBox = false;
    // The port is tried from inside the box's callback. After the click returns it is closed in
    // either case, so a check there could not tell whether it was released before the box or after
    // it.
    f.platform.onBox = [&](const RecordedBox&) {
      otherOpensAtBox = AnotherProcessOpens(f.host.devicePath());
    };
    QTest::mouseClick(w.swoff, Qt::LeftButton);
    QCOMPARE(f.Sent(), QByteArray("\x02"));
    QCOMPARE(f.platform.boxes.size(), 1);
    const RecordedBox& box = f.platform.boxes[0];
    if (acknowledged) {
      QCOMPARE(box.text, QStringLiteral("Disconect request send to device"));
      QCOMPARE(box.caption, QStringLiteral("Information"));
      QCOMPARE(box.icon, zorv::BoxIcon::Information);
      QCOMPARE(w.led->brushColor(), kGray);
    } else {
      QCOMPARE(box.text, QStringLiteral("Device is not responding  (code 2(hex))"));
      QCOMPARE(box.caption, QStringLiteral("Error"));
      QCOMPARE(box.icon, zorv::BoxIcon::Error);
      // Without an acknowledgement the lamp keeps its colour, although the buttons and the timer
      // end up the same as after a successful disconnect.
      QCOMPARE(w.led->brushColor(), kGreen);
    }
    // Either box comes once the port is released: another program may take it meanwhile.
    QVERIFY(otherOpensAtBox);
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QVERIFY(DeviceButtons(w, true));
    QVERIFY(f.PortClosed());
  }

  void closeSendsDisconnectWithoutWaiting() {
    SimFixture f;
    TForm1& w = *f.form;
    f.host.setFault({FaultKind::Silent, 0, 0});  // nothing will answer
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w.exitbtn, Qt::LeftButton);
    // A silent tick waits 501 ms for its answer, so staying under 300 ms shows that closing does
    // not wait for one.
    QVERIFY2(t.elapsed() < 300, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!w.isVisible());
    // The window may be gone before the instrument has recorded the byte, hence the retry.
    QTRY_COMPARE(f.Sent(), QByteArray("\x02"));
    QVERIFY(f.PortClosed());
  }

  void closeWithMissingPortStillCloses() {
    FormFixture f(SettingsFor("/dev/zorv-no-such-port"));
    f.platform.clear();
    QTest::mouseClick(f.form->exitbtn, Qt::LeftButton);
    // Comparing the whole list also proves that the failed open is reported once, not repeated on
    // the way out.
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Unable to open COM port")});
    QVERIFY(!f.form->isVisible());
  }
};

QTEST_MAIN(TestLinkSupervision)
#include "test_link_supervision.moc"
