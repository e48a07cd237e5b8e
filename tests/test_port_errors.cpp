#include <QtTest>
#include <cerrno>

#include "link/port_errors.h"

class TestPortErrors : public QObject {
  Q_OBJECT
 private slots:
  void details_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("hint");
    QTest::newRow("permission") << EACCES << "dialout";
    QTest::newRow("no device") << ENOENT << "COM2=/dev/ttyUSB0";
    QTest::newRow("busy") << EWOULDBLOCK << "Another program";
    QTest::newRow("no tty") << ENOTTY << "no serial port";
    QTest::newRow("no hardware") << EIO << "No hardware answers";
    QTest::newRow("other") << ETIMEDOUT << "";
  }
  void details() {
    QFETCH(int, code);
    QFETCH(QString, hint);
    zorv::PortOpenError error{code, "open: some reason"};
    // An empty machine, so that the list of detected ports is the same everywhere.
    const zorv::DiscoveryRoots none{"/nonexistent/sys", "/nonexistent/dev", "/proc", "/nonexistent/lock",
                                    "/nonexistent/udev"};
    const QString text = QString::fromStdString(
        zorv::PortOpenDetails("/dev/ttyS1", error, {"/home/u/.config/zorv9000.ini", 1, none}));
    QVERIFY(text.startsWith("Device: /dev/ttyS1\nReason: open: some reason"));
    if (hint.isEmpty())
      QVERIFY(!text.contains("\n\n"));
    else
      QVERIFY2(text.contains(hint), qPrintable(text));
    if (code == ENOENT) QVERIFY(text.contains("/home/u/.config/zorv9000.ini"));
  }
};

QTEST_APPLESS_MAIN(TestPortErrors)
#include "test_port_errors.moc"
