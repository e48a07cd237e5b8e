#include "app/range_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zorv {

// Every change of the current cell, by mouse, keys or program, passes the owner's rule.
class GatedSelectionModel : public QItemSelectionModel {
 public:
  GatedSelectionModel(QAbstractItemModel* model, RangeGrid* grid)
      : QItemSelectionModel(model, grid), grid_(grid) {}

  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (index == currentIndex() || !grid_->MayBecomeCurrent(index)) return;
    QItemSelectionModel::setCurrentIndex(index, command);
  }
  // Only the current cell counts; the owner draws it.
  void select(const QModelIndex&, QItemSelectionModel::SelectionFlags) override {}
  void select(const QItemSelection&, QItemSelectionModel::SelectionFlags) override {}

  void ForceCurrent(const QModelIndex& index) { QItemSelectionModel::setCurrentIndex(index, NoUpdate); }

 private:
  RangeGrid* grid_;
};

namespace {

class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(RangeGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!grid_->OnDrawCell) return;
    GridDrawState state;
    state.fixed = index.row() == 0 || index.column() == 0;
    state.selected = index == grid_->currentIndex();
    painter->save();
    painter->setFont(option.font);
    grid_->OnDrawCell(painter, index.column(), index.row(), option.rect, state);
    painter->restore();
    // Where the keyboard is: a dotted frame inside the current cell while the grid has the focus.
    if (state.selected && grid_->hasFocus()) {
      painter->save();
      painter->setPen(QPen(grid_->palette().color(QPalette::Text), 1, Qt::DotLine));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
      painter->restore();
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    QString mask;
    if (grid_->OnGetEditMask) grid_->OnGetEditMask(index.column(), index.row(), mask);
    if (!mask.isEmpty()) editor->setInputMask(RangeGrid::QtInputMask(mask) + QStringLiteral(";_"));
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* line = static_cast<QLineEdit*>(editor);
    QString text = index.data(Qt::EditRole).toString();
    if (!line->inputMask().isEmpty()) text.replace(QLatin1Char(' '), QLatin1Char('_'));
    line->setText(text);
    line->selectAll();
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* line = static_cast<QLineEdit*>(editor);
    QString text = line->text();
    if (!line->inputMask().isEmpty()) {
      // Empty positions before a digit stay in the text as blanks; trailing ones go.
      text = line->displayText();
      text.replace(QLatin1Char('_'), QLatin1Char(' '));
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    }
    model->setData(index, text, Qt::EditRole);
  }

 private:
  RangeGrid* grid_;
};

}  // namespace

RangeGrid::RangeGrid(int colCount, int rowCount, QWidget* parent) : QTableWidget(rowCount, colCount, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // The cells keep the sizes they are given: by default a header makes every row at least as
  // high as its font and style want, which pushes the last row out of sight with a larger font.
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(false);
  setShowGrid(true);
  setItemDelegate(new OwnerDrawDelegate(this));
  for (int r = 0; r < rowCount; ++r) {
    for (int c = 0; c < colCount; ++c) {
      auto* item = new QTableWidgetItem;
      const bool fixed = r == 0 || c == 0;
      item->setFlags(fixed ? Qt::ItemIsEnabled
                           : (Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable));
      setItem(r, c, item);
    }
  }
  auto* gate = new GatedSelectionModel(model(), this);
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(gate);
  delete old;
  // The first cell after the headers is current from the start, without asking.
  gate->ForceCurrent(model()->index(1, 1));
}

int RangeGrid::Col() const { return currentIndex().column(); }
int RangeGrid::Row() const { return currentIndex().row(); }

void RangeGrid::SetCol(int col) {
  if (col == Col()) return;
  setCurrentIndex(model()->index(Row(), col));
  viewport()->update();
}

void RangeGrid::SetRow(int row) {
  if (row == Row()) return;
  setCurrentIndex(model()->index(row, Col()));
  viewport()->update();
}

QString RangeGrid::Cells(int col, int row) const {
  const QTableWidgetItem* it = item(row, col);
  return it ? it->text() : QString();
}

void RangeGrid::SetCells(int col, int row, const QString& text) {
  if (QTableWidgetItem* it = item(row, col)) it->setText(text);
}

QString RangeGrid::QtInputMask(const QString& vclMask) {
  QString mask;
  for (const QChar c : vclMask) {
    if (c == QLatin1Char('9'))
      mask += QLatin1Char('0');
    else if (c == QLatin1Char('0'))
      mask += QLatin1Char('9');
    else
      mask += c;
  }
  return mask;
}

bool RangeGrid::MayBecomeCurrent(const QModelIndex& index) {
  if (!index.isValid() || index.row() == 0 || index.column() == 0) return false;
  bool canSelect = true;
  if (OnSelectCell) OnSelectCell(index.column(), index.row(), canSelect);
  if (canSelect) viewport()->update();
  return canSelect;
}

bool RangeGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Only the current cell is edited: a double-click on a refused cell edits nothing.
  if (index != currentIndex()) return false;
  return QTableWidget::edit(index, trigger, event);
}

void RangeGrid::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  viewport()->update();
}

void RangeGrid::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  viewport()->update();
}

}  // namespace zorv
