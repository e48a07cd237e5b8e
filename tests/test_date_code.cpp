#include <QtTest>

#include "protocol/date_code.h"

using namespace zorv;

class TestDateCode : public QObject {
  Q_OBJECT
  const QDate today{2024, 5, 17};

 private slots:
  void read_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("design date") << 1072 << "2002.07.01";
    QTest::newRow("first day") << 1010 << "2000.01.01";
    QTest::newRow("2023") << 30513 << "2023.11.30";
    QTest::newRow("largest") << 31929 << "2049.12.31";
    QTest::newRow("2005") << 11035 << "2005.03.11";
    QTest::newRow("leap day 2024") << 29424 << "2024.02.29";
    QTest::newRow("no leap day 2023") << 29423 << "2024.05.17";
    QTest::newRow("leap day 2000") << 29020 << "2000.02.29";
    QTest::newRow("zero") << 0 << "2024.05.17";
    QTest::newRow("t = 15") << 1150 << "2024.05.17";
    QTest::newRow("t = 95") << 1950 << "2024.05.17";
    QTest::newRow("day 32") << 32929 << "2024.05.17";
    QTest::newRow("65535") << 65535 << "2024.05.17";
  }
  void read() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(DateTextFromCode(static_cast<std::uint16_t>(code), today), text);
  }

  void write_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("storable");
    QTest::newRow("design date") << "2002.07.01" << true << 1072 << true;
    QTest::newRow("short parts") << "2002.7.1" << true << 1072 << true;
    QTest::newRow("2015") << "2015.12.31" << true << 31325 << true;
    QTest::newRow("2049") << "2049.12.31" << true << 31929 << true;
    QTest::newRow("leading blanks") << " 2002. 07. 01" << true << 1072 << true;
    QTest::newRow("day 99 wraps") << "2002.07.99" << true << 33536 << false;
    QTest::newRow("2050") << "2050.01.01" << true << 2010 << false;
    QTest::newRow("1999") << "1999.01.01" << true << 2819 << false;
    QTest::newRow("no leap day") << "2023.02.29" << true << 29423 << false;
    QTest::newRow("month 13") << "2002.13.01" << true << 1132 << false;
    QTest::newRow("hex parts") << "$7D2.7.1" << true << 1072 << true;
    QTest::newRow("one point") << "2002.07" << false << 0 << false;
    QTest::newRow("no point") << "20020701" << false << 0 << false;
    QTest::newRow("empty part") << "2002..01" << false << 0 << false;
    QTest::newRow("third point") << "2002.07.01." << false << 0 << false;
    QTest::newRow("trailing blank") << "2002.07.01 " << false << 0 << false;
    QTest::newRow("empty") << "" << false << 0 << false;
  }
  void write() {
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(int, code);
    QFETCH(bool, storable);
    DateParts parts;
    QCOMPARE(ParseDateText(text, &parts), parses);
    if (!parses) return;
    QCOMPARE(int(DateCodeFromParts(parts)), code);
    QCOMPARE(IsStorableDate(parts), storable);
  }

  // Every storable date reads back as itself: the round trip the instrument relies on.
  void everyStorableDateRoundTrips() {
    for (QDate d(2000, 1, 1); d <= QDate(2049, 12, 31); d = d.addDays(1)) {
      DateParts parts{d.year(), d.month(), d.day()};
      QVERIFY(IsStorableDate(parts));
      QCOMPARE(DateTextFromCode(DateCodeFromParts(parts), today), FormatDate(d));
    }
  }

  void formatsWithLiteralPoints() { QCOMPARE(FormatDate(QDate(2024, 3, 5)), QStringLiteral("2024.03.05")); }
};

QTEST_APPLESS_MAIN(TestDateCode)
#include "test_date_code.moc"
