// "Write parameters" and "Write with calib." against a virtual instrument: what it stores, the
// progress bar, every acknowledgement failure and every refusal of the validation pass.
#include <QtTest>

#include "protocol/encodings.h"
#include "tests/support/fault_cases.h"

using faults::OffsetOfCommand;
using faults::OtherCurves;
using faults::UnitsBefore;
using zorv::sim::FaultKind;
using zorv::sim::Memory;

namespace {
// Window values that differ from the instrument's factory memory everywhere.
void Edit(TForm1& w) {
  // The leading blank and the single-digit month and day must be accepted: the date still becomes
  // code 1072 in Expected().
  w.datwytw->setText(" 2002.7.1");
  w.datserw->setText("2015.12.31");
  w.datchar->setText("2049.12.31");
  w.ilzakres->setValue(33);
  for (int n = 0; n < 128; ++n) w.zakresy->SetCells(n % 16 + 1, n / 16 + 1, QString::number((n * 3) % 256));
  w.zakresy->SetCells(1, 1, "99");  // entry 0 goes out as 0 whatever the cell says
  // Blanks are dropped inside the number too, so entry 2 is expected as 12.
  w.zakresy->SetCells(3, 1, " 1 2");
  w.wklb->setText("258");
  // The dollar sign marks hexadecimal: the stored serial number is 0x1234, which is 4660.
  w.sno->setText("$1234");
  w.txt->setText(QString::fromUtf8("Serwis łódź"));
}

Memory Expected(const TForm1& w) {
  Memory m;
  // A date code is day * 1000 + month * 10 + last digit of the year + decade * 200. 2002.07.01
  // gives 1000 + 70 + 2 = 1072, and 2015.12.31 gives 31000 + 120 + 5 + 200 = 31325.
  m.dateCodes = {1072, 31325, 31929};
  // The instrument holds the range count plus one: 33 in the window is 34 here.
  m.rangeCountByte = 34;
  for (int n = 0; n < 128; ++n) m.ranges[n] = static_cast<std::uint8_t>((n * 3) % 256);
  m.ranges[0] = 0;
  m.ranges[2] = 12;
  m.coefficient = 258;
  m.serialNo = 0x1234;
  m.infoText = zorv::InfoTextToField("Serwis łódź");
  m.curves = w.refData();
  // Over FactoryMemory()'s curves, worked out apart from the tool's and the instrument's CRC code.
  m.crc = 0x4BEF;
  return m;
}

}  // namespace

