// Every fault the virtual instrument can show, at every command of the read and of both writes:
// the one message, nothing sent after the failing byte, the window's state, and a healthy
// instrument served again at the next click.
#include <QtTest>

#include "tests/support/fault_cases.h"

using faults::LinkedSimFixture;
using zorv::sim::FaultKind;
using zorv::sim::Memory;

namespace {
// The values index actionNames in AddRow and travel through the rows as ints, so the order of both
// must stay the same.
enum class Action { Read, WriteParameters, WriteWithCalib };

// A wrong acknowledgement is 0x02, 0x06 or 0xFF in turn: anything but 0x03 must end the write.
const std::uint8_t kWrongBytes[] = {0x02, 0x06, 0xFF};

// kindNames is indexed by FaultKind and must keep its order. The position counts chunks for a
// missing or wrong acknowledgement, and bytes for a short payload or a hang-up. A wrong
// acknowledgement's row name also carries the byte sent.
void AddRow(Action action, FaultKind kind, char letter, int position, std::uint8_t wrongAck = 0x02) {
  static const char* const actionNames[] = {"read", "write", "calib"};
  static const char* const kindNames[] = {"none",   "silent",    "wrong echo", "short",
                                          "no ack", "wrong ack", "hang-up"};
  if (kind == FaultKind::WrongAck)
    QTest::addRow("%s %c %s %02x %d", actionNames[int(action)], letter, kindNames[int(kind)], wrongAck,
                  position)
        << int(action) << int(kind) << letter << position << int(wrongAck);
  else
    QTest::addRow("%s %c %s %d", actionNames[int(action)], letter, kindNames[int(kind)], position)
        << int(action) << int(kind) << letter << position << int(wrongAck);
}

void AddReadRows() {
  AddRow(Action::Read, FaultKind::Silent, 'w', 0);
  for (char letter : faults::kReadOrder) {
    AddRow(Action::Read, FaultKind::WrongEcho, letter, 0);
    const int length = int(zorv::PayloadLength(static_cast<std::uint8_t>(letter)));
    // The length comes from the protocol, so the cuts follow the payload's size. The seed depends
    // on the letter alone, not on the run.
    for (int p : faults::Positions(length, 3, 9000u + std::uint32_t(letter)))
      AddRow(Action::Read, FaultKind::ShortPayload, letter, p);
    AddRow(Action::Read, FaultKind::HangUp, letter, 0);
  }
}

void AddWriteRows(Action action) {
  const bool withCurves = action == Action::WriteWithCalib;
  for (const auto& [letter, length] : faults::WriteOrder(withCurves)) {
    const int randoms = letter == 'B' ? 10 : 3;
    const std::uint32_t seed = 9000u + std::uint32_t(letter);
    // Restarts for each letter, so the chunks tried get 0x02, 0x06, 0xFF, then 0x02 again.
    int wrong = 0;
    for (int chunk : faults::Positions(length / faults::ChunkBytes(letter), randoms, seed)) {
      AddRow(action, FaultKind::NoAck, letter, chunk);
      AddRow(action, FaultKind::WrongAck, letter, chunk, kWrongBytes[wrong++ % 3]);
    }
    for (int byte : faults::Positions(length, randoms, seed + 1))
      AddRow(action, FaultKind::HangUp, letter, byte);
  }
}

// Ends a hang-up's unplugged state, so that the next transaction finds a healthy instrument.
void Heal(LinkedSimFixture& f, FaultKind kind) {
  f.host.clearFault();
  if (kind == FaultKind::HangUp) {
    QVERIFY(!f.host.plugged());
    std::string error;
    QVERIFY2(f.host.Replug(&error), error.c_str());
  }
  // Trace and boxes are emptied so that the checks after the second click see that transaction
  // alone.
  f.host.clearTrace();
  f.platform.clear();
}

// The window as it is while the error box is up. The defaults are values the checks refuse, so a
// box that never came cannot pass.
struct AtBox {
  bool portOpen = true;
  bool progressVisible = false;
  int bar = -1;
  int progressCount = -1;
};
}  // namespace

class TestFaultSweep : public QObject {
  Q_OBJECT
 private slots:
  void sweep_data() {
    // QFETCH needs the column's exact type, and AddRow must stream its values in this order.
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("kind");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("wrongAck");
    AddReadRows();
    AddWriteRows(Action::WriteParameters);
    AddWriteRows(Action::WriteWithCalib);
  }

  void sweep() {
    QFETCH(int, action);
    QFETCH(int, kind);
    QFETCH(char, letter);
    QFETCH(int, position);
    QFETCH(int, wrongAck);
    const FaultKind fault = FaultKind(kind);
    if (Action(action) == Action::Read)
      ReadFault(fault, letter, position);
    else
      WriteFault(Action(action) == Action::WriteWithCalib, fault, letter, position,
                 static_cast<std::uint8_t>(wrongAck));
  }

