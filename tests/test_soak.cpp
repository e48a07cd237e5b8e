// A long service session: read, edit, "Write with calib." and read again, 300 times over, with
// the instrument agreeing with the window after every cycle and no descriptor left behind.
#include <QtTest>

#include "tests/support/fault_cases.h"

using zorv::sim::Memory;

namespace {
constexpr int kCycles = 300;

int OpenDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A new serial number each cycle whose high byte (0x10..0xEF) never equals its low (0x00..0x0F),
// so that a swapped byte order shows in every cycle.
int SerialOf(int cycle) { return (0x10 + cycle % 0xE0) << 8 | (cycle & 0x0F); }

// Why the instrument does not hold what the window shows, or an empty text when it does.
QString Disagreement(const TForm1& w, const Memory& m, int cycle) {
  const Memory window = faults::WindowMemory(w);
  const int cell = 1 + cycle % 127;
  if (m.coefficient != cycle || window.coefficient != cycle) return QStringLiteral("coefficient");
  if (m.serialNo != SerialOf(cycle)) return QStringLiteral("serial number");
  if (m.ranges[cell] != cycle % 256) return QStringLiteral("range %1").arg(cell);
  if (m.infoText != zorv::InfoTextToField(w.txt->text().toStdString())) return QStringLiteral("info text");
  if (m.curves != w.refData()) return QStringLiteral("curves");
  if (m.crc != w.deviceCrc()) return QStringLiteral("checksum");
  if (m != window) return QStringLiteral("memory and window");
  return QString();
}
}  // namespace

class TestSoak : public QObject {
  Q_OBJECT
 private slots:
  void readWriteReadCycles() {
    SimFixture f;
    TForm1& w = *f.form;
    w.BitBtn2->setEnabled(true);
    w.BitBtn4->setEnabled(true);
    const QStringList written{QStringLiteral("Data (including callibration curves) written to device")};
    int descriptorsAfterFirst = -1;
    QElapsedTimer t;
    t.start();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      f.platform.clear();
      QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
      QVERIFY2(
          f.platform.boxes.isEmpty() && f.platform.beeps == 1,
          qPrintable(
              QStringLiteral("cycle %1, first read: %2").arg(cycle).arg(f.platform.boxTexts().join('|'))));

      w.wklb->setText(QString::number(cycle));
      w.sno->setText(QString::number(SerialOf(cycle)));
      const int cell = 1 + cycle % 127;
      w.zakresy->SetCells(cell % 16 + 1, cell / 16 + 1, QString::number(cycle % 256));
      w.ilzakres->setValue(1 + cycle % 127);
      w.txt->setText(QString::fromUtf8("Cykl %1 serwisu, łódź").arg(cycle));
      f.platform.clear();
      QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
      QVERIFY2(
          f.platform.boxTexts() == written,
          qPrintable(QStringLiteral("cycle %1, write: %2").arg(cycle).arg(f.platform.boxTexts().join('|'))));
      const QString wrong = Disagreement(w, f.host.memory(), cycle);
      QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("cycle %1: %2").arg(cycle).arg(wrong)));

      f.platform.clear();
      QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
      QVERIFY2(
          f.platform.boxes.isEmpty() && f.platform.beeps == 1,
          qPrintable(
              QStringLiteral("cycle %1, second read: %2").arg(cycle).arg(f.platform.boxTexts().join('|'))));
      QVERIFY2(faults::WindowMemory(w) == f.host.memory(),
               qPrintable(QStringLiteral("cycle %1, read back").arg(cycle)));
      QVERIFY2(w.comHandle() == zorv::kNoPort,
               qPrintable(QStringLiteral("cycle %1: port left open").arg(cycle)));
      f.host.clearTrace();  // the trace would grow by some 8000 entries a cycle

      // The records of the cycle are written on the window's record thread; count the
      // descriptors once it has closed their files.
      if (cycle == 0) {
        w.WaitForRecords();
        descriptorsAfterFirst = OpenDescriptors();
      }
    }
    qInfo("%d cycles in %lld ms", kCycles, t.elapsed());
    QVERIFY(f.PortClosed());
    w.WaitForRecords();
    QCOMPARE(OpenDescriptors(), descriptorsAfterFirst);
  }
};

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
