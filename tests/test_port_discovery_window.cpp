// A new user's first start: no settings file, one USB adapter (the virtual instrument behind a
// by-id link in a fake machine tree). "COM 1" is that adapter, its tool tip says so, Connect finds
// the instrument, and a search goes on while the adapter is pulled out and plugged in again.
#include <QtTest>
#include <cstdio>
#include <fstream>

#include "tests/support/fake_machine.h"
#include "tests/support/sim_fixture.h"

namespace {

const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const char* kById = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

struct MachineDir {
  QTemporaryDir dir;
  std::string Root() const { return dir.filePath("machine").toStdString(); }
  zorv::sim::HostOptions Options() const {
    zorv::sim::HostOptions options;
    options.linkPath = Root() + "/dev/ttyUSB0";  // the node udev would make, here a link to the pty
    return options;
  }
};

UsbSerialSpec Adapter() {
  UsbSerialSpec s;
  s.byId = kById;
  s.makeNode = false;
  return s;
}

// The machine tree is built before the instrument starts, since the instrument's link lives in it.
struct FakeTree : MachineDir {
  FakeTree() : machine(Root()) {
    for (const char* s : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) machine.AddUart(s, 0);
    machine.AddVirtual("tty0");
    machine.AddUsbSerial(Adapter());
  }
  FakeMachine machine;
};

struct AdapterFixture : FakeTree, SimHost, FormFixture {
  AdapterFixture()
      : SimHost(zorv::sim::FactoryMemory(), Options()),
        FormFixture(QByteArray(), true, [this](FormFixture& f) {
          f.platform.portRoots = machine.Roots();
          zorv::sim::WriteReferenceFile(zorv::sim::FactoryMemory().curves,
                                        f.ProgramFile("zorv5000.bin").toStdString());
        }) {
    platform.clear();
  }
  void Unplug() {
    host.Unplug();
    machine.Remove("ttyUSB0", kById);
  }
  bool Replug() {
    std::string error;
    if (!host.Replug(&error)) return false;
    machine.AddUsbSerial(Adapter());
    return true;
  }
  int Probes() const {
    int n = 0;
    for (const auto& e : host.trace())
      if (e.direction == zorv::sim::TraceEntry::Direction::FromTool && e.byte == 0x03) ++n;
    return n;
  }
};

// A machine whose only serial port is the kernel's console (console=ttyS0), with a line behind
// it that would show any byte sent there.
struct ConsoleTree : MachineDir {
  ConsoleTree() : machine(Root()) {
    machine.AddUart("ttyS0", 4);
    std::remove(machine.Dev("ttyS0").c_str());  // the line's link takes the node's place
    QDir().mkpath(QString::fromStdString(Root() + "/sys/class/tty/console"));
    std::ofstream(Root() + "/sys/class/tty/console/active") << "tty0 ttyS0\n";
  }
  zorv::sim::HostOptions ConsoleLine() const {
    zorv::sim::HostOptions options;
    options.linkPath = Root() + "/dev/ttyS0";
    return options;
  }
  FakeMachine machine;
};

struct ConsoleFixture : ConsoleTree, SimHost, FormFixture {
  ConsoleFixture()
      : SimHost(zorv::sim::FactoryMemory(), ConsoleLine()),
        FormFixture(QByteArray(), true, [this](FormFixture& f) { f.platform.portRoots = machine.Roots(); }) {
    platform.clear();
  }
};

}  // namespace

