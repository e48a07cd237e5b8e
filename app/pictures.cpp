#include "app/pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <initializer_list>

namespace zorv {
namespace {

// The classic 16-colour palette the toolbar bitmaps were drawn with.
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Coordinates are whole pixels of the logical grid. Lines and outlines run through pixel
// centres, so at ratio 1 (no antialiasing) each covers exactly one row of pixels, and at
// higher ratios they cover the same pixels' device blocks.
class Sketch {
 public:
  Sketch(int size, qreal ratio)
      : pixmap_(qRound(size * ratio), qRound(size * ratio)), centre_(ratio != 1.0 ? 0.5 : 0.0) {
    pixmap_.setDevicePixelRatio(ratio);
    pixmap_.fill(Qt::transparent);
    painter_.begin(&pixmap_);
    // At ratio 1 antialiasing would add colours outside the palette and blur the edges.
    painter_.setRenderHint(QPainter::Antialiasing, ratio != 1.0);
  }

  QPixmap Finish() {
    painter_.end();
    return pixmap_;
  }

  void Fill(int x, int y, int w, int h, const QColor& colour) {
    painter_.fillRect(QRectF(x, y, w, h), colour);
  }
  void Dot(int x, int y, const QColor& colour) { Fill(x, y, 1, 1, colour); }

  void Line(int x1, int y1, int x2, int y2, const QColor& colour) {
    painter_.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.drawLine(Centre(x1, y1), Centre(x2, y2));
  }

