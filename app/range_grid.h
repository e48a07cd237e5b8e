#pragma once
// A string grid in the manner of the classic VCL one: fixed header row and column, one current
// cell that moves only where the owner's select-cell handler admits it, every cell drawn by the
// owner, in-place editing under an edit mask.
#include <QRect>
#include <QTableWidget>
#include <functional>

class QPainter;

namespace zorv {

struct GridDrawState {
  bool fixed = false;     // a header cell
  bool selected = false;  // the current cell
};

class RangeGrid : public QTableWidget {
  Q_OBJECT
 public:
  RangeGrid(int colCount, int rowCount, QWidget* parent = nullptr);

  int Col() const;
  int Row() const;
  // Each is one move: nothing when already there, otherwise OnSelectCell decides.
  void SetCol(int col);
  void SetRow(int row);

  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);

  // Translates a VCL edit mask ("9" optional digit, "0" required digit) to Qt's form.
  static QString QtInputMask(const QString& vclMask);

  std::function<void(int col, int row, bool& canSelect)> OnSelectCell;
  std::function<void(QPainter* painter, int col, int row, const QRect& rect, const GridDrawState& state)>
      OnDrawCell;
  std::function<void(int col, int row, QString& mask)> OnGetEditMask;

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  // The current cell shows the focus: repainted as the grid takes or loses it.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class GatedSelectionModel;
  bool MayBecomeCurrent(const QModelIndex& index);
};

}  // namespace zorv
