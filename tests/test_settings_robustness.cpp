// zorv9000.ini as it may be found on a service laptop: damaged, binary, full of odd numbers, or
// where it cannot be written. The window starts on a valid port whatever it holds, closes
// without harm, and replaces the file in one step when it stores the port.
#include <sys/stat.h>
#include <QtTest>

#include <random>

#include "settings/profile_file.h"
#include "tests/support/form_fixture.h"

namespace {
// Deterministic bytes of every value, with no "[" so that no section can start in them.
QByteArray Blob(int size, std::uint32_t seed) {
  QByteArray blob(size, Qt::Uninitialized);
  std::mt19937 generator(seed);
  for (char& c : blob) {
    c = static_cast<char>(generator() & 0xFF);
    if (c == '[') c = ']';
  }
  return blob;
}

int StoredPort(const QString& path) {
  return zorv::ReadProfileInt(QFile::encodeName(path).toStdString(), "PORT", "COM", -99);
}
}  // namespace

class TestSettingsRobustness : public QObject {
  Q_OBJECT
 private slots:
  void startsOnAValidPort_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("index");
    QTest::newRow("empty file") << QByteArray("") << 0;
    QTest::newRow("text with no section") << QByteArray("COM=2\nthis is no settings file\n==\n") << 0;
    QTest::newRow("broken section header") << QByteArray("[PORT\nCOM=2\n") << 0;
    QTest::newRow("key without equals sign") << QByteArray("[PORT]\nCOM 2\n") << 0;
    QTest::newRow("key in another section") << QByteArray("[DEVICES]\nCOM1=/dev/null\n[OTHER]\nCOM=2\n") << 0;
    QTest::newRow("empty value") << QByteArray("[PORT]\nCOM=\n") << 0;
    QTest::newRow("blank value") << QByteArray("[PORT]\nCOM=  \t \n") << 0;
    QTest::newRow("zero byte before the digit") << QByteArray(
                                                       "[PORT]\nCOM=\0"
                                                       "2\n",
                                                       14)
                                                << 0;
    QTest::newRow("binary blob") << Blob(64 * 1024, 9000) << 0;
    QTest::newRow("blob around the section") << Blob(5000, 1) + "\n[PORT]\nCOM=\xff" + Blob(300, 2) << 0;
    QTest::newRow("4") << QByteArray("[PORT]\nCOM=4\n") << 3;
    QTest::newRow("huge") << QByteArray("[PORT]\nCOM=99999999999999999999999\n") << 3;
    QTest::newRow("huge negative") << QByteArray("[PORT]\nCOM=-99999999999999999999999\n") << 3;
    QTest::newRow("32-bit minimum") << QByteArray("[PORT]\nCOM=-2147483648\n") << 3;
    QTest::newRow("4294967298") << QByteArray("[PORT]\nCOM=4294967298\n") << 3;  // 2 once wrapped to 32 bits
    QTest::newRow("blanks and minus") << QByteArray("[port]\n  com  =  -1\n") << 3;
    QTest::newRow("9 and letters") << QByteArray("[PORT]\nCOM=9abc\n") << 3;
    QTest::newRow("2 with CR LF") << QByteArray("[PORT]\r\nCOM=2\r\n") << 2;
  }
  void startsOnAValidPort() {
    QFETCH(QByteArray, settings);
    QFETCH(int, index);
    FormFixture f(settings);
    QCOMPARE(f.form->comport->currentIndex(), index);
    f.platform.clear();
    f.Destroy();
    QVERIFY(f.platform.boxes.isEmpty());
    QCOMPARE(StoredPort(f.platform.settingsPath), index);
  }

  // Not even root can create a file below a regular file, or put one in place of a folder.
  void unwritableSettings_data() {
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("folder is a regular file") << true;
    QTest::newRow("settings file is a folder") << false;
  }
  void unwritableSettings() {
    QFETCH(bool, folderIsAFile);
    const QByteArray blocker = "not a folder\n";
    QString blockerPath;
    FormFixture f(QByteArray(), true, [&](FormFixture& ff) {
      if (folderIsAFile) {
        blockerPath = ff.dir.filePath("config");
        QFile file(blockerPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(blocker);
        ff.platform.settingsPath = blockerPath + "/zorv9000.ini";
      } else {
        blockerPath = ff.dir.filePath("config/zorv9000.ini");
        QVERIFY(QDir().mkpath(blockerPath));
        ff.platform.settingsPath = blockerPath;
      }
    });
    QCOMPARE(f.form->comport->currentIndex(), 0);
    f.form->comport->setCurrentIndex(2);
    f.platform.clear();
    f.Destroy();
    QVERIFY(f.platform.boxes.isEmpty());  // the port is simply not remembered
    if (folderIsAFile) {
      QVERIFY(QFileInfo(blockerPath).isFile());
      QFile file(blockerPath);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), blocker);
    } else {
      QVERIFY(QFileInfo(blockerPath).isDir());
      QVERIFY(
          QDir(blockerPath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }
    // Nothing left behind by the failed attempt.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
             folderIsAFile ? QStringList{QStringLiteral("config")} : QStringList());
    if (!folderIsAFile)
      QCOMPARE(QDir(f.dir.filePath("config")).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The next start still comes up, on the first port.
    f.Create(true);
    QCOMPARE(f.form->comport->currentIndex(), 0);
  }

  // The old file stays whole behind a descriptor opened before the window closed, while the name
  // leads to the new one: the file was replaced, not rewritten in place.
  void rewriteReplacesTheFile() {
    const QByteArray old = "; kept by the technician\n[DEVICES]\nCOM1=/dev/ttyUSB0\n[PORT]\nCOM=1\n";
    FormFixture f(old);
    QCOMPARE(f.form->comport->currentIndex(), 1);
    f.form->comport->setCurrentIndex(3);
    QFile held(f.platform.settingsPath);
    QVERIFY(held.open(QIODevice::ReadOnly));
    struct stat before {};
    QCOMPARE(fstat(held.handle(), &before), 0);

    f.Destroy();

    QCOMPARE(held.readAll(), old);
    struct stat heldNow {
    }, named{};
    QCOMPARE(fstat(held.handle(), &heldNow), 0);
    QCOMPARE(stat(QFile::encodeName(f.platform.settingsPath).constData(), &named), 0);
    QVERIFY(named.st_ino != before.st_ino);
    QCOMPARE(heldNow.st_nlink, nlink_t(0));  // no name leads to the old file any more
    QCOMPARE(f.Settings(),
             QByteArray("; kept by the technician\n[DEVICES]\nCOM1=/dev/ttyUSB0\n[PORT]\nCOM=3\n"));
    // No temporary file left beside it.
    QCOMPARE(QDir(QFileInfo(f.platform.settingsPath).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("zorv9000.ini")});
  }
};

QTEST_MAIN(TestSettingsRobustness)
#include "test_settings_robustness.moc"
