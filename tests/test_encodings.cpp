#include <QtTest>

#include "protocol/encodings.h"

using namespace zorv;

class TestEncodings : public QObject {
  Q_OBJECT
 private slots:
  void wordOrders() {
    QCOMPARE(LowByteFirst(1000), (WordBytes{0xE8, 0x03}));     // coefficient, dates
    QCOMPARE(HighByteFirst(1000), (WordBytes{0x03, 0xE8}));    // serial number
    QCOMPARE(HighByteFirst(0x1234), (WordBytes{0x12, 0x34}));  // checksum
    QCOMPARE(LowByteFirst(258), (WordBytes{0x02, 0x01}));
    QCOMPARE(HighByteFirst(258), (WordBytes{0x01, 0x02}));
    QCOMPARE(LowByteFirst(1072), (WordBytes{0x30, 0x04}));
    const std::uint8_t b[] = {0x12, 0x34};
    QCOMPARE(FromHighByteFirst(b), std::uint16_t(0x1234));
    QCOMPARE(FromLowByteFirst(b), std::uint16_t(0x3412));
  }

  // Every non-zero byte comes in as one character and goes out as the same byte.
  void everyByteRoundTrips() {
    for (int b = 1; b <= 255; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      const QString text = InfoTextFromBytes(&byte, 1);
      QCOMPARE(text.size(), 1);
      QVERIFY2(InfoTextEncodable(text), qPrintable(QString::number(b, 16)));
      QCOMPARE(InfoTextToField(text)[0], byte);
    }
  }

  void polishLetters() {
    const std::uint8_t l = 0xB3;
    QCOMPARE(InfoTextFromBytes(&l, 1), QString::fromUtf8("ł"));
    QCOMPARE(InfoTextToField(QString::fromUtf8("Łódź"))[0], std::uint8_t(0xA3));
  }

  void field_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("five") << 5;
    QTest::newRow("52") << 52;
    QTest::newRow("53, no terminator") << 53;
  }
  void field() {
    QFETCH(int, length);
    const QString text(length, QLatin1Char('A'));
    const InfoTextField f = InfoTextToField(text);
    for (int i = 0; i < 53; ++i) QCOMPARE(f[i], std::uint8_t(i < length ? 'A' : 0));
    QCOMPARE(InfoTextFromBytes(f.data(), f.size()), text);
  }

  void readStopsAtFirstZero() {
    const std::uint8_t bytes[] = {'A', 'B', 0, 'C'};
    QCOMPARE(InfoTextFromBytes(bytes, 4), QStringLiteral("AB"));
    QCOMPARE(InfoTextFromBytes(bytes + 2, 2), QString());
  }

  void encodable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodable");
    QTest::newRow("polish") << QString::fromUtf8("Zażółć gęślą jaźń") << true;
    QTest::newRow("euro") << QString::fromUtf8("€") << true;
    QTest::newRow("cyrillic") << QString::fromUtf8("Ж") << false;
    QTest::newRow("emoji") << QString::fromUtf8("😀") << false;
    QTest::newRow("chinese") << QString::fromUtf8("中") << false;
    QTest::newRow("zero") << QString(QChar(0)) << false;
  }
  void encodable() {
    QFETCH(QString, text);
    QFETCH(bool, encodable);
    QCOMPARE(InfoTextEncodable(text), encodable);
  }
};

QTEST_APPLESS_MAIN(TestEncodings)
#include "test_encodings.moc"
