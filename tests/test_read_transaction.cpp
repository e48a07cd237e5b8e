// "Read parameters" against a virtual instrument: every control filled, the checksum compared,
// and a failure at each of the nine commands.
#include <QtTest>

#include "protocol/encodings.h"
#include "tests/support/fault_cases.h"

using zorv::sim::FaultKind;
using zorv::sim::Memory;

using faults::Distinct;
using faults::Prime;
using faults::ReadState;

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills the table
// from which the slot of the matching name is run, once per row. Each test builds its own fixture,
// so no window or instrument state passes between rows.
class TestReadTransaction : public QObject {
  Q_OBJECT
 private slots:
  void completeReadFillsEveryControl() {
    const Memory m = Distinct();
    SimFixture f(m);
    TForm1& w = *f.form;
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(w.datwytw->text(), QStringLiteral("2002.07.01"));
    QCOMPARE(w.datserw->text(), QStringLiteral("2023.11.30"));
    QCOMPARE(w.datchar->text(), QStringLiteral("2005.03.11"));
    QCOMPARE(w.ilzakres->value(), 40);
    // The first index runs 1 to 16 and the second 1 to 8, so row 0 and column 0 hold no values.
    // For n = 17 the cell is (2, 2) and must show 238; the last, n = 127, is (16, 8) with 128.
    for (int n = 0; n < 128; ++n)
      QCOMPARE(w.zakresy->Cells(n % 16 + 1, n / 16 + 1), QString::number(255 - n));
    QCOMPARE(w.wklb->text(), QStringLiteral("1000"));
    QCOMPARE(w.sno->text(), QStringLiteral("258"));
    QCOMPARE(w.txt->text(), QString::fromUtf8("Kalibracja łóą"));
    QCOMPARE(w.deviceCrc(), std::uint16_t{0x2AEB});  // worked out apart from both CRCs
    QCOMPARE(f.platform.beeps, 1);                   // the window's own sum agrees with it
    QVERIFY(f.platform.boxes.isEmpty());
    QVERIFY(w.paramsRead());
    // The escape \x77 is the letter w; it ends there because s is no hex digit. The order matters
    // as much as the set: nine commands, each sent once.
    QCOMPARE(f.Sent(), QByteArray("\x77sdzpkntc"));
    QVERIFY(f.PortClosed());
  }