// Each test clicks a write button of the real form and then compares three views of the same
// transaction: the boxes the platform recorded, the bytes and memory on the instrument's side, and
// the progress window. What holds only while a box is up is sampled in the onBox callback into
// local flags and checked after the click, because a failing QVERIFY inside the lambda would
// return from the lambda alone.
class TestWriteTransaction : public QObject {
  Q_OBJECT
 private slots:
  void writeStoresTheWindow_data() {
    QTest::addColumn<bool>("withCurves");
    QTest::newRow("Write parameters") << false;
    QTest::newRow("Write with calib.") << true;
  }
  void writeStoresTheWindow() {
    QFETCH(bool, withCurves);
    // The instrument holds other curves than the reference file beside the program.
    const Memory factory = zorv::sim::FactoryMemory();
    // The instrument starts with curves that differ from the window's reference file, so the
    // stored block tells whether the B command ran.
    SimHost instrument(OtherCurves());
    FormFixture f(SettingsFor(instrument.host.slavePath()), true, [&](FormFixture& ff) {
      zorv::sim::WriteReferenceFile(factory.curves, ff.ProgramFile("zorv5000.bin").toStdString());
    });
    TForm1& w = *f.form;
    f.platform.clear();
    Edit(w);
    QList<int> positions;
    // valueChanged fires only when the value really changes, so the list holds every distinct
    // position in the order the bar took it.
    connect(f.form2->postep, &QProgressBar::valueChanged, [&](int v) { positions << v; });
    bool hiddenAtBox = false, closedAtBox = false;
    f.platform.onBox = [&](const RecordedBox&) {
      hiddenAtBox = !f.form2->isVisible();
      closedAtBox = w.comHandle() == zorv::kNoPort;
    };
    QPushButton* button = withCurves ? w.BitBtn4 : w.BitBtn3;
    // A disabled button ignores the simulated click, so it is enabled by hand here.
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(f.platform.boxTexts(),
             QStringList{withCurves ? QStringLiteral("Data (including callibration curves) written to device")
                                    : QStringLiteral("Data written to device")});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Informacja"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Information);
    QVERIFY(hiddenAtBox);
    QVERIFY(closedAtBox);
    // The cell held "99"; the write puts the 0 it sends for entry 0 back into the table.
    QCOMPARE(w.zakresy->Cells(1, 1), QStringLiteral("0"));

    QVERIFY(w.refData() == factory.curves);
    Memory expected = Expected(w);
    // Untouched without "B": only the checksum covers our block.
    if (!withCurves) expected.curves = OtherCurves().curves;
    const Memory stored = instrument.host.memory();
    QCOMPARE(stored.dateCodes, expected.dateCodes);
    QCOMPARE(stored.rangeCountByte, expected.rangeCountByte);
    QCOMPARE(stored.ranges, expected.ranges);
    QCOMPARE(stored.coefficient, expected.coefficient);
    QCOMPARE(stored.serialNo, expected.serialNo);
    QCOMPARE(stored.infoText, expected.infoText);
    QVERIFY(stored.curves == expected.curves);
    QCOMPARE(stored.crc, expected.crc);
    QCOMPARE(w.deviceCrc(), expected.crc);

    // The bar: steps of 1, of 8 through the curves, of 1 for the checksum.
    QList<int> expectedPositions;
    // W, S, D, Z, N, K, T and P carry 2 + 2 + 2 + 1 + 2 + 2 + 53 + 128 = 192 bytes, one step each.
    // The 240 curve chunks add 8 each, up to 192 + 1920 = 2112, and the two checksum bytes end the
    // bar at 2114.
    for (int v = 1; v <= 192; ++v) expectedPositions << v;
    if (withCurves)
      for (int v = 200; v <= 2112; v += 8) expectedPositions << v;
    const int base = withCurves ? 2112 : 192;
    expectedPositions << base + 1 << base + 2;
    QCOMPARE(positions, expectedPositions);
    QCOMPARE(f.form2->postep->maximum(), withCurves ? 2114 : 194);
    QCOMPARE(f.form2->postep->value(), f.form2->postep->maximum());
    QCOMPARE(w.progressCount(), withCurves ? 2114 : 194);
    // One letter for each command plus the payloads: nine letters and 194 bytes make 203, and with
    // B ten letters, 194 and 7680 make 7884.
    QCOMPARE(instrument.host.bytesFromTool().size(), std::size_t(withCurves ? 10 + 194 + 7680 : 9 + 194));
    QVERIFY(!f.form2->isVisible());

    // A read that follows agrees, and only beeps.
    f.platform.clear();
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(f.platform.beeps, 1);
  }

