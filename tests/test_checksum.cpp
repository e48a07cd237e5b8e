#include <QtTest>

#include "protocol/checksum.h"

using namespace zorv;

class TestChecksum : public QObject {
  Q_OBJECT
 private slots:
  void checkValue() {
    const char text[] = "123456789";
    QCOMPARE(CalcCrc16(reinterpret_cast<const std::uint8_t*>(text), 9), std::uint16_t(0x906E));
  }

  // A table-driven X-25 written the usual way; ours goes bit by bit and must agree on any data.
  void agreesWithReference() {
    auto reference = [](const std::uint8_t* d, std::size_t n) {
      std::uint16_t crc = 0xFFFF;
      for (std::size_t i = 0; i < n; ++i) {
        crc ^= d[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
      }
      return static_cast<std::uint16_t>(~crc);
    };
    QRandomGenerator rng(42);
    for (int n : {1, 2, 3, 31, 256, 7811}) {
      std::vector<std::uint8_t> data(n);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng.bounded(256));
      QCOMPARE(CalcCrc16(data.data(), data.size()), reference(data.data(), data.size()));
    }
  }

  void resetPatternImage() {
    CurvesBlock curves{};
    RangeBytes ranges{};
    for (int i = 0; i < 128; ++i) ranges[i] = static_cast<std::uint8_t>(i);
    const ChecksumImage image = BuildChecksumImage(curves, ranges, 128, 0);
    QCOMPARE(image.size(), std::size_t(7811));
    QCOMPARE(image[7680 + 5], std::uint8_t(5));
    QCOMPARE(image[7808], std::uint8_t(128));
    QCOMPARE(CalcCrc16(image.data(), image.size()), std::uint16_t(0xC9EC));
  }

  void imageLayout_data() {
    QTest::addColumn<int>("coefficient");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("258") << 258 << 0x02 << 0x01;
    QTest::newRow("65535") << 65535 << 0xFF << 0xFF;
    QTest::newRow("0") << 0 << 0 << 0;
  }
  void imageLayout() {
    QFETCH(int, coefficient);
    QFETCH(int, low);
    QFETCH(int, high);
    CurvesBlock curves{};
    curves[0] = 0xAA;
    curves[7679] = 0xBB;
    RangeBytes ranges{};
    ranges[127] = 0xCC;
    const ChecksumImage image = BuildChecksumImage(curves, ranges, 2, coefficient);
    QCOMPARE(image[0], std::uint8_t(0xAA));
    QCOMPARE(image[7679], std::uint8_t(0xBB));
    QCOMPARE(image[7807], std::uint8_t(0xCC));
    QCOMPARE(image[7808], std::uint8_t(2));
    QCOMPARE(int(image[7809]), low);
    QCOMPARE(int(image[7810]), high);
  }
};

QTEST_APPLESS_MAIN(TestChecksum)
#include "test_checksum.moc"
