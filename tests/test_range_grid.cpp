// The range table editor: headers, selection rule, count changes, drawing, editing, reset.
#include <QPainter>
#include <QtTest>

#include "tests/support/form_fixture.h"

namespace {
// Row 0 and column 0 are headers, so column 2, row 2 is entry 17. Meant for value cells only: a
// header would give a number that belongs to another cell.
int EntryOf(int col, int row) { return (row - 1) * 16 + (col - 1); }
// The model takes the row first, while these helpers and the grid's own Cells take the column
// first.
QPoint CellCentre(zorv::RangeGrid* grid, int col, int row) {
  return grid->visualRect(grid->model()->index(row, col)).center();
}
// The viewport receives the mouse events of an item view, and the cell rectangles are in its
// coordinates.
void Click(zorv::RangeGrid* grid, int col, int row) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(grid, col, row));
}
// Moves the current cell by clicks, as a user would.
void MoveTo(TForm1& w, int entry) { Click(w.zakresy, entry % 16 + 1, entry / 16 + 1); }

// What one drawn cell looks like, reduced to its background and two counts of text pixels.
struct Drawn {
  QColor fill;
  int red = 0;    // pixels of pure red text
  int other = 0;  // pixels of other text
};
// Calls the form's drawing handler directly on an image, so a test can choose any state without
// bringing the grid into it.
Drawn DrawCell(TForm1& w, int col, int row, const zorv::GridDrawState& state) {
  QImage image(28, 18, QImage::Format_RGB32);
  // A colour the grid does not use: if the handler left the background unpainted, the fill would
  // come out magenta and the comparison with the palette would fail.
  image.fill(Qt::magenta);
  {
    // The inner block ends the painter before the image is read.
    QPainter p(&image);
    p.setFont(w.zakresy->font());
    w.zakresyDrawCell(&p, col, row, QRect(0, 0, 28, 18), state);
  }
  Drawn d;
  // The bottom right corner is taken as background, which holds as long as no text reaches it.
  d.fill = image.pixelColor(27, 17);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 28; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == d.fill) continue;
      // Text edges are blended with the fill, so go by hue rather than exact colour.
      if (c.red() - std::max(c.green(), c.blue()) > 100)
        ++d.red;
      else
        ++d.other;
    }
  return d;
}
// Whether the cell shows red text on the screen, as the window last painted it.
bool RedOnScreen(TForm1& w, int entry) {
  const QRect cell = w.zakresy->visualRect(w.zakresy->model()->index(entry / 16 + 1, entry % 16 + 1));
  // The cell's rectangle is relative to the viewport, but the picture is of the whole window.
  const QPoint at = w.zakresy->viewport()->mapTo(&w, cell.topLeft());
  QImage screen = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
  // A platform with no screen to grab (minimal, under Wine) has the window painted instead.
  if (screen.isNull()) screen = w.grab().toImage();
  for (int y = at.y(); y < at.y() + cell.height(); ++y)
    for (int x = at.x(); x < at.x() + cell.width(); ++x) {
      // The same hue test as in DrawCell, so blended edges of red digits count as red.
      const QColor c = screen.pixelColor(x, y);
      if (c.red() - std::max(c.green(), c.blue()) > 100) return true;
    }
  return false;
}
// Pixels of the ring just inside the cell's edge that differ from the cell's fill.
int MarkedRing(TForm1& w, int entry) {
  const QRect cell = w.zakresy->visualRect(w.zakresy->model()->index(entry / 16 + 1, entry % 16 + 1));
  // Painted afresh from the viewport, so the cell's rectangle can be used without mapping.
  const QImage image = w.zakresy->viewport()->grab().toImage();
  const QColor fill = w.zakresy->palette().color(QPalette::Base);
  const QRect ring = cell.adjusted(1, 1, -2, -2);
  int marked = 0;
  for (int x = ring.left(); x <= ring.right(); ++x)
    marked += (image.pixelColor(x, ring.top()) != fill) + (image.pixelColor(x, ring.bottom()) != fill);
  // The top and bottom rows are left out here because the loop above has already counted them,
  // corners included.
  for (int y = ring.top() + 1; y < ring.bottom(); ++y)
    marked += (image.pixelColor(ring.left(), y) != fill) + (image.pixelColor(ring.right(), y) != fill);
  return marked;
}
}  // namespace