  void otherCurvesDisagree() {
    Memory m = Distinct();
    SimFixture f(m, RefFile::None);  // RefData stays all zero
    TForm1& w = *f.form;
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);  // found, then read by itself
    // The click may return before the read that follows the connection is over, so this check
    // polls while events are processed.
    QTRY_COMPARE(f.platform.boxes.size(), 1);
    QCOMPARE(f.platform.boxes[0].text,
             QStringLiteral("Data read from device but wrong CRC or table of callibration is out of date"));
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Informacja"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Information);
    QCOMPARE(f.platform.beeps, 0);
    // A checksum that disagrees is reported but does not undo the read: the parameters count as
    // read, and only the beep is withheld.
    QVERIFY(w.paramsRead());
    QCOMPARE(w.led->brushColor(), QColor(0, 128, 0));
  }

  // The last column pictures the nine commands in sending order, with a letter for each whose data
  // reached the window and a dash for the others. A failure at t must leave "wsdzpkn--".
  void failures_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("read");
    QTest::newRow("silent") << int(FaultKind::Silent) << 'w' << 0 << "---------";
    const struct {
      char letter;
      int length;
      const char* before;
    } commands[] = {{'w', 2, "---------"}, {'s', 2, "w--------"},   {'d', 2, "ws-------"},
                    {'z', 1, "wsd------"}, {'p', 128, "wsdz-----"}, {'k', 2, "wsdzp----"},
                    {'n', 2, "wsdzpk---"}, {'t', 53, "wsdzpkn--"},  {'c', 2, "wsdzpknt-"}};
    for (const auto& c : commands) {
      QTest::addRow("%c no answer", c.letter) << int(FaultKind::Silent) << c.letter << 0 << c.before;
      QTest::addRow("%c wrong echo", c.letter) << int(FaultKind::WrongEcho) << c.letter << 0 << c.before;
      QTest::addRow("%c echo only", c.letter) << int(FaultKind::ShortPayload) << c.letter << 0 << c.before;
      // The position is the number of payload bytes that still arrive, so p is cut at 127 of 128.
      // For z, with one byte, this row would repeat "echo only".
      if (c.length > 1)
        QTest::addRow("%c one byte short", c.letter)
            << int(FaultKind::ShortPayload) << c.letter << c.length - 1 << c.before;
    }
  }
  void failures() {
    QFETCH(int, kind);
    QFETCH(char, letter);
    QFETCH(int, position);
    QFETCH(QString, read);
    SimFixture f(Distinct());
    TForm1& w = *f.form;
    Prime(w);
    // Taken after Prime and before the click, this is the checksum that a failed read must leave
    // in place.
    const std::uint16_t crcBefore = w.deviceCrc();
    f.host.setFault({FaultKind(kind), static_cast<std::uint8_t>(letter), std::size_t(position)});
    // Both start at the value that fails the checks below, so the test cannot pass if the box
    // callback is never run.
    bool portOpenAtBox = true, otherOpensAtBox = false;
    // The port has to be sampled while the box is up. After the click returns it is closed in
    // either order, and a box shown too early would go unnoticed.
    f.platform.onBox = [&](const RecordedBox&) {
      portOpenAtBox = w.comHandle() != zorv::kNoPort;
      otherOpensAtBox = AnotherProcessOpens(f.host.devicePath());
    };
    w.BitBtn2->setEnabled(true);
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    // The char overload of arg inserts the letter itself, so a failure at t ends in "(code t)".
    // Comparing the whole list also rules out a second box.
    QCOMPARE(f.platform.boxTexts(),
             QStringList{QStringLiteral("Device is not responding (code %1)").arg(letter)});
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::Error);
    // The port is released before the box, so another program may take it while the box is up.
    QVERIFY(!portOpenAtBox);
    QVERIFY(otherOpensAtBox);
    // Data taken before the failing command stays in the window, while the checksum and the
    // paramsRead flag do not move, even when the failure comes as late as c.
    QCOMPARE(ReadState(w, crcBefore), read);
    QCOMPARE(w.deviceCrc(), crcBefore);
    QVERIFY(!w.paramsRead());
    QCOMPARE(f.platform.beeps, 0);
    // Nothing is sent after the failing command.
    QVERIFY(f.Sent().endsWith(letter));
    QVERIFY(f.PortClosed());

    // The next read against a healthy instrument succeeds.
    f.host.clearFault();
    f.platform.clear();
    // The button is not enabled again here: a failed read that left it disabled would swallow this
    // click, and the beep count would stay 0.
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());
  }

  void missingPortReportsOnce() {
    FormFixture f(SettingsFor("/dev/zorv-no-such-port"));
    // Drops whatever was recorded while the window was built, so that the single box expected
    // below comes from the click.
    f.platform.clear();
    f.form->BitBtn2->setEnabled(true);
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Unable to open COM port")});
    QVERIFY(!f.form->paramsRead());
  }

  // The rows fit one less than the byte, held to 1..127: 2 gives 1 and 128 gives 127, while 0 and
  // 1 are raised to 1 and 200 is lowered to 127.
  void countByte_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("128") << 128 << 127;
    QTest::newRow("200") << 200 << 127;
  }
  void countByte() {
    QFETCH(int, byte);
    QFETCH(int, value);
    Memory m = Distinct();
    m.rangeCountByte = static_cast<std::uint8_t>(byte);
    SimFixture f(m);
    // No row expects 50, so a read that never wrote the control would fail.
    f.form->ilzakres->setValue(50);
    f.form->BitBtn2->setEnabled(true);
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.form->ilzakres->value(), value);
  }

  void datesThatAreNoDates() {
    Memory m = Distinct();
    m.dateCodes = {0, 32929, 65535};
    SimFixture f(m);
    // Codes that give no date show the platform's current day instead. Fixing that day keeps the
    // expected text independent of the real clock.
    f.platform.today = QDate(2026, 12, 21);
    f.form->BitBtn2->setEnabled(true);
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    for (QLineEdit* date : {f.form->datwytw, f.form->datserw, f.form->datchar})
      QCOMPARE(date->text(), QStringLiteral("2026.12.21"));
    QVERIFY(f.form->paramsRead());
  }

  // All 255 non-zero bytes survive a read into the window and back out through the encoder.
  void everyInfoTextByteSurvives() {
    SimFixture f(Distinct());
    TForm1& w = *f.form;
    w.BitBtn2->setEnabled(true);
    for (int start = 1; start <= 255; start += 53) {
      Memory m = f.host.memory();
      m.infoText.fill(0);
      // The starts are 1, 54, 107, 160 and 213. The last round has just 43 bytes, 213 to 255; the
      // second condition stops it before the value wraps to 0, and the zeros filled in above end
      // the text.
      for (int i = 0; i < 53 && start + i <= 255; ++i) m.infoText[i] = static_cast<std::uint8_t>(start + i);
      f.host.setMemory(m);
      QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
      QCOMPARE(w.txt->text().size(), std::min(53, 256 - start));
      // The window's text goes back as UTF-8, and the encoder must return the whole field, zero
      // padding included.
      QCOMPARE(zorv::InfoTextToField(w.txt->text().toStdString()), m.infoText);
    }
  }

  void infoTextEdges() {
    Memory m = Distinct();
    // A full field has no terminating zero, so the reader must stop at 53 bytes by itself.
    m.infoText.fill('A');
    SimFixture f(m);
    f.form->BitBtn2->setEnabled(true);
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.form->txt->text(), QString(53, QLatin1Char('A')));
    // A zero in first place ends the text although 52 letters still follow it.
    m.infoText[0] = 0;
    f.host.setMemory(m);
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.form->txt->text(), QString());
  }
};

// Supplies main with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestReadTransaction)
#include "test_read_transaction.moc"
