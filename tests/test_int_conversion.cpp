#include <QtTest>

#include "protocol/int_conversion.h"

using zorv::StrToInt;
using zorv::TryStrToInt;

class TestIntConversion : public QObject {
  Q_OBJECT
 private slots:
  void conversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "65535" << true << 65535;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("leading blanks") << "   12" << true << 12;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-1" << true << -1;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("negative overflow") << "-2147483649" << false << 0;
    QTest::newRow("hex") << "$FF" << true << 255;
    QTest::newRow("hex lower") << "$ffff" << true << 65535;
    QTest::newRow("hex pattern") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex top bit") << "$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("hex blanks before") << "  $10" << true << 16;
    QTest::newRow("hex nine digits") << "$100000000" << false << 0;
    QTest::newRow("hex empty") << "$" << false << 0;
    QTest::newRow("hex bad digit") << "$FG" << false << 0;
    QTest::newRow("sign before hex") << "-$1" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("trailing blank") << "1 " << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("letters") << "12a" << false << 0;
    QTest::newRow("tab before") << "\t1" << false << 0;
    QTest::newRow("0x form") << "0x10" << false << 0;
    QTest::newRow("non-ascii digit") << QString::fromUtf8("\xd9\xa3") << false << 0;
  }
  void conversion() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    std::int32_t got = 12345;
    QCOMPARE(TryStrToInt(text, &got), ok);
    if (ok) {
      QCOMPARE(got, value);
      QCOMPARE(StrToInt(text), value);
    } else {
      QCOMPARE(got, 12345);  // untouched on failure
      QVERIFY_THROWS_EXCEPTION(zorv::EConvertError, StrToInt(text));
    }
  }

  void failureText() {
    try {
      StrToInt(QStringLiteral("12a"));
      QFAIL("no exception");
    } catch (const zorv::EConvertError& e) {
      QCOMPARE(e.message(), QStringLiteral("'12a' is not a valid integer value"));
    }
  }
};

QTEST_APPLESS_MAIN(TestIntConversion)
#include "test_int_conversion.moc"