  void Polygon(std::initializer_list<QPoint> corners, const QColor& fill, const QColor& outline) {
    QPolygonF polygon;
    for (const QPoint& corner : corners) polygon << Centre(corner.x(), corner.y());
    painter_.setPen(QPen(outline, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.setBrush(fill);
    painter_.drawPolygon(polygon);
  }

 private:
  // Aliased painting already puts a one-pixel line below and right of its coordinate.
  QPointF Centre(int x, int y) const { return QPointF(x + centre_, y + centre_); }

  QPixmap pixmap_;
  qreal centre_;
  QPainter painter_;
};

// A sheet of paper with a dog-ear at the top right, left edge at x, 10 pixels wide.
void DrawSheet(Sketch& s, int x) {
  s.Polygon({{x, 1}, {x + 6, 1}, {x + 9, 4}, {x + 9, 14}, {x, 14}}, kWhite, kBlack);
  s.Polygon({{x + 6, 1}, {x + 6, 4}, {x + 9, 4}}, kSilver, kBlack);
  for (int y = 6; y <= 12; y += 2) s.Line(x + 2, y, x + 7, y, kGray);
}

// A red arrow pointing right: tail at x, tip at x + 10, on row 8.
void DrawArrow(Sketch& s, int x) {
  s.Polygon({{x, 6}, {x + 5, 6}, {x + 5, 3}, {x + 10, 8}, {x + 5, 13}, {x + 5, 10}, {x, 10}}, kRed, kMaroon);
}

}  // namespace

QPixmap ReadParametersPicture(qreal devicePixelRatio) {
  Sketch s(16, devicePixelRatio);
  DrawSheet(s, 6);
  DrawArrow(s, 0);
  return s.Finish();
}

QPixmap WriteParametersPicture(qreal devicePixelRatio) {
  Sketch s(16, devicePixelRatio);
  DrawSheet(s, 0);
  DrawArrow(s, 5);
  return s.Finish();
}

QPixmap LoadReferencePicture(qreal devicePixelRatio) {
  Sketch s(16, devicePixelRatio);
  s.Polygon({{1, 1}, {13, 1}, {14, 2}, {14, 14}, {1, 14}}, kNavy, kBlack);
  // Metal shutter with its window.
  s.Fill(4, 1, 7, 5, kSilver);
  s.Fill(8, 2, 2, 3, kNavy);
  s.Line(4, 1, 4, 5, kBlack);
  s.Line(10, 1, 10, 5, kBlack);
  s.Line(4, 5, 10, 5, kBlack);
  // Label.
  s.Fill(3, 8, 10, 6, kWhite);
  s.Line(4, 10, 11, 10, kGray);
  s.Line(4, 12, 11, 12, kGray);
  return s.Finish();
}

QPixmap DisconnectPicture(qreal devicePixelRatio) {
  Sketch s(16, devicePixelRatio);
  // Shackle, two pixels thick with rounded shoulders.
  s.Fill(5, 1, 6, 1, kGray);
  s.Fill(4, 2, 8, 1, kGray);
  s.Fill(4, 3, 3, 1, kGray);
  s.Fill(9, 3, 3, 1, kGray);
  s.Fill(4, 4, 2, 3, kGray);
  s.Fill(10, 4, 2, 3, kGray);
  // Highlights, so the metal stands out against a grey button face.
  s.Fill(6, 1, 4, 1, kWhite);
  s.Dot(5, 2, kWhite);
  s.Line(4, 3, 4, 6, kWhite);
  s.Line(10, 3, 10, 6, kWhite);
  // Body.
  s.Polygon({{2, 7}, {13, 7}, {13, 14}, {2, 14}}, kYellow, kBlack);
  s.Line(3, 13, 12, 13, kOlive);
  s.Line(12, 8, 12, 13, kOlive);
  // Keyhole.
  s.Fill(7, 9, 2, 1, kBlack);
  s.Fill(6, 10, 4, 1, kBlack);
  s.Fill(7, 11, 2, 2, kBlack);
  return s.Finish();
}

QPixmap CloseDoorPicture(qreal devicePixelRatio) {
  Sketch s(18, devicePixelRatio);
  // Lamp over the door.
  s.Fill(11, 0, 3, 1, kGreen);
  s.Fill(10, 1, 5, 2, kGreen);
  s.Fill(11, 3, 3, 1, kGreen);
  s.Fill(11, 1, 3, 2, kLime);
  s.Dot(11, 1, kWhite);
  s.Dot(12, 4, kGray);
  // Frame with the dark doorway.
  s.Polygon({{7, 5}, {16, 5}, {16, 16}, {7, 16}}, kBlack, kGray);
  // The leaf, swung open towards the viewer on its left hinge: its free edge is nearer, so taller.
  s.Polygon({{7, 5}, {2, 1}, {2, 17}, {7, 16}}, kOlive, kBlack);
  s.Line(3, 3, 3, 15, kYellow);
  s.Dot(4, 10, kYellow);
  return s.Finish();
}

QPixmap ResetRangesPicture(qreal devicePixelRatio) {
  Sketch s(16, devicePixelRatio);
  // Barrel from the cap at the top right down to the nib at the bottom left.
  s.Polygon({{5, 7}, {10, 2}, {13, 5}, {8, 10}}, kBlue, kBlack);
  s.Polygon({{10, 2}, {11, 1}, {14, 4}, {13, 5}}, kNavy, kBlack);
  s.Polygon({{4, 8}, {5, 7}, {8, 10}, {7, 11}}, kYellow, kBlack);
  s.Polygon({{4, 8}, {7, 11}, {2, 13}}, kSilver, kBlack);
  s.Line(2, 13, 1, 14, kBlack);
  return s.Finish();
}

namespace {

bool Fits(QFont& font, int pixels, const QString& text, const QSizeF& box) {
  font.setPixelSize(pixels);
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  return ink.width() <= box.width() && ink.height() <= box.height();
}

// Largest bold sans pixel size from twice the box height down to 5 at which text fits into box;
// the width is what normally limits it. Every pixel size costs a font engine (a fontconfig
// match and a FreeType face), so the ink at one reference size, the same for every box, gives
// the estimate, as ink grows in proportion to the size, and a step or two settles it.
QFont FittedFont(const QString& text, const QSizeF& box) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  constexpr int kSmallest = 5;
  constexpr int kReference = 64;
  const int largest = qMax(kSmallest, qRound(box.height() * 2));
  font.setPixelSize(kReference);
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  int pixels = largest;
  if (ink.width() > 0 && ink.height() > 0) {
    const qreal scale = qMin(box.width() / ink.width(), box.height() / ink.height());
    pixels = qBound(kSmallest, int(kReference * scale), largest);
  }
  while (pixels < largest && Fits(font, pixels + 1, text, box)) ++pixels;
  while (pixels > kSmallest && !Fits(font, pixels, text, box)) --pixels;
  font.setPixelSize(pixels);
  return font;
}

void DrawFittedText(QPainter& painter, const QString& text, const QRectF& box, const QColor& colour) {
  const QFont font = FittedFont(text, box.size());
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  painter.setFont(font);
  painter.setPen(colour);
  // At 22 and 24 pixels the hinted glyphs fall short of the box and their thin strokes fade; an
  // outline stretched to the box keeps the text as wide as at the larger sizes.
  if (box.width() < 24) {
    QPainterPath outline;
    outline.addText(QPointF(0, 0), font, text);
    const QRectF shape = outline.boundingRect();
    QTransform fit;
    fit.translate(box.left(), box.center().y() - shape.height() / 2);
    fit.scale(box.width() / shape.width(), 1.0);
    fit.translate(-shape.left(), -shape.top());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fit.map(outline), colour);
    painter.restore();
    return;
  }
  // Centre the ink, not the line box, so the glyphs sit in the middle of their half.
  const QPointF origin = box.center() - ink.center();
  painter.drawText(QPointF(qRound(origin.x()), qRound(origin.y())), text);
}

// At 16 pixels a font turns to mush; these 3x5 glyphs keep the letters legible.
void DrawTinyText(QPainter& painter, const char* text, int x, int y, const QColor& colour) {
  struct Glyph {
    char c;
    const char* rows[5];
  };
  static const Glyph kGlyphs[] = {
      {'Z', {"###", "..#", ".#.", "#..", "###"}}, {'O', {"###", "#.#", "#.#", "#.#", "###"}},
      {'R', {"##.", "#.#", "##.", "#.#", "#.#"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
      {'9', {"###", "#.#", "###", "..#", "###"}}, {'0', {"###", "#.#", "#.#", "#.#", "###"}},
  };
  for (; *text; ++text, x += 4) {
    for (const Glyph& glyph : kGlyphs) {
      if (glyph.c != *text) continue;
      for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
          if (glyph.rows[row][column] == '#') painter.fillRect(x + column, y + row, 1, 1, colour);
    }
  }
}

QPixmap IconImage(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::black);
  QPainter painter(&pixmap);
  if (size <= 16) {
    DrawTinyText(painter, "ZORV", 0, 2, kRed);
    DrawTinyText(painter, "9000", 0, 9, kLime);
    return pixmap;
  }
  const qreal margin = qMax(1, size / 16);
  const qreal half = size / 2.0;
  const qreal width = size - 2 * margin;
  DrawFittedText(painter, QStringLiteral("ZORV"), QRectF(margin, margin, width, half - 1.5 * margin), kRed);
  DrawFittedText(painter, QStringLiteral("9000"),
                 QRectF(margin, half + 0.5 * margin, width, half - 1.5 * margin), kLime);
  return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(IconImage(size));
  return icon;
}

}  // namespace zorv
