// The desktop's own boxes and dialog, as real widgets offscreen driven by real key and mouse
// events: the range reset's question, the details of a refused open, the reference dialog's
// starting place.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "tests/support/form_fixture.h"

namespace {

// Runs `act` on the first modal widget of type W once it is up (inside its own event loop).
template <class W>
void WhenModal(const std::function<void(W*)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    W* widget = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!widget || !widget->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(widget);
  });
  timer->start();
}

// The fake outside world, but with the desktop's real message boxes.
class RealBoxes : public FakePlatform {
 public:
  zorv::BoxAnswer MessageBox(QWidget* parent, const QString& text, const QString& caption, zorv::BoxIcon icon,
                             zorv::BoxButtons buttons, const QString& details = QString()) override {
    return desktop.MessageBox(parent, text, caption, icon, buttons, details);
  }
  zorv::DesktopPlatform desktop;
};

}  // namespace

class TestDesktopDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Enter on the question keeps the table: No is the default. Y still resets it.
  void resetQuestionDefaultsToNo_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("reset");
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Y") << int(Qt::Key_Y) << true;
  }
  void resetQuestionDefaultsToNo() {
    QFETCH(int, key);
    QFETCH(bool, reset);
    QTemporaryDir dir;
    RealBoxes platform;
    platform.settingsPath = dir.filePath("zorv9000.ini");
    platform.programDir = dir.filePath("bin");
    const std::string machine = dir.filePath("machine").toStdString();
    platform.portRoots = {machine + "/sys", machine + "/dev", "/proc", machine + "/lock", machine + "/udev"};
    // No zorv5000.bin: its box comes up at show; answered with Enter like any OK box.
    WhenModal<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    TForm1 form(platform);
    TForm2 form2;
    Form2 = &form2;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString before = form.zakresy->Cells(3, 2);
    form.zakresy->SetCells(3, 2, QStringLiteral("99"));

    QString question;
    QString defaultButton;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
      const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
      QTest::keyClick(box, Qt::Key(key), modifiers);
    });
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QCOMPARE(question, QStringLiteral("Reset ranges?"));
    QCOMPARE(defaultButton.remove(QLatin1Char('&')), QStringLiteral("No"));
    QCOMPARE(form.zakresy->Cells(3, 2), reset ? before : QStringLiteral("99"));
    Form2 = nullptr;
  }

  // A by-id path in the details is shown whole on one line, with no sideways scrolling.
  void detailsGetTheirWidth() {
    // As a refused open of a by-id name words it: the name and its node on one line.
    const QString details = QStringLiteral(
        "Reason: open: No such file or directory\n"
        "Device: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB0\n\n"
        "There is no such device.");
    int scroll = -1;
    int needed = 0, shown = 0;
    bool wraps = true;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole) QTest::mouseClick(button, Qt::LeftButton);
      QTextEdit* area = box->findChild<QTextEdit*>();
      if (area) {
        QTest::qWait(50);
        scroll = area->horizontalScrollBar()->maximum();
        wraps = area->lineWrapMode() != QTextEdit::NoWrap;
        needed = area->fontMetrics().horizontalAdvance(details.section(QLatin1Char('\n'), 1, 1));
        shown = area->viewport()->width();
      }
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    zorv::DesktopPlatform desktop;
    desktop.MessageBox(nullptr, QStringLiteral("Unable to open COM port"), QStringLiteral("Error"),
                       zorv::BoxIcon::Information, zorv::BoxButtons::Ok, details);
    QVERIFY(!wraps);
    QCOMPARE(scroll, 0);
    QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1 < %2").arg(shown).arg(needed)));
  }

  // With zorv5000.bin found at start, "Load ref. from file" opens beside it, the file chosen.
  void referenceDialogStartsBesideTheActiveFile() {
    FormFixture f(QByteArray(), true, [](FormFixture& fx) {
      QFile file(fx.ProgramFile(QStringLiteral("zorv5000.bin")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(8064, '\x5a'));
    });
    const QString active = QDir::toNativeSeparators(f.ProgramFile(QStringLiteral("zorv5000.bin")));
    QCOMPARE(f.form->Label10->text(), QStringLiteral("Reference file: ") + active);
    QTest::mouseClick(f.form->BitBtn1, Qt::LeftButton);
    QCOMPARE(f.platform.dialogs.size(), 1);
    QCOMPARE(f.platform.dialogs[0].fileName, active);

    // The desktop's dialog with those settings shows that folder and that file.
    QString folder;
    QStringList chosen;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      folder = dialog->directory().absolutePath();
      chosen = dialog->selectedFiles();
      dialog->reject();
    });
    zorv::DesktopPlatform desktop;
    QVERIFY(desktop.OpenFile(nullptr, f.platform.dialogs[0]).isEmpty());
    QCOMPARE(folder, QFileInfo(f.platform.programDir).absoluteFilePath());
    QCOMPARE(chosen, QStringList{QFileInfo(active).absoluteFilePath()});
  }
};

QTEST_MAIN(TestDesktopDialogs)
#include "test_desktop_dialogs.moc"