class TestRangeGrid : public QObject {
  Q_OBJECT
 private slots:
  void headersAndDefaultTable() {
    FormFixture f;
    zorv::RangeGrid* g = f.form->zakresy;
    // One header column and 16 value columns; with one header row and 8 value rows that makes 128
    // entries, 0 to 127.
    QCOMPARE(g->columnCount(), 17);
    QCOMPARE(g->rowCount(), 9);
    QCOMPARE(g->Cells(0, 0), QString());
    const QString hex = QStringLiteral("0123456789ABCDEF");
    for (int c = 1; c <= 16; ++c) QCOMPARE(g->Cells(c, 0), QString(hex[c - 1]));
    for (int r = 1; r <= 8; ++r) QCOMPARE(g->Cells(0, r), QString::number(r - 1));
    for (int n = 0; n < 128; ++n) QCOMPARE(g->Cells(n % 16 + 1, n / 16 + 1), QString::number(n));
    // The grid starts on entry 1 (column 2, row 1), since entry 0 can never be selected.
    QCOMPARE(g->Col(), 2);
    QCOMPARE(g->Row(), 1);
    QCOMPARE(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Every cell is on view: no scrolling ever hides one.
    for (int c = 0; c < 17; ++c)
      for (int r = 0; r < 9; ++r)
        QVERIFY(g->viewport()->rect().contains(g->visualRect(g->model()->index(r, c))));
  }

  void selectionRule_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("entry 17") << 127 << 17 << true;
    QTest::newRow("entry 127") << 127 << 127 << true;
    // Entry 0 is refused even though it lies below the count.
    QTest::newRow("entry 0 never") << 127 << 0 << false;
    // The count itself is the last entry admitted: with 5, entry 5 can be selected and entry 6
    // cannot.
    QTest::newRow("count 5, entry 5") << 5 << 5 << true;
    QTest::newRow("count 5, entry 6") << 5 << 6 << false;
    QTest::newRow("count 5, entry 100") << 5 << 100 << false;
  }
  void selectionRule() {
    QFETCH(int, count);
    QFETCH(int, entry);
    QFETCH(bool, admitted);
    FormFixture f;
    TForm1& w = *f.form;
    w.ilzakres->setValue(count);
    // Entry 3 is admitted under every count in the table, so a refused click has a known place to
    // stay.
    MoveTo(w, 3);
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [3]"));
    MoveTo(w, entry);
    const int now = EntryOf(w.zakresy->Col(), w.zakresy->Row());
    QCOMPARE(now, admitted ? entry : 3);
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [%1]").arg(admitted ? entry : 3));
  }