  void failedAcknowledgement_data() {
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("wrongAck");
    // Commands in the order they are sent, with the number of separately acknowledged chunks:
    // single bytes, except for B, whose chunks have 32 bytes.
    const std::pair<char, int> commands[] = {{'W', 2}, {'S', 2},  {'D', 2},   {'Z', 1},   {'N', 2},
                                             {'K', 2}, {'T', 53}, {'P', 128}, {'B', 240}, {'C', 2}};
    for (const auto& [letter, chunks] : commands) {
      QList<int> picks = {0, chunks / 2, chunks - 1};
      std::sort(picks.begin(), picks.end());
      // First, middle and last chunk, without repeats; unique drops only neighbours, hence the
      // sort. T gives 0, 26, 52; a two-byte command gives 0, 1; Z gives 0 alone.
      picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
      for (int k : picks) {
        QTest::addRow("%c chunk %d no ack", letter, k) << letter << k << int(FaultKind::NoAck) << 0;
        // Anything but 0x03 is refused: one bit, two bits and all bits away.
        if (k == chunks - 1)
          for (int wrong : {0x02, 0x06, 0xFF})
            QTest::addRow("%c chunk %d wrong ack %02x", letter, k, wrong)
                << letter << k << int(FaultKind::WrongAck) << wrong;
      }
    }
  }
  void failedAcknowledgement() {
    QFETCH(char, letter);
    QFETCH(int, chunk);
    QFETCH(int, kind);
    QFETCH(int, wrongAck);
    SimFixture f;
    TForm1& w = *f.form;
    const Memory before = f.host.memory();
    const std::uint16_t crcBefore = w.deviceCrc();
    zorv::sim::Fault fault{FaultKind(kind), static_cast<std::uint8_t>(letter), std::size_t(chunk)};
    fault.wrongAck = static_cast<std::uint8_t>(wrongAck);
    f.host.setFault(fault);
    // The flags start at the values that fail the checks below, so a box that never came cannot
    // pass for a good one.
    bool visibleAtBox = false, openAtBox = true, otherOpensAtBox = false;
    int barAtBox = -1;
    f.platform.onBox = [&](const RecordedBox&) {
      visibleAtBox = f.form2->isVisible();
      openAtBox = w.comHandle() != zorv::kNoPort;
      otherOpensAtBox = AnotherProcessOpens(f.host.devicePath());
      barAtBox = f.form2->postep->value();
    };
    w.BitBtn4->setEnabled(true);
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);

    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Device is not responding  (code %1)").arg(letter)});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QVERIFY(visibleAtBox);
    // Released before the box: another program may open the port while the box is up.
    QVERIFY(!openAtBox);
    QVERIFY(otherOpensAtBox);
    const int chunkUnits = letter == 'B' ? 8 : 1;
    // The bar counts acknowledged units only. A failure at B chunk 120 leaves it at 192 + 120 * 8
    // = 1152.
    QCOMPARE(barAtBox, UnitsBefore(letter, true) + chunk * chunkUnits);
    QCOMPARE(w.progressCount(), barAtBox);
    // Not one byte after the unacknowledged chunk.
    const int chunkBytes = letter == 'B' ? 32 : 1;
    // The failing chunk itself has gone out, hence chunk + 1. For B chunk 120 that is 200 + 1 +
    // 121 * 32 = 4073 bytes.
    QCOMPARE(f.Sent().size(), OffsetOfCommand(letter, true) + 1 + (chunk + 1) * chunkBytes);
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
    QCOMPARE(w.deviceCrc() != crcBefore, letter == 'C');  // recorded at C, before it is sent
    // This holds for the rows failing at C as well: an unacknowledged checksum leaves the stored
    // one as it was.
    QCOMPARE(f.host.memory().crc, before.crc);

