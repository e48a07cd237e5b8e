#include <sys/stat.h>
#include <QtTest>

#include "refdata/reference_file.h"

using namespace zorv;

namespace {
// A file of `size` bytes: header bytes all `headerFill`, then byte i = (i * 7 + 1) & 0xFF.
QString MakeFile(const QTemporaryDir& dir, const QString& name, int size, char headerFill = 0) {
  QByteArray data(size, 0);
  for (int i = 0; i < size; ++i) data[i] = i < 384 ? headerFill : char((i * 7 + 1) & 0xFF);
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(data);
  return path;
}
}  // namespace

class TestReferenceFile : public QObject {
  Q_OBJECT
 private slots:
  void sizes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::newRow("empty") << 0 << int(ReferenceRead::TooShort);
    QTest::newRow("383") << 383 << int(ReferenceRead::TooShort);
    QTest::newRow("header only") << 384 << int(ReferenceRead::TooShort);
    QTest::newRow("8063") << 8063 << int(ReferenceRead::TooShort);
    QTest::newRow("8064") << 8064 << int(ReferenceRead::Ok);
    QTest::newRow("9000") << 9000 << int(ReferenceRead::Ok);
  }
  void sizes() {
    QFETCH(int, size);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString path = MakeFile(dir, QStringLiteral("ref.bin"), size);
    CurvesBlock block;
    block.fill(0x5A);
    QCOMPARE(int(ReadReferenceFile(path, &block)), result);
    for (int i = 0; i < 7680; ++i) {
      const std::uint8_t expected =
          result == int(ReferenceRead::Ok) ? std::uint8_t(((i + 384) * 7 + 1) & 0xFF) : 0x5A;
      if (block[i] != expected) QFAIL(qPrintable(QStringLiteral("byte %1").arg(i)));
    }
  }

  void headerIsIgnored() {
    QTemporaryDir dir;
    CurvesBlock a{}, b{};
    QCOMPARE(ReadReferenceFile(MakeFile(dir, "a.bin", 8064, 0), &a), ReferenceRead::Ok);
    QCOMPARE(ReadReferenceFile(MakeFile(dir, "b.bin", 8064, char(0xFF)), &b), ReferenceRead::Ok);
    QCOMPARE(a, b);
  }

  void notPlainFiles() {
    QTemporaryDir dir;
    CurvesBlock block{};
    QCOMPARE(ReadReferenceFile(dir.filePath("missing.bin"), &block), ReferenceRead::CannotOpen);
    QVERIFY(QDir(dir.path()).mkdir("folder.bin"));
    QCOMPARE(ReadReferenceFile(dir.filePath("folder.bin"), &block), ReferenceRead::CannotOpen);
    // A FIFO with no writer would block open() for ever.
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("fifo.bin")).constData(), 0600), 0);
    QCOMPARE(ReadReferenceFile(dir.filePath("fifo.bin"), &block), ReferenceRead::CannotOpen);
    QCOMPARE(ReadReferenceFile(QStringLiteral("/dev/zero"), &block), ReferenceRead::CannotOpen);
  }
};

QTEST_APPLESS_MAIN(TestReferenceFile)
#include "test_reference_file.moc"