 private:
  // Fails one read at the given letter, then repeats it on the healed instrument. ReadState shows,
  // letter by letter, how far each read got.
  void ReadFault(FaultKind kind, char letter, int position) {
    LinkedSimFixture f(faults::Distinct());
    TForm1& w = *f.form;
    faults::Prime(w);
    const std::uint16_t crcBefore = w.deviceCrc();
    // Without this difference, an unchanged checksum after the fault would prove nothing.
    QVERIFY(crcBefore != faults::Distinct().crc);
    f.host.setFault({kind, static_cast<std::uint8_t>(letter), std::size_t(position)});
    AtBox at;
    f.platform.onBox = [&](const RecordedBox&) { at.portOpen = w.comHandle() != zorv::kNoPort; };
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);

    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Device is not responding (code %1)").arg(letter)});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Error);
    QVERIFY(!at.portOpen);  // released before the box, so another program may take it meanwhile
    QCOMPARE(f.platform.beeps, 0);
    const int failing = int(faults::kReadOrder.indexOf(letter));
    // The failing command goes out but its data is not taken: a fault at the third letter leaves
    // three letters sent, and a state of two letters and seven dashes.
    QCOMPARE(f.Sent(), faults::kReadOrder.left(failing + 1));
    QVERIFY(f.PortClosed());
    QString expected(9, QLatin1Char('-'));
    for (int i = 0; i < failing; ++i) expected[i] = QLatin1Char(faults::kReadOrder[i]);
    QCOMPARE(faults::ReadState(w, crcBefore), expected);
    QCOMPARE(w.deviceCrc(), crcBefore);
    QVERIFY(!w.paramsRead());

    Heal(f, kind);
    // A QVERIFY that fails inside Heal returns from Heal only, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed()) return;
    // The button is not enabled by hand again, so this also needs the failed read to have left it
    // usable.
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());
    QCOMPARE(faults::ReadState(w, crcBefore), QString::fromLatin1(faults::kReadOrder));
    QCOMPARE(f.Sent(), faults::kReadOrder);
    QVERIFY(f.PortClosed());
  }

  // Breaks one write at a chunk or byte, compares the window, the bytes sent and the stored memory
  // with what that position predicts, then writes again in full.
  void WriteFault(bool withCurves, FaultKind kind, char letter, int position, std::uint8_t wrongAck) {
    LinkedSimFixture f;
    TForm1& w = *f.form;
    QVERIFY(w.refData() == zorv::sim::FactoryMemory().curves);
    // The instrument starts with curves other than the window's, so written curves can be told
    // from those left alone.
    f.host.setMemory(faults::OtherCurves());
    const Memory before = f.host.memory();
    faults::Edit(w);
    Memory written = faults::Edited(w.refData());
    if (!withCurves) written.curves = before.curves;  // the checksum still covers the window's block
    const QByteArray stream = faults::WriteStream(written, withCurves);
    const std::uint16_t crcBefore = w.deviceCrc();
    QVERIFY(crcBefore != written.crc);

    zorv::sim::Fault fault{kind, static_cast<std::uint8_t>(letter), std::size_t(position)};
    fault.wrongAck = wrongAck;
    f.host.setFault(fault);
    AtBox at;
    f.platform.onBox = [&](const RecordedBox&) {
      at.portOpen = w.comHandle() != zorv::kNoPort;
      at.progressVisible = f.form2->isVisible();
      at.bar = f.form2->postep->value();
      at.progressCount = w.progressCount();
    };
    QPushButton* button = withCurves ? w.BitBtn4 : w.BitBtn3;
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);

    // Two spaces stand before the bracket here and one in the read's message; the texts are
    // compared exactly.
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Device is not responding  (code %1)").arg(letter)});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Error);
    QVERIFY(!at.portOpen);  // released before the box
    QVERIFY(at.progressVisible);
    // A hang-up is counted by the chunk that holds the byte.
    const int chunk = kind == FaultKind::HangUp ? position / faults::ChunkBytes(letter) : position;
    // Only chunks finished before the fault count, so a fault in chunk 0 leaves just the units of
    // the earlier commands.
    const int units = faults::UnitsBefore(letter, withCurves) + chunk * faults::UnitsPerChunk(letter);
    QCOMPARE(at.bar, units);
    QCOMPARE(at.progressCount, units);
    QCOMPARE(w.progressCount(), units);
    // Up to and including the byte the instrument hung up on, or the chunk it did not acknowledge.
    const int offset = faults::OffsetOfCommand(letter, withCurves) + 1;
    // The offset already includes the command byte. At position 0 a hang-up comes after one data
    // byte, a missing acknowledgement after a whole chunk.
    const int sent = kind == FaultKind::HangUp ? offset + position + 1
                                               : offset + (position + 1) * faults::ChunkBytes(letter);
    // The size is checked on its own because left() returns the whole stream when asked for more
    // than it holds.
    QCOMPARE(f.Sent().size(), qsizetype(sent));
    QCOMPARE(f.Sent(), stream.left(sent));
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
    // DeviceCrc takes the new checksum just before C goes out.
    QCOMPARE(w.deviceCrc(), letter == 'C' ? written.crc : crcBefore);
    QString stored;
    bool failed = false;
    for (const auto& [l, n] : faults::WriteOrder(withCurves)) {
      // Once set, failed stays set, so the failing block and those after it show dashes, even if
      // part of the failing one arrived.
      failed = failed || l == letter;
      stored += failed ? QLatin1Char('-') : QLatin1Char(l);
    }
    QCOMPARE(faults::StoredState(f.host.memory(), written, before, withCurves), stored);

    Heal(f, kind);
    if (QTest::currentTestFailed()) return;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(),
             QStringList{withCurves ? QStringLiteral("Data (including callibration curves) written to device")
                                    : QStringLiteral("Data written to device")});
    // The count of a complete write, so the units of the failed try must not be added to it.
    QCOMPARE(w.progressCount(), withCurves ? 2114 : 194);
    QCOMPARE(f.Sent(), stream);
    QVERIFY(f.host.memory() == written);
    QCOMPARE(w.deviceCrc(), written.crc);
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
  }
};

QTEST_MAIN(TestFaultSweep)
#include "test_fault_sweep.moc"
