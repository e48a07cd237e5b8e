// The main window as it starts, closes and checks its number fields.
#include <QAccessible>
#include <QtTest>

#include "tests/support/form_fixture.h"

// Each test makes its own window over a recording platform: boxes and file dialogs are noted in
// lists instead of waiting for a user, and today's date is set by the test. Slots ending in _data
// supply the rows for the slot of the same name.
class TestMainWindow : public QObject {
  Q_OBJECT
 private slots:
  void startState() {
    FormFixture f;
    TForm1& w = *f.form;
    QCOMPARE(w.windowTitle(), QStringLiteral("ZORV 9000"));
    QCOMPARE(w.size(), QSize(562, 402));
    // Equal limits make the window's size fixed.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // All three dates start at the platform's day, not at the computer's clock, so the expected
    // text can be a constant.
    for (QLineEdit* date : {w.datwytw, w.datserw, w.datchar})
      QCOMPARE(date->text(), QStringLiteral("2024.03.05"));
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [1]"));
    QCOMPARE(w.Label10->text(), QStringLiteral("Brak pliku referencyjnego"));
    QCOMPARE(w.Podlacz->text(), QStringLiteral("Connect"));
    QCOMPARE(w.led->brushColor(), QColor(128, 128, 128));
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 250);
    QCOMPARE(w.ilzakres->value(), 127);
    QCOMPARE(w.wklb->text(), QStringLiteral("0"));
    QCOMPARE(w.sno->text(), QStringLiteral("0"));
    QCOMPARE(w.txt->text(), QString());
    QCOMPARE(w.txt->maxLength(), 53);
    QCOMPARE(w.comport->count(), 4);
    QCOMPARE(w.comport->itemText(3), QStringLiteral("COM 4"));
    QVERIFY(w.BitBtn1->isEnabled());
    QVERIFY(w.Podlacz->isEnabled());
    QVERIFY(w.exitbtn->isEnabled());
    QVERIFY(w.SpeedButton1->isEnabled());
    // These four need an instrument, so they stay disabled until a search has ended with an answer
    // or with a port that cannot be opened. Loading from a file and the link button work from the
    // start.
    QVERIFY(!w.BitBtn2->isEnabled());
    QVERIFY(!w.BitBtn3->isEnabled());
    QVERIFY(!w.BitBtn4->isEnabled());
    QVERIFY(!w.swoff->isEnabled());
    QCOMPARE(QApplication::focusWidget(), w.datwytw);
    QCOMPARE(w.comHandle(), zorv::kNoPort);
    QCOMPARE(w.deviceCrc(), std::uint16_t(0));
    // Every picture control tells what it is in words; the lamp tells its state.
    QCOMPARE(w.led->accessibleDescription(), QStringLiteral("No link"));
    QCOMPARE(w.SpeedButton1->accessibleName(), QStringLiteral("Reset ranges"));
    for (QPushButton* b : {w.BitBtn1, w.BitBtn2, w.BitBtn3, w.BitBtn4, w.swoff, w.Podlacz, w.exitbtn})
      QVERIFY(!b->text().isEmpty() && !b->accessibleDescription().isEmpty());
    QCOMPARE(w.exitbtn->iconSize(), QSize(18, 18));
    QCOMPARE(w.BitBtn2->iconSize(), QSize(16, 16));
    QVERIFY(!w.paramsRead());
    QVERIFY(!f.form2->isVisible());
    QCOMPARE(f.form2->postep->geometry(), QRect(8, 8, 337, 25));
    QCOMPARE(f.form2->windowTitle(), QString::fromUtf8("Przesyłanie danych"));
    // The progress window offers no close box and no system menu, so the user cannot dismiss it
    // from its title bar during a transfer.
    QVERIFY(!(f.form2->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(f.form2->windowFlags() & Qt::WindowSystemMenuHint));
  }