    // The next write to a healthy instrument goes through from 0.
    f.host.clearFault();
    f.platform.clear();
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Data (including callibration curves) written to device")});
    QCOMPARE(f.host.memory().crc, w.deviceCrc());
  }

  void refusals_data() {
    // The field is the object name of the widget, which the test uses to find it and to check
    // where the focus went.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString date = QStringLiteral("Wrong date format (yyyy.mm.dd expected)");
    const QString value = QStringLiteral("Wrong value (number expected)");
    const QString range = QStringLiteral("Wrong range format (number expected)");
    QTest::newRow("date no point") << "datwytw"
                                   << "20020701" << date;
    QTest::newRow("date one point") << "datserw"
                                    << "2002.07" << date;
    QTest::newRow("date empty part") << "datchar"
                                     << "2002..01" << date;
    QTest::newRow("date third point") << "datwytw"
                                      << "2002.7.1.1" << date;
    QTest::newRow("date no calendar day") << "datserw"
                                          << "2023.02.29" << date;
    QTest::newRow("date day 99") << "datchar"
                                 << "2002.07.99" << date;
    // The date code has room for the decades 0 to 4 only: 2050.01.01 would come out as 1000 + 10 +
    // 0 + 1000 = 2010, which is also the code of 2000.01.02.
    QTest::newRow("date 2050") << "datwytw"
                               << "2050.01.01" << date;
    QTest::newRow("date 1999") << "datwytw"
                               << "1999.12.31" << date;
    QTest::newRow("coefficient empty") << "wklb"
                                       << "" << value;
    // One above the largest value two bytes can hold.
    QTest::newRow("coefficient 65536") << "wklb"
                                       << "65536" << value;
    QTest::newRow("coefficient -1") << "wklb"
                                    << "-1" << value;
    QTest::newRow("serial letters") << "sno"
                                    << "12a" << value;
    QTest::newRow("serial 99999") << "sno"
                                  << "99999" << value;
    QTest::newRow("range empty cell") << "zakresy"
                                      << "" << range;
    QTest::newRow("range blanks") << "zakresy"
                                  << "   " << range;
    // One above the largest value a range entry's single byte can hold.
    QTest::newRow("range 256") << "zakresy"
                               << "256" << range;
    QTest::newRow("range 999") << "zakresy"
                               << "999" << range;
  }
  void refusals() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    SimFixture f;
    TForm1& w = *f.form;
    // With the count at its highest, entry 35 lies within it and its cell can be selected, so the
    // column and row checks below can hold.
    w.ilzakres->setValue(127);
    if (field == QLatin1String("zakresy"))
      w.zakresy->SetCells(4, 3, text);  // entry 35
    else
      w.findChild<QLineEdit*>(field)->setText(text);
    // A marker for how far the validation got: it is still "5" if a date was refused and "0" once
    // the range table had been passed through.
    w.zakresy->SetCells(1, 1, "5");
    bool visibleAtBox = false, otherOpensAtBox = false;
    f.platform.onBox = [&](const RecordedBox&) {
      visibleAtBox = f.form2->isVisible();
      otherOpensAtBox = AnotherProcessOpens(f.host.devicePath());
    };
    w.BitBtn3->setEnabled(true);
    QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(), QStringList{message});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QVERIFY(visibleAtBox);
    QVERIFY(otherOpensAtBox);  // nothing was sent, and the port was released before the box
    QCOMPARE(f.form2->postep->value(), 0);
    // The refused field gets the focus, so the user can correct it at once.
    QCOMPARE(w.focusWidget(), w.findChild<QWidget*>(field));
    if (field == QLatin1String("zakresy")) {
      QCOMPARE(w.zakresy->Col(), 4);
      QCOMPARE(w.zakresy->Row(), 3);
    }
    // Entry 0 becomes "0" once the range table has been checked; the dates are checked before it.
    QCOMPARE(w.zakresy->Cells(1, 1), QLatin1String(field.startsWith("dat") ? "5" : "0"));
    QVERIFY(f.Sent().isEmpty());
    QVERIFY(!f.form2->isVisible());
    QVERIFY(f.PortClosed());
  }

  // The bad cell is selected as far as the selection rule allows: the row first, then the column.
  void badCellBeyondTheCount() {
    SimFixture f;
    TForm1& w = *f.form;
    w.ilzakres->setValue(20);
    // The cells are checked column by column, so this one, in column 3, is found before the one in
    // column 5, although its entry number is higher.
    w.zakresy->SetCells(3, 8, "");  // entry 114, above the count: the row move is refused
    w.zakresy->SetCells(5, 1, "");  // entry 4, later in column order
    w.BitBtn3->setEnabled(true);
    QTest::mouseClick(w.BitBtn3, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Wrong range format (number expected)")});
    // Row 8 is refused, so the row stays at 1, and then the move to column 3 succeeds. A scan by
    // rows would have ended in column 5.
    QCOMPARE(w.zakresy->Row(), 1);
    QCOMPARE(w.zakresy->Col(), 3);
    QVERIFY(f.Sent().isEmpty());
  }

  void missingPortShowsOnlyItsBox() {
    FormFixture f(SettingsFor("/dev/zorv-no-such-port"));
    f.platform.clear();
    f.form->BitBtn4->setEnabled(true);
    QTest::mouseClick(f.form->BitBtn4, Qt::LeftButton);
    // Exactly one box: failing to open the port must not add a second message, such as a missing
    // acknowledgement.
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Unable to open COM port")});
    QVERIFY(!f.form2->isVisible());
  }
};

QTEST_MAIN(TestWriteTransaction)
#include "test_write_transaction.moc"