  void headersNeverCurrent() {
    FormFixture f;
    TForm1& w = *f.form;
    Click(w.zakresy, 0, 3);
    Click(w.zakresy, 5, 0);
    // Both clicks on headers are ignored and the grid is still on its starting entry.
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 1);
  }

  void arrowKeysFollowTheRule() {
    FormFixture f;
    TForm1& w = *f.form;
    w.ilzakres->setValue(5);
    MoveTo(w, 5);
    w.zakresy->setFocus();
    QTest::keyClick(w.zakresy, Qt::Key_Right);  // entry 6 lies above the count
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 5);
    QTest::keyClick(w.zakresy, Qt::Key_Left);
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 4);
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [4]"));
    // Down adds 16, so from entry 4 it would reach 20, above the count of 5, and the cell stays.
    QTest::keyClick(w.zakresy, Qt::Key_Down);  // entry 20
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 4);
  }

  void countChange_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("ends");
    // The count still admits entry 40, yet the current cell goes to entry 1.
    QTest::newRow("40, count 126") << 40 << 126 << 1;
    // The current cell keeps its column and goes to the first row: 40 % 16 is 8. In the next row
    // 17 ends at 1 in the same way.
    QTest::newRow("40, count 10") << 40 << 10 << 8;
    QTest::newRow("17, count 1") << 17 << 1 << 1;
  }
  void countChange() {
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(int, ends);
    FormFixture f;
    TForm1& w = *f.form;
    MoveTo(w, from);
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), from);
    w.ilzakres->setValue(count);
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), ends);
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [%1]").arg(ends));
  }

  void spinArrowLowersCount() {
    FormFixture f;
    TForm1& w = *f.form;
    MoveTo(w, 40);
    w.ilzakres->setFocus();
    QTest::keyClick(w.ilzakres, Qt::Key_Down);
    QCOMPARE(w.ilzakres->value(), 126);
    // One step down from 127 gives 126, and as in countChange the current cell goes from 40 to 1.
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [1]"));
  }

  void countWhileTyping() {
    FormFixture f;
    TForm1& w = *f.form;
    w.ilzakres->setFocus();
    w.ilzakres->selectAll();
    QTest::keyClick(w.ilzakres, Qt::Key_Backspace);
    QCOMPARE(w.ilzakres->text(), QString());
    QCOMPARE(w.RangeCount(), 1);  // no number yet: only entry 1 is active
    // Column 2, row 1 is entry 1, still active; column 3 is entry 2 and must have lost its red.
    QVERIFY(DrawCell(w, 2, 1, {}).red > 0);
    QCOMPARE(DrawCell(w, 3, 1, {}).red, 0);
  }

  // Typed into the spin box key by key: the grid follows the text, whatever it is, at once; the
  // bounds apply when the focus leaves.
  void typedCount_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("label");  // after typing, from entry 40
    QTest::addColumn<QString>("left");   // the text once the focus has left
    QTest::newRow("cleared") << "" << 1 << "Ranges [40]"
                             << "1";
    QTest::newRow("10") << "10" << 10 << "Ranges [8]"
                        << "10";
    // While the box has the focus the count follows the text even beyond the table; leaving the
    // box brings 200 down to 127.
    QTest::newRow("200") << "200" << 200 << "Ranges [1]"
                         << "127";
    // A typed 0 leaves no entry active until the focus leaves, when it becomes 1.
    QTest::newRow("0") << "0" << 0 << "Ranges [40]"
                       << "1";
    // A lone minus is not a number yet and counts as 1, like an empty box.
    QTest::newRow("minus") << "-" << 1 << "Ranges [40]"
                           << "1";
    // The box drops the x and keeps both digits, so the text reads 12.
    QTest::newRow("letters refused") << "1x2" << 12 << "Ranges [8]"
                                     << "12";
  }
  void typedCount() {
    QFETCH(QString, typed);
    QFETCH(int, count);
    QFETCH(QString, label);
    QFETCH(QString, left);
    FormFixture f;
    TForm1& w = *f.form;
    MoveTo(w, 40);
    // Entry 2 is red beforehand, so losing its red later is a real change on the screen.
    QVERIFY(RedOnScreen(w, 2));
    w.ilzakres->setFocus();
    QTest::keyClick(w.ilzakres, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.ilzakres, Qt::Key_Backspace);
    QTest::keyClicks(w.ilzakres, typed);
    // The x is the only character in the table that the box refuses.
    QCOMPARE(w.ilzakres->text(), QString(typed).remove(QLatin1Char('x')));
    QCOMPARE(w.RangeCount(), count);
    QCOMPARE(w.Label5->text(), label);
    QCOMPARE(RedOnScreen(w, 1), count >= 1);
    QCOMPARE(RedOnScreen(w, 2), count >= 2);
    // Looks at the last active entry. A count of 200 has no cell, so entry 127 stands in; for a
    // count of 0 entry 1 is looked at and must not be red.
    QCOMPARE(RedOnScreen(w, count < 1 ? 1 : std::min(count, 127)), count >= 1);
    // The first entry above the count must not be red, for example 11 when the count is 10. The
    // current cell is red even when inactive, but no row of the table leaves it on the entry
    // looked at here.
    if (count < 127) QCOMPARE(RedOnScreen(w, std::max(count, 1) + 1), false);

    QTest::keyClick(w.ilzakres, Qt::Key_Tab);
    QCOMPARE(w.ilzakres->text(), left);
    QCOMPARE(w.ilzakres->value(), left.toInt());
    // After the focus has left, the text, the box's value and the form's count must agree again.
    QCOMPARE(w.RangeCount(), left.toInt());
    QCOMPARE(RedOnScreen(w, left.toInt()), true);
    if (left.toInt() < 127) QCOMPARE(RedOnScreen(w, left.toInt() + 1), false);
  }

  // The current cell shows where the keyboard is while the grid has the focus, and only then.
  void focusShownOnCurrentCell() {
    FormFixture f;
    TForm1& w = *f.form;
    MoveTo(w, 3);
    // The focus starts on another field, so the current cell must carry no mark although it is
    // still current.
    w.sno->setFocus();
    QCOMPARE(MarkedRing(w, 3), 0);
    QTest::keyClick(w.sno, Qt::Key_Tab);
    // Waits for the focus to arrive, since the change may need a turn of the event loop. This also
    // fixes the tab order: sno, the grid, then txt.
    QTRY_COMPARE(QApplication::focusWidget(), w.zakresy);
    // Asks only for a clear number of marked pixels, so the exact style of the focus frame is left
    // open.
    QVERIFY(MarkedRing(w, 3) > 10);
    QCOMPARE(MarkedRing(w, 4), 0);
    QTest::keyClick(w.zakresy, Qt::Key_Right);
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 4);
    QVERIFY(MarkedRing(w, 4) > 10);
    QCOMPARE(MarkedRing(w, 3), 0);
    QTest::keyClick(w.zakresy, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), w.txt);
    QCOMPARE(MarkedRing(w, 4), 0);
  }

  void drawing_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("red");
    QTest::newRow("header column") << 0 << 3 << false << false;
    QTest::newRow("header row") << 5 << 0 << false << false;
    // Entry 0 is not drawn red even though it is below the count.
    QTest::newRow("entry 0") << 1 << 1 << false << false;
    QTest::newRow("active entry 9") << 10 << 1 << false << true;
    QTest::newRow("inactive entry 30") << 15 << 2 << false << false;
    QTest::newRow("current entry 9") << 10 << 1 << true << true;
    // Entry 30 is above the count of 20, but the current cell is drawn red all the same.
    QTest::newRow("current inactive") << 15 << 2 << true << true;
  }
  void drawing() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(bool, current);
    QFETCH(bool, red);
    FormFixture f;
    TForm1& w = *f.form;
    // Puts entry 9 inside the count and entry 30 outside it.
    w.ilzakres->setValue(20);
    zorv::GridDrawState state;
    state.fixed = col == 0 || row == 0;
    state.selected = current;
    const Drawn d = DrawCell(w, col, row, state);
    const QPalette& pal = w.zakresy->palette();
    QCOMPARE(d.fill, state.fixed ? pal.color(QPalette::Button) : pal.color(QPalette::Base));
    if (col == 0 && row == 0) return;
    QCOMPARE(d.red > 0, red);
    // Blended edges may fall into the other group, so red text has to outweigh it, while plain
    // text must show no red at all.
    QCOMPARE(d.red > d.other, red);
  }

  void currentCellIsBold() {
    FormFixture f;
    TForm1& w = *f.form;
    zorv::GridDrawState current;
    current.selected = true;
    // Both drawings show the same number in the same cell, so more text pixels can only come from
    // heavier strokes.
    const Drawn plain = DrawCell(w, 8, 1, {});
    const Drawn bold = DrawCell(w, 8, 1, current);
    QVERIFY(bold.red + bold.other > plain.red + plain.other);
  }

  void editorMask() {
    FormFixture f;
    TForm1& w = *f.form;
    QString mask;
    w.zakresyGetEditMask(3, 4, mask);
    QCOMPARE(mask, QStringLiteral("999"));
    // Entry 17 is the cell read back below as Cells(2, 2).
    MoveTo(w, 17);
    w.zakresy->setFocus();
    QTest::keyClick(w.zakresy, Qt::Key_F2);
    auto* editor = w.zakresy->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    // The letter and the dash are skipped and the mask has room for three digits, so the 7 is lost
    // and 456 remains.
    QTest::keyClicks(editor, QStringLiteral("4a5-67"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(w.zakresy->Cells(2, 2), QStringLiteral("456"));  // committed once the key is handled

    // A blank left before a digit stays in the text; trailing blanks do not.
    QTRY_VERIFY(!w.zakresy->findChild<QLineEdit*>());
    QTest::keyClick(w.zakresy, Qt::Key_F2);
    // The first editor is gone by now, so the pointer must be fetched again.
    editor = w.zakresy->findChild<QLineEdit*>();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    // Typing at the second place leaves the first one blank, which gives a space and then 7.
    editor->setCursorPosition(1);
    QTest::keyClicks(editor, QStringLiteral("7"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(w.zakresy->Cells(2, 2), QStringLiteral(" 7"));
  }

  void doubleClickOnRefusedCellEditsNothing() {
    FormFixture f;
    TForm1& w = *f.form;
    w.ilzakres->setValue(5);
    // Column 11, row 3 is entry 42, far above the count of 5.
    QTest::mouseDClick(w.zakresy->viewport(), Qt::LeftButton, {}, CellCentre(w.zakresy, 11, 3));
    // An editor object may exist as long as it is not shown.
    QVERIFY(!w.zakresy->findChild<QLineEdit*>() || !w.zakresy->findChild<QLineEdit*>()->isVisible());
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 1);
  }

  void reset_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void reset() {
    QFETCH(bool, yes);
    FormFixture f;
    TForm1& w = *f.form;
    // Drops any box recorded while the form was set up, so the count below covers only this click.
    f.platform.clear();
    w.ilzakres->setValue(20);
    MoveTo(w, 7);
    // The same text everywhere shows whether the reset wrote a cell; only entry 9 reads the same
    // either way.
    for (int n = 0; n < 128; ++n) w.zakresy->SetCells(n % 16 + 1, n / 16 + 1, QStringLiteral("9"));
    // Has to be in place before the click, because the question is asked and answered while the
    // click is handled.
    f.platform.answers = {yes ? zorv::BoxAnswer::Yes : zorv::BoxAnswer::No};
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    QCOMPARE(f.platform.boxes.size(), 1);
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("Reset ranges?"));
    QCOMPARE(f.platform.boxes[0].caption, QStringLiteral("Attention"));
    QCOMPARE(f.platform.boxes[0].icon, zorv::BoxIcon::None);
    QCOMPARE(f.platform.boxes[0].buttons, zorv::BoxButtons::YesNo);
    for (int n = 0; n < 128; ++n)
      QCOMPARE(w.zakresy->Cells(n % 16 + 1, n / 16 + 1), yes ? QString::number(n) : QStringLiteral("9"));
    // Whatever the answer, the reset leaves the count and the current cell alone and touches only
    // the table's values.
    QCOMPARE(w.ilzakres->value(), 20);
    QCOMPARE(EntryOf(w.zakresy->Col(), w.zakresy->Row()), 7);
    QCOMPARE(w.Label5->text(), QStringLiteral("Ranges [7]"));
  }

  void accessible() {
    FormFixture f;
    // Screen readers announce the grid by this name, so it must not be empty.
    QVERIFY(!f.form->zakresy->accessibleName().isEmpty());
  }
};

QTEST_MAIN(TestRangeGrid)
#include "test_range_grid.moc"