  // Whatever font the system gives the window, every caption shows whole: a label stays clear of
  // its field and of the window's edge, a button's caption and picture fit the button, and every
  // cell of the range table is on view.
  void captionsWhole() {
    FormFixture f;
    TForm1& w = *f.form;
    // Every label in this list must have a buddy, since its geometry is read below without a null
    // check. Label10 is checked for width alone.
    for (QLabel* label : {w.Label1, w.Label2, w.Label3, w.Label4, w.Label6, w.Label7, w.Label8, w.Label9}) {
      // Names the label and its position in the failure message.
      const QByteArray what = label->text().toUtf8() + " at " + QByteArray::number(label->x());
      QVERIFY2(label->width() >= label->sizeHint().width(), what.constData());
      QVERIFY2(label->x() >= 0, what.constData());
      // Both rectangles are relative to the parent widget, so the comparison holds only while a
      // label and its field share one parent.
      QVERIFY2(!label->geometry().intersects(label->buddy()->geometry()), what.constData());
    }
    QVERIFY(w.Label10->width() >= w.Label10->sizeHint().width());
    for (QPushButton* b : {w.BitBtn1, w.BitBtn2, w.BitBtn3, w.BitBtn4, w.swoff, w.Podlacz, w.exitbtn})
      QVERIFY2(b->width() >= b->sizeHint().width(), b->text().toUtf8().constData());
    // visualRect gives positions in the viewport's coordinates, so a cell that is cut off or needs
    // scrolling falls outside this rectangle.
    const QRect view = w.zakresy->viewport()->rect();
    // The number shown on failure is the row times 100 plus the column: 512 means row 5, column
    // 12.
    for (int r = 0; r < 9; ++r)
      for (int c = 0; c < 17; ++c)
        QVERIFY2(view.contains(w.zakresy->visualRect(w.zakresy->model()->index(r, c))),
                 QByteArray::number(r * 100 + c).constData());
  }

  // The drop-down list as the user sees it open: every item 13 pixels high.
  void portListItemHeight() {
    FormFixture f;
    QComboBox* list = f.form->comport;
    list->showPopup();
    QAbstractItemView* view = list->view();
    // Item rectangles are measured only once the list is really on screen, since its layout is not
    // settled before that.
    QTRY_VERIFY(view->isVisible());
    for (int i = 0; i < list->count(); ++i)
      QCOMPARE(view->visualRect(view->model()->index(i, 0)).height(), 13);
    list->hidePopup();
  }

