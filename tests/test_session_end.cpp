// Log-off and shutdown as the platform reports them: a write stops between chunks and lets the
// session end, the settings are saved at once, and the system is asked to wait only while a
// write runs. (Windows' own messages are tested under Wine, test_session_end_win32.)
#include <QtTest>

#include "tests/support/sim_fixture.h"

namespace {
const QString kReason = QStringLiteral("Writing the parameters to the ZORV 9000 instrument");
}

class TestSessionEnd : public QObject {
  Q_OBJECT
 private slots:
  void writeStopsBetweenChunks() {
    SimFixture f;
    QVERIFY(f.started);
    TForm1& w = *f.form;
    w.BitBtn4->setEnabled(true);
    // Asked between chunks: some way into the curves (200 bytes precede them).
    QStringList holdsWhenAsked;
    f.platform.endSessionWhen = [&] {
      holdsWhenAsked = f.platform.sessionHolds;
      return f.host.bytesFromTool().size() >= 201 + 32 * 20;
    };
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);

    QCOMPARE(holdsWhenAsked, QStringList{kReason});
    QCOMPARE(f.platform.sessionHolds, (QStringList{kReason, QString()}));
    QCOMPARE(f.platform.boxTexts(), QStringList());
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
    const QByteArray sent = f.Sent();
    QCOMPARE(sent.at(200), 'B');
    const int curves = int(sent.size()) - 201;
    QVERIFY2(curves == 32 * 20, QByteArray::number(curves).constData());
  }

  void writeHoldsTheSessionWhileItRuns_data() {
    QTest::addColumn<bool>("withCurves");
    QTest::newRow("Write parameters") << false;
    QTest::newRow("Write with calib.") << true;
  }
  void writeHoldsTheSessionWhileItRuns() {
    QFETCH(bool, withCurves);
    SimFixture f;
    QVERIFY(f.started);
    TForm1& w = *f.form;
    QPushButton* button = withCurves ? w.BitBtn4 : w.BitBtn3;
    button->setEnabled(true);
    int asked = 0;
    f.platform.endSessionWhen = [&] {
      ++asked;
      return false;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts().size(), 1);  // written
    QCOMPARE(f.platform.sessionHolds, (QStringList{kReason, QString()}));
    QVERIFY(asked > 0);
    // Nothing but a write holds the session up.
    f.platform.sessionHolds.clear();
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.sessionHolds, QStringList());
  }

  void endSavesThePortAndEndsTheRun() {
    FormFixture f(QByteArray("[PORT]\r\nCOM=0\r\n"));
    QVERIFY(f.platform.sessionEnding);
    f.platform.clear();  // the start-up's missing reference file
    f.form->comport->setCurrentIndex(2);
    // The program's event loop, which a run that is not ended leaves with another code.
    QEventLoop loop;
    QTimer::singleShot(0, [&] { f.platform.sessionEnding(); });
    QTimer::singleShot(5000, [&] { loop.exit(7); });
    const int code = loop.exec();
    QCOMPARE(code, 0);
    // Saved before the window goes: the system may end the process right after.
    QCOMPARE(f.Settings(), QByteArray("[PORT]\r\nCOM=2\r\n"));
    QCOMPARE(f.platform.boxTexts(), QStringList());
    f.Destroy();
    QVERIFY(!f.platform.sessionEnding);
  }
};

QTEST_MAIN(TestSessionEnd)
#include "test_session_end.moc"
