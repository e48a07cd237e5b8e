// The title every box and window carries in the window system, as a window manager reads it
// (_NET_WM_NAME on X11), not as the widget holds it: Qt's X11 backend may append to it.
#include <xcb/xcb.h>

#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "app/application.h"
#include "app/pictures.h"
#include "app/platform.h"
#include "protocol/int_conversion.h"
#include "tests/support/form_fixture.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// What the window manager shows: _NET_WM_NAME (UTF-8) of the widget's native window.
QString NetWmName(QWidget* widget) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !widget->windowHandle()) return QStringLiteral("<no X11 window>");
  xcb_connection_t* c = x11->connection();
  const auto window = static_cast<xcb_window_t>(widget->windowHandle()->winId());
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 1024), nullptr);
  QString name = QStringLiteral("<none>");
  if (reply && reply->type != XCB_ATOM_NONE)
    name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
  free(reply);
  return name;
}

// Runs `open`, which brings up a modal box; reads the box's title while it is up, then closes it.
QString TitleOfModalBox(const std::function<void()>& open) {
  QString title = QStringLiteral("<no box>");
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
    poll.stop();
    title = NetWmName(box);
    box->done(0);
  });
  poll.start(10);
  QTimer::singleShot(5000, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  open();
  return title;
}

// An event whose handler fails with a conversion error no handler catches.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw zorv::EConvertError("'x' is not a valid integer value");
    return QObject::event(e);
  }
};

}  // namespace

class TestWindowTitles : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  // The application's icon is drawn on a worker thread while the first window makes its controls;
  // once that window exists it is the application's icon, the same at every size as one drawn here.
  void iconFromTheWorkerThread() {
    QVERIFY(QApplication::windowIcon().isNull());
    FormFixture f(QByteArray(), false);
    const QIcon handedOver = QApplication::windowIcon();
    const QIcon drawnHere = zorv::ApplicationIcon();
    QVERIFY(!drawnHere.availableSizes().isEmpty());
    QCOMPARE(handedOver.availableSizes(), drawnHere.availableSizes());
    for (const QSize& size : drawnHere.availableSizes())
      QCOMPARE(handedOver.pixmap(size).toImage(), drawnHere.pixmap(size).toImage());
  }

  void windows() {
    FormFixture f(QByteArray(), false);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QCOMPARE(NetWmName(f.form.get()), QStringLiteral("ZORV 9000"));
    f.form2->ShowNow();
    QVERIFY(QTest::qWaitForWindowExposed(f.form2.get()));
    QCOMPARE(NetWmName(f.form2.get()), QString::fromUtf8("Przesyłanie danych"));
  }

  void boxes_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    using zorv::BoxButtons;
    using zorv::BoxIcon;
    QTest::newRow("Error") << "Error" << int(BoxIcon::Error) << int(BoxButtons::Ok);
    QTest::newRow("Error, information icon") << "Error" << int(BoxIcon::Information) << int(BoxButtons::Ok);
    QTest::newRow("Informacja") << "Informacja" << int(BoxIcon::Information) << int(BoxButtons::Ok);
    QTest::newRow("Information") << "Information" << int(BoxIcon::Information) << int(BoxButtons::Ok);
    QTest::newRow("Attention") << "Attention" << int(BoxIcon::None) << int(BoxButtons::YesNo);
  }
  void boxes() {
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    FormFixture f(QByteArray(), false);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    zorv::DesktopPlatform desktop;
    const QString title = TitleOfModalBox([&] {
      desktop.MessageBox(f.form.get(), QStringLiteral("text"), caption, zorv::BoxIcon(icon),
                         zorv::BoxButtons(buttons));
    });
    QCOMPARE(title, caption);
  }

  // What no handler caught reaches the application's default error box, captioned with its title.
  void defaultErrorBox() {
    Thrower thrower;
    const QString title = TitleOfModalBox([&] {
      QEvent event(QEvent::User);
      QCoreApplication::sendEvent(&thrower, &event);
    });
    QCOMPARE(title, QStringLiteral("ZORV 9000"));
  }
};

int main(int argc, char** argv) {
  zorv::DesktopPlatform desktop;
  zorv::Application app(argc, argv, desktop);
  TestWindowTitles test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_window_titles.moc"