  // The progress bar is drawn in blocks: along its middle the filled part is broken by gaps.
  void progressInBlocks_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::newRow("half of a write") << 97 << 194;
    QTest::newRow("most of a write with calib.") << 1900 << 2114;
  }
  // Draws the bar into an image and walks along its middle row from left to right, counting lit
  // pixels and the places where a lit run begins.
  void progressInBlocks() {
    QFETCH(int, position);
    QFETCH(int, maximum);
    FormFixture f;
    QProgressBar* bar = f.form2->postep;
    bar->setMaximum(maximum);
    bar->setValue(position);
    const QImage image = bar->grab().toImage();
    // Pixels are compared with this colour exactly, so a style that shades or blends the blocks
    // would count as unlit.
    const QColor filled = bar->palette().color(QPalette::Highlight);
    int blocks = 0;
    int filledPixels = 0;
    bool inBlock = false;
    for (int x = 0; x < image.width(); ++x) {
      const bool on = image.pixelColor(x, image.height() / 2) == filled;
      // The bool adds 1 for a lit pixel and 0 for any other.
      filledPixels += on;
      // Counted on the change from unlit to lit, so a block several pixels wide counts once.
      if (on && !inBlock) ++blocks;
      inBlock = on;
    }
    const int inner = image.width() - 4;  // inside the frame
    // A bar filled without gaps would give one block only.
    QVERIFY2(blocks >= 5, qPrintable(QStringLiteral("%1 blocks").arg(blocks)));
    // The blocks cover the share of the bar that the position gives, give or take one block and gap.
    const double share = double(position) / maximum;
    // The gaps count as unlit, hence the wide tolerance. With a bar 337 pixels wide the inside is
    // 333: a position of 97 out of 194 expects 166.5 lit pixels, and 84 to 249 pass.
    QVERIFY2(std::abs(filledPixels - share * inner) <= 0.25 * inner,
             qPrintable(QStringLiteral("%1 of %2 pixels").arg(filledPixels).arg(inner)));
  }

  // The names are object names, since geometry() finds its widget by them. Renaming a widget's
  // object breaks its row even when the widget has not moved.
  void geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("datwytw") << "datwytw" << QRect(120, 14, 65, 21);
    QTest::newRow("ilzakres") << "ilzakres" << QRect(120, 46, 65, 22);
    QTest::newRow("zakresy") << "zakresy" << QRect(24, 96, 497, 177);
    QTest::newRow("txt") << "txt" << QRect(88, 286, 433, 21);
    QTest::newRow("comport") << "comport" << QRect(48, 322, 65, 21);
    QTest::newRow("BitBtn2") << "BitBtn2" << QRect(168, 320, 121, 25);
    QTest::newRow("swoff") << "swoff" << QRect(448, 320, 89, 25);
    QTest::newRow("Podlacz") << "Podlacz" << QRect(24, 352, 89, 25);
    QTest::newRow("exitbtn") << "exitbtn" << QRect(448, 352, 89, 25);
    QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(528, 96, 25, 25);
    QTest::newRow("led") << "led" << QRect(128, 356, 17, 17);
  }
  void geometry() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    FormFixture f(QByteArray(), false);
    // findChild returns null for an unknown name or another type, so the pointer is checked before
    // use.
    auto* widget = f.form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
  }

  void tabOrder() {
    FormFixture f;
    TForm1& w = *f.form;
    // The order begins with the field that has focus at the start. One Tab has to leave the range
    // table, where an item view could otherwise take the key to move from cell to cell.
    const QList<QWidget*> expected = {
        w.datwytw, w.datserw, w.datchar, w.ilzakres, w.wklb,   w.sno, w.zakresy,
        w.txt,     w.comport, w.BitBtn1, w.Podlacz,  w.exitbtn};  // the disabled device buttons are skipped
    // Starts at 1 because expected[0] already has the focus and each Tab moves to the next entry.
    for (int i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY2(QApplication::focusWidget() == expected[i], qPrintable(expected[i]->objectName()));
    }
    QVERIFY(w.SpeedButton1->focusPolicy() == Qt::NoFocus);
  }

  // Keyboard alone: Enter presses the focused button, the reset button has a shortcut.
  void enterPressesFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
  }
  void enterPressesFocusedButton() {
    QFETCH(int, key);
    FormFixture f;
    TForm1& w = *f.form;
    w.comport->setFocus();
    // The button is reached by Tab, not by setFocus, so the whole path is walked by keyboard.
    QTest::keyClick(w.comport, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.BitBtn1);
    // A real keypad Enter arrives with the keypad modifier. Code that accepts the key only without
    // modifiers would pass the Return row and fail this one.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    f.platform.clear();
    QTest::keyClick(w.BitBtn1, Qt::Key(key), modifiers);
    QCOMPARE(f.platform.dialogs.size(), 1);  // "Load ref. from file" opened its dialog
    QCOMPARE(f.platform.dialogs[0].fileName, QStringLiteral("zorv5000.bin"));
    QVERIFY(f.platform.boxes.isEmpty());
  }

  void resetRangesByKeyboard() {
    FormFixture f;
    TForm1& w = *f.form;
    // A value other than the default 20, so the reset is visible in the cell.
    w.zakresy->SetCells(5, 2, QStringLiteral("9"));
    f.platform.clear();
    // The answer is laid ready before the key press, because the question is asked and answered
    // while the press is being handled.
    f.platform.answers = {zorv::BoxAnswer::Yes};
    // The key goes to a text field, which shows that the shortcut works wherever the focus is and
    // that the field does not swallow it.
    QTest::keyClick(w.datwytw, Qt::Key_R, Qt::ControlModifier);
    // A shortcut presses the button as a click would, with the button shown down for a moment.
    QTRY_COMPARE(f.platform.boxTexts(), QStringList{QStringLiteral("Reset ranges?")});
    QCOMPARE(w.zakresy->Cells(5, 2), QStringLiteral("20"));
    QCOMPARE(w.SpeedButton1->focusPolicy(), Qt::NoFocus);  // still no tab stop
  }

  // Screen readers name each field after its label; the labels keep their texts.
  void fieldsNamedByTheirLabels_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("named");  // a drop-down list is named by its choice, labelled by the label
    QTest::newRow("datwytw") << "datwytw"
                             << "Manufactured:" << true;
    QTest::newRow("datserw") << "datserw"
                             << "Serviced:" << true;
    QTest::newRow("datchar") << "datchar"
                             << "Calibration curves:" << true;
    QTest::newRow("ilzakres") << "ilzakres"
                              << "Number of ranges:" << true;
    QTest::newRow("wklb") << "wklb"
                          << "Calibration coeff.:" << true;
    QTest::newRow("sno") << "sno"
                         << "Serial no.:" << true;
    QTest::newRow("txt") << "txt"
                         << "Info:" << true;
    QTest::newRow("comport") << "comport"
                             << "port:" << false;
  }
  void fieldsNamedByTheirLabels() {
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(bool, named);
    FormFixture f(QByteArray(), false);
    auto* widget = f.form->findChild<QWidget*>(field);
    QVERIFY(widget);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // The port list is left out here because its accessible name is its current choice. Its label
    // is checked through the relation below instead.
    if (named) QCOMPARE(accessible->text(QAccessible::Name), label);
    QStringList labels;
    // Collects the names of everything that is tied to the field as its label. The comparison
    // after it allows exactly one, so a second label would fail as well as a missing one.
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
      labels << other->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{label});
  }

  // The stored number is the list's index, from 0 to 3. Numbers outside that range, such as 9 and
  // -1, select the last entry, while a missing key or text that is no number selects the first.
  void portFromSettings_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("index");
    QTest::newRow("no file") << QByteArray() << 0;
    QTest::newRow("no key") << QByteArray("[PORT]\n") << 0;
    QTest::newRow("2") << QByteArray("[PORT]\nCOM=2\n") << 2;
    QTest::newRow("9") << QByteArray("[PORT]\nCOM=9\n") << 3;
    QTest::newRow("-1") << QByteArray("[PORT]\nCOM=-1\n") << 3;
    QTest::newRow("garbage") << QByteArray("[PORT]\nCOM=xyz\n") << 0;
    // The explicit length carries the bytes after the zero byte, where a plain C string would end.
    QTest::newRow("binary") << QByteArray("\x01\xfe\x00[PORT]\nCOM=\xff\xfe", 17) << 0;
  }
  void portFromSettings() {
    QFETCH(QByteArray, settings);
    QFETCH(int, index);
    FormFixture f(settings, false);
    QCOMPARE(f.form->comport->currentIndex(), index);
  }

  // Nothing is written while the window merely exists: the file appears when the window is
  // destroyed, even if the port was never touched.
  void settingsWrittenAtClose() {
    FormFixture f;
    QVERIFY(f.Settings().isEmpty());
    f.Destroy();
    QCOMPARE(f.Settings(), QByteArray("[PORT]\nCOM=0\n"));

    // The second window runs on the settings file left by the first, so this round replaces an
    // existing COM value.
    f.Create(true);
    f.form->comport->setCurrentIndex(1);
    // Closing comes before destruction here, and the chosen index must survive both steps.
    f.form->close();  // the close box
    f.Destroy();
    QCOMPARE(f.Settings(), QByteArray("[PORT]\nCOM=1\n"));
  }

  void settingsKeepDeviceKeys() {
    FormFixture f("[DEVICES]\nCOM1=/dev/ttyUSB0\n[PORT]\nCOM=3\n");
    f.form->comport->setCurrentIndex(2);
    f.Destroy();
    // The whole file is compared, so the device lines must keep their text and their place while
    // only the COM value changes from 3 to 2.
    QCOMPARE(f.Settings(), QByteArray("[DEVICES]\nCOM1=/dev/ttyUSB0\n[PORT]\nCOM=2\n"));
  }

  // Each date starts with a different text, so a handler tied to the wrong field, or to all of
  // them, would show.
  void dateDoubleClick() {
    FormFixture f;
    TForm1& w = *f.form;
    w.datwytw->setText(QStringLiteral("2001.01.01"));
    w.datserw->setText(QStringLiteral("edited"));
    w.datchar->setText(QStringLiteral("2002.02.02"));
    // The day is changed after the window was made: the date has to be read at the double click,
    // not kept from the start.
    f.platform.today = QDate(2025, 12, 24);
    QTest::mouseDClick(w.datserw, Qt::LeftButton);
    QCOMPARE(w.datserw->text(), QStringLiteral("2025.12.24"));
    QCOMPARE(w.datwytw->text(), QStringLiteral("2001.01.01"));
    QCOMPARE(w.datchar->text(), QStringLiteral("2002.02.02"));
  }

  // Only characters with a byte in the instrument's code page, at most 53 of them.
  void infoTextField() {
    FormFixture f;
    QLineEdit* txt = f.form->txt;
    txt->setFocus();
    // Typed as a keyboard with Polish and Cyrillic layouts would: key events carrying text.
    const QString typed = QString::fromUtf8("Łódź Ж€😀");
    for (qsizetype i = 0; i < typed.size(); ++i) {
      // The last character is a surrogate pair, two QChars in UTF-16. Both halves go in one key
      // event, as a keyboard would send them, because half a pair is not a character.
      const qsizetype n = typed[i].isHighSurrogate() ? 2 : 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed.mid(i, n));
      QApplication::sendEvent(txt, &press);
      // The loop adds one itself, so a pair moves on by two in all.
      i += n - 1;
    }
    // Ж and the emoji are dropped one at a time: the space and the euro sign typed around them
    // stay.
    QCOMPARE(txt->text(), QString::fromUtf8("Łódź €"));
    txt->clear();
    // Seven more than fit, so the field has to stop taking characters by itself.
    QTest::keyClicks(txt, QString(60, QLatin1Char('x')));
    QCOMPARE(txt->text().size(), 53);
  }

  // A number must first be readable and then lie between 0 and 65535. 65536 and -1 are valid
  // integers and fail on the range alone, while 12a and a trailing blank fail on the form.
  void numberFieldExit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("leading blanks") << "  12" << true;
    QTest::newRow("$FFFF") << "$FFFF" << true;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("-1") << "-1" << false;
    QTest::newRow("12a") << "12a" << false;
    QTest::newRow("trailing blank") << "1 " << false;
    QTest::newRow("empty") << "" << false;
  }
  void numberFieldExit() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    FormFixture f;
    TForm1& w = *f.form;
    f.platform.clear();
    for (QLineEdit* field : {w.wklb, w.sno}) {
      // The first pass leaves its text in wklb, which may be one that the field refuses. Without
      // this reset it could hold the focus and spoil the pass for sno.
      w.wklb->setText(QStringLiteral("0"));
      // Focus is parked elsewhere and events are let through, so that the field is entered afresh
      // and then left by Tab.
      w.txt->setFocus();
      QTest::qWait(10);
      field->setFocus();
      field->setText(text);
      QTest::keyClick(field, Qt::Key_Tab);
      // A refused text keeps the focus in the field and an accepted one lets it go, so the two
      // sides must differ from !accepted in neither case. The retry allows for a focus change that
      // arrives through the event loop.
      QTRY_COMPARE(QApplication::focusWidget() == field, !accepted);
      QTest::qWait(20);
      // Checked again after a pause, since the retry above stops at the first match and a later
      // focus change would slip past it.
      QCOMPARE(QApplication::focusWidget() == field, !accepted);
      QCOMPARE(field->text(), text);  // never rewritten
      // The refusal is silent: the focus that stays is the only sign.
      QVERIFY(f.platform.boxes.isEmpty());
    }
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
