// A USB serial adapter's driver may hold every answer back by up to 16 ms: every device action
// still succeeds, well inside the 501 ms an acknowledgement may take.
#include <QtTest>

#include "tests/support/fault_cases.h"

using zorv::sim::Memory;

// One slot drives connect, write, write with curves and read in turn on one fixture, each step
// relying on the window and instrument state the step before it left. Clearing the recorded boxes
// and beeps before a click makes each check count that action alone.
class TestUsbTiming : public QObject {
  Q_OBJECT
 private slots:
  void everyActionWithDelayedAnswers() {
    SimFixture f;
    TForm1& w = *f.form;
    f.host.setAnswerDelayMs(16);
    // Must equal the delay given to the host above, since the lower time bounds below are computed
    // from it.
    constexpr int kDelayMs = 16;

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    // Connecting is polled for, with up to 5 s allowed, while the later clicks are checked as soon
    // as mouseClick returns.
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), faults::kGreen, 5000);
    QTRY_VERIFY(f.PortClosed());
    qInfo("Connect and read: %lld ms", t.elapsed());
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    faults::ShowsFactoryMemory(w);
    // A failed check inside the helper returns from the helper only, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed()) return;

    faults::Edit(w);
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
    const qint64 parametersMs = t.elapsed();
    qInfo("Write parameters: %lld ms", parametersMs);
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Data written to device")});
    QVERIFY(w.refData() == zorv::sim::FactoryMemory().curves);
    const Memory parameters = faults::Edited(w.refData());
    QVERIFY(f.host.memory() == parameters);
    QCOMPARE(w.deviceCrc(), faults::kEditedCrc);
    // 194 payload bytes, each acknowledged 16 ms late, take at least 3104 ms.
    QVERIFY2(parametersMs >= 194 * kDelayMs,
             qPrintable(QString::number(parametersMs)));  // the delay was in force

    // Other curves in the instrument, so that the stored block shows.
    f.host.setMemory(faults::OtherCurves(f.host.memory()));
    // The two bytes differ, so a swapped byte order would show.
    w.wklb->setText("773");  // 0x0305
    w.txt->setText(QString(53, QLatin1Char('Z')));
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    const qint64 calibMs = t.elapsed();
    qInfo("Write with calib.: %lld ms", calibMs);
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Data (including callibration curves) written to device")});
    Memory calib = parameters;
    calib.coefficient = 0x0305;
    calib.infoText.fill('Z');
    calib.crc = 0x58F9;  // worked out apart from both CRCs
    QVERIFY(f.host.memory() == calib);
    QCOMPARE(w.deviceCrc(), calib.crc);
    // The curves add 240 chunks with one acknowledgement each: (194 + 240) * 16 = 6944 ms at
    // least.
    QVERIFY2(calibMs >= (194 + 240) * kDelayMs, qPrintable(QString::number(calibMs)));

    faults::Prime(w);
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    qInfo("Read parameters: %lld ms", t.elapsed());
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());
    QCOMPARE(w.datwytw->text(), QStringLiteral("2002.07.01"));
    QCOMPARE(w.datserw->text(), QStringLiteral("2015.12.31"));
    QCOMPARE(w.datchar->text(), QStringLiteral("2049.12.31"));
    QCOMPARE(w.ilzakres->value(), 33);
    // Entry n sits in column n % 16 + 1, row n / 16 + 1: entry 100 is column 5, row 7 and reads
    // 300 % 256 = 44.
    for (int n = 0; n < 128; ++n)
      QCOMPARE(w.zakresy->Cells(n % 16 + 1, n / 16 + 1), QString::number((n * 3) % 256));
    QCOMPARE(w.wklb->text(), QStringLiteral("773"));
    QCOMPARE(w.sno->text(), QStringLiteral("4660"));
    QCOMPARE(w.txt->text(), QString(53, QLatin1Char('Z')));
    QCOMPARE(w.deviceCrc(), calib.crc);
    QVERIFY(f.PortClosed());
  }
};

QTEST_MAIN(TestUsbTiming)
#include "test_usb_timing.moc"
