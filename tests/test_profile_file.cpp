/*
 * Checks the settings-file functions against exact bytes on disk: reading an integer, writing a
 * string, and finding the serial device for a port index. Every test works in a temporary folder
 * of its own, hands the function under test a path as a std::string, and compares the result or
 * the whole file. The data-driven tests draw their rows from the slot of the same name ending in
 * _data, and a null content in a row means that no file is made at all.
 */
#include <unistd.h>
#include <QtTest>

#include "link/device_names.h"
#include "settings/profile_file.h"

using namespace zorv;

namespace {
// Replaces what the file held. The QFile destructor flushes and closes, so the bytes can be read
// as soon as the caller has the path.
QString Write(const QTemporaryDir& dir, const QByteArray& content) {
  const QString path = dir.filePath("zorv9000.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(content);
  return path;
}
// Opened without the Text flag, so line endings come back as they are stored.
QByteArray Read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
}  // namespace

class TestProfileFile : public QObject {
  Q_OBJECT
 private slots:
  void readInt_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("value");
    // The value -99 is the default that readInt passes, so a row expecting it says that the key
    // was not found.
    QTest::newRow("no file") << QByteArray() << -99;
    QTest::newRow("plain") << QByteArray("[PORT]\nCOM=2\n") << 2;
    QTest::newRow("case of names") << QByteArray("[port]\ncom = 1\n") << 1;
    QTest::newRow("crlf") << QByteArray("[PORT]\r\nCOM=3\r\n") << 3;
    QTest::newRow("negative") << QByteArray("[PORT]\nCOM=-1\n") << -1;
    QTest::newRow("digits then junk") << QByteArray("[PORT]\nCOM=2abc\n") << 2;
    // A key that is present but has no leading digits gives 0, not the default.
    QTest::newRow("garbage") << QByteArray("[PORT]\nCOM=abc\n") << 0;
    QTest::newRow("empty value") << QByteArray("[PORT]\nCOM=\n") << 0;
    // Too large for an int: the result stops at the largest int instead of wrapping round.
    QTest::newRow("huge") << QByteArray("[PORT]\nCOM=99999999999999999999\n") << 2147483647;
    QTest::newRow("key in other section") << QByteArray("[OTHER]\nCOM=2\n[PORT]\nX=1\n") << -99;
    // The length is given because the content starts with a zero byte, which would otherwise end
    // the string at once.
    QTest::newRow("binary blob") << QByteArray("\x00\xff[PORT\x01\n\x02=\x03", 12) << -99;
  }
  void readInt() {
    QFETCH(QByteArray, content);
    QFETCH(int, value);
    QTemporaryDir dir;
    const QString path = content.isNull() ? dir.filePath("none.ini") : Write(dir, content);
    QCOMPARE(ReadProfileInt(path.toStdString(), "PORT", "COM", -99), value);
  }

  void writeKeepsTheRest() {
    QTemporaryDir dir;
    const QString path = Write(dir, "; my notes\n[DEVICES]\nCOM1=/dev/ttyUSB0\n\n[PORT]\nCOM=3\nOther=x\n");
    QVERIFY(WriteProfileString(path.toStdString(), "PORT", "COM", "1"));
    QCOMPARE(Read(path), QByteArray("; my notes\n[DEVICES]\nCOM1=/dev/ttyUSB0\n\n[PORT]\nCOM=1\nOther=x\n"));
  }

  void writeCreatesFolderFileAndSection() {
    QTemporaryDir dir;
    const QString path = dir.filePath("new/folder/zorv9000.ini");
    QVERIFY(WriteProfileString(path.toStdString(), "PORT", "COM", "0"));
    QCOMPARE(Read(path), QByteArray("[PORT]\nCOM=0\n"));
    const QString other = Write(dir, "[DEVICES]\nCOM1=/dev/x\n");
    QVERIFY(WriteProfileString(other.toStdString(), "PORT", "COM", "2"));
    // A new section goes at the end, set off by one blank line.
    QCOMPARE(Read(other), QByteArray("[DEVICES]\nCOM1=/dev/x\n\n[PORT]\nCOM=2\n"));
  }

  // A settings path that cannot be written (here a folder stands in its place) fails cleanly.
  void unwritablePathFails() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("zorv9000.ini"));
    QVERIFY(!WriteProfileString(dir.filePath("zorv9000.ini").toStdString(), "PORT", "COM", "1"));
    QCOMPARE(ReadProfileInt(dir.filePath("zorv9000.ini").toStdString(), "PORT", "COM", 7), 7);
  }

  void deviceNames_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("device");
    QTest::newRow("default 0") << QByteArray() << 0 << "/dev/ttyS0";
    QTest::newRow("default 3") << QByteArray() << 3 << "/dev/ttyS3";
    // Keys count from one and indexes from zero: index 0 looks up COM1.
    QTest::newRow("usb") << QByteArray("[DEVICES]\nCOM1=/dev/ttyUSB0\n") << 0 << "/dev/ttyUSB0";
    QTest::newRow("acm on 2") << QByteArray("[DEVICES]\nCOM2=/dev/ttyACM0\n") << 1 << "/dev/ttyACM0";
    QTest::newRow("other key unaffected")
        << QByteArray("[DEVICES]\nCOM2=/dev/ttyACM0\n") << 0 << "/dev/ttyS0";
    // An empty value counts as a missing one and falls back to the default device.
    QTest::newRow("empty value") << QByteArray("[DEVICES]\nCOM1=\n") << 0 << "/dev/ttyS0";
  }
  void deviceNames() {
    QFETCH(QByteArray, content);
    QFETCH(int, index);
    QFETCH(QString, device);
    QTemporaryDir dir;
    const QString path = content.isNull() ? dir.filePath("none.ini") : Write(dir, content);
    QCOMPARE(QString::fromStdString(DeviceForIndex(index, path.toStdString(), {})), device);
  }
};

QTEST_APPLESS_MAIN(TestProfileFile)
#include "test_profile_file.moc"