class TestPortDiscoveryWindow : public QObject {
  Q_OBJECT
 private slots:
  // With no settings file "COM 1" would fall back to ttyS0, the console: it is never opened.
  void theConsoleIsNeverOpenedByItself() {
    ConsoleFixture f;
    QVERIFY(f.started);
    TForm1& w = *f.form;
    const QString console = QString::fromStdString(f.machine.Dev("ttyS0"));
    QVERIFY(w.comport->itemData(0, Qt::ToolTipRole)
                .toString()
                .endsWith(QStringLiteral("; %1 is the system console and is not opened").arg(console)));
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(f.platform.boxes.size(), 1);
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("Unable to open COM port"));
    QVERIFY2(f.platform.boxes[0].details.startsWith(
                 QStringLiteral("Device: %1\nReason: %1 is the system console: bytes sent there would not "
                                "reach an instrument, so it is never chosen by itself.")
                     .arg(console)),
             qPrintable(f.platform.boxes[0].details));
    QVERIFY(f.platform.boxes[0].details.contains(QStringLiteral("[DEVICES] key COM1")));
    QTest::qWait(300);
    QCOMPARE(f.host.opensSeen(), 0);
    QVERIFY(f.host.trace().empty());
  }

  void firstStartFindsTheAdapterOnCom1() {
    AdapterFixture f;
    QVERIFY(f.started);
    TForm1& w = *f.form;
    QVERIFY(!QFileInfo::exists(f.platform.settingsPath));
    QCOMPARE(w.comport->currentText(), QStringLiteral("COM 1"));
    QCOMPARE(w.comport->count(), 4);

    const QString byId = QString::fromStdString(f.machine.ById(kById));
    const QString pts = QString::fromStdString(f.host.slavePath());
    const QString tip = w.comport->itemData(0, Qt::ToolTipRole).toString();
    QCOMPARE(tip, QStringLiteral("COM 1: %1 -> %2\n%3  FTDI FT232R USB UART (0403:6001, serial A1B2C3)")
                      .arg(byId, pts, QString::fromStdString(f.machine.Dev("ttyUSB0"))));
    QCOMPARE(w.comport->toolTip(), tip);
    // The placeholders have no UART: the other entries fall back to the ttyS names.
    QCOMPARE(w.comport->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("COM 2: %1\nno port detected for this entry")
                 .arg(QString::fromStdString(f.machine.Dev("ttyS1"))));
    w.comport->setCurrentIndex(3);
    QVERIFY(w.comport->toolTip().startsWith(QStringLiteral("COM 4: ")));
    w.comport->setCurrentIndex(0);

    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), kGreen, 3000);
    QTRY_VERIFY(!f.host.slaveOpen() && w.comHandle() == zorv::kNoPort);
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(f.platform.beeps, 1);
    QVERIFY(w.paramsRead());

    // The entry's device is never written to the settings file.
    f.Destroy();
    QCOMPARE(f.Settings(), QByteArray("[PORT]\nCOM=0\n"));
  }

  // Pulled out while the search runs and plugged in again (to a new pty, as to a new ttyUSB): the
  // search waits through the gap without a box and finds the instrument afterwards.
  void searchGoesOnAcrossUnplugAndReplug() {
    AdapterFixture f;
    QVERIFY(f.started);
    TForm1& w = *f.form;
    f.host.setFault({zorv::sim::FaultKind::Silent, 0, 0});
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.Probes() >= 1, 3000);
    QTRY_VERIFY(!f.host.slaveOpen());
    f.Unplug();
    QTest::qWait(1200);  // four ticks or more with the adapter gone
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QCOMPARE(w.led->brushColor(), kYellow);
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Stop"));
    QVERIFY(w.Timer1->isActive());
    // The pointer comes to the list: the tip says where the adapter went.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w.comport, &enter);
    QVERIFY2(w.comport->toolTip().endsWith(QStringLiteral("(unplugged)")), qPrintable(w.comport->toolTip()));

    f.host.clearFault();
    QVERIFY(f.Replug());
    QTRY_COMPARE_WITH_TIMEOUT(w.led->brushColor(), kGreen, 3000);
    QTRY_VERIFY(!f.host.slaveOpen() && w.comHandle() == zorv::kNoPort);
    QVERIFY2(f.platform.boxes.isEmpty(), qPrintable(f.platform.boxTexts().join('|')));
    QVERIFY(w.paramsRead());
  }

  // A search that has never reached its port still ends with the box, as before.
  void adapterAbsentFromTheStart() {
    AdapterFixture f;
    TForm1& w = *f.form;
    f.Unplug();
    QTest::mouseClick(w.Podlacz, Qt::LeftButton);
    QTRY_COMPARE(f.platform.boxes.size(), 1);
    const RecordedBox& box = f.platform.boxes[0];
    QCOMPARE(box.text, QStringLiteral("Unable to open COM port"));
    // COM 1 kept the adapter's stable name while it is away (udev took its link away with it).
    QVERIFY2(box.details.startsWith(QStringLiteral("Device: %1\nReason: open: No such file or directory\n\n"
                                                   "There is no such device.\n")
                                        .arg(QString::fromStdString(f.machine.ById(kById)))),
             qPrintable(box.details));
    QVERIFY(box.details.contains(QStringLiteral("No serial port is detected on this computer.")));
    QVERIFY(!w.Timer1->isActive());
  }
};

QTEST_MAIN(TestPortDiscoveryWindow)
#include "test_port_discovery_window.moc"
