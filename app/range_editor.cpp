// The range table editor: 128 entries in a 16 x 8 grid; entry n sits in column n mod 16 + 1,
// row n div 16 + 1. Only entries 1 to the count of ranges may become current.
#include <QPainter>
#include <QPalette>

#include "app/Unit1.h"

using zorv::BoxAnswer;
using zorv::BoxButtons;
using zorv::BoxIcon;

void TForm1::SetDefaultRanges() {
  for (int n = 0; n < int(zorv::kRangeEntries); ++n)
    zakresy->SetCells(RangeColumn(n), RangeRow(n), QString::number(n));
}

// Three optional digits: the grid turns each 9 into Qt's 0, so a shorter number can be entered.
void TForm1::zakresyGetEditMask(int, int, QString& Value) { Value = QStringLiteral("999"); }

// Entry 0, in column 1 of row 1, is refused whatever the count. A refusal leaves the caption on
// the entry chosen before.
void TForm1::zakresySelectCell(int ACol, int ARow, bool& CanSelect) {
  const int n = RangeEntry(ACol, ARow);
  CanSelect = n <= RangeCount() && !(ACol == 1 && ARow == 1);
  if (CanSelect) {
    Label5->setText(QStringLiteral("Ranges [%1]").arg(n));
    Label5->adjustSize();
  }
}

void TForm1::zakresyDrawCell(QPainter* Canvas, int ACol, int ARow, const QRect& Rect,
                             const zorv::GridDrawState& State) {
  const QPalette& palette = zakresy->palette();
  const QColor fill = State.fixed ? palette.color(QPalette::Button) : palette.color(QPalette::Base);
  Canvas->setClipRect(Rect);
  Canvas->fillRect(Rect, fill);

  QFont font = zakresy->font();
  font.setBold(State.selected);
  Canvas->setFont(font);

  const QColor windowText = palette.color(QPalette::Text);
  const QColor& red = zorv::clRed;
  const int n = RangeEntry(ACol, ARow);
  QColor colour;
  if (ACol == 1 && ARow == 1)
    colour = windowText;
  else if (n <= RangeCount())
    colour = red;
  else
    colour = windowText;
  // The order of these tests matters: headers lose any colour their computed entry number gave
  // them, and the current cell turns red last of all. With 20 ranges, entry 17 (column 2, row 2)
  // is red and entry 21 (column 6, row 2) has the text colour.
  if (ACol == 0 || ARow == 0) colour = windowText;
  if (State.selected) colour = red;

  Canvas->setPen(colour);
  const QFontMetrics metrics(font);
  // drawText takes the baseline, so adding the ascent puts the top of the text 2 pixels below the
  // cell's edge.
  Canvas->drawText(Rect.left() + 4, Rect.top() + 2 + metrics.ascent(), zakresy->Cells(ACol, ARow));
}

// Asks for entry 1 in two moves, each put to the select handler. The repaint is needed even if the
// current cell stays, because the colours depend on the count.
void TForm1::ilzakresChange() {
  zakresy->SetCol(2);
  zakresy->SetRow(1);
  zakresy->viewport()->repaint();
}

void TForm1::SpeedButton1Click() {
  if (platform_.MessageBox(this, QStringLiteral("Reset ranges?"), QStringLiteral("Attention"), BoxIcon::None,
                           BoxButtons::YesNo) != BoxAnswer::Yes)
    return;
  SetDefaultRanges();
}
