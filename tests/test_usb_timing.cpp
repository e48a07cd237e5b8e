// A USB serial adapter's driver may hold every answer back by up to 16 ms: every device action
// still succeeds, well inside the 501 ms an acknowledgement may take.
#include <QtTest>

#include "tests/support/fault_cases.h"

using zorv::sim::Memory;

class TestUsbTiming : public QObject {
  Q_OBJECT
 private slots:
  void everyActionWithDelayedAnswers() {
    SimFixture f;
    TForm1& w = *f.form;
    f.host.setAnswerDelayMs(16);
    constexpr int kDelayMs = 16;

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), faults::kGreen, 5000);
    QTRY_VERIFY(f.PortClosed());
    qInfo("Connect and read: %lld ms", t.elapsed());
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(faults::WindowMemory(w) == f.host.memory());

    faults::Edit(w);
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
    const qint64 parametersMs = t.elapsed();
    qInfo("Write parameters: %lld ms", parametersMs);
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Data written to device")});
    QVERIFY(faults::WindowMemory(w) == f.host.memory());
    QVERIFY2(parametersMs >= 194 * kDelayMs,
             qPrintable(QString::number(parametersMs)));  // the delay was in force

    // Other curves in the instrument, so that the stored block shows.
    f.host.setMemory(faults::OtherCurves(f.host.memory()));
    w.wklb->setText("65535");
    w.txt->setText(QString(53, QLatin1Char('Z')));
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    const qint64 calibMs = t.elapsed();
    qInfo("Write with calib.: %lld ms", calibMs);
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Data (including callibration curves) written to device")});
    QVERIFY(faults::WindowMemory(w) == f.host.memory());
    QVERIFY2(calibMs >= (194 + 240) * kDelayMs, qPrintable(QString::number(calibMs)));

    const Memory written = f.host.memory();
    faults::Prime(w);
    f.platform.clear();
    t.restart();
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    qInfo("Read parameters: %lld ms", t.elapsed());
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());
    QVERIFY(faults::WindowMemory(w) == written);
    QVERIFY(f.PortClosed());
  }
};

QTEST_MAIN(TestUsbTiming)
#include "test_usb_timing.moc"
