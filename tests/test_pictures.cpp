/*
 * Draws the button pictures and the application icon and judges them by their pixels, not against
 * stored images. Qt Test runs a slot once for each row of the slot with the same name and _data,
 * and the high-density slot borrows the rows of the plain one. Pixmaps are turned into ARGB32
 * images first, so the colour and coverage helpers read plain, unpremultiplied values. The ratio 1
 * drawing is checked on its own and then serves as the measure for the ratio 2 drawing.
 */
#include "app/pictures.h"

#include <QImage>
#include <QtTest>

#include <functional>

using PictureFunction = std::function<QPixmap(qreal)>;
// Test table columns are stored by meta type, which this gives the function type. It stands
// outside the unnamed namespace because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(PictureFunction)

namespace {

// The limits leave a gap between the colours, so a blended edge pixel such as (128, 0, 0) counts
// as neither red nor black.
bool IsRed(QRgb c) { return qRed(c) >= 160 && qGreen(c) <= 64 && qBlue(c) <= 64; }
bool IsGreen(QRgb c) { return qGreen(c) >= 160 && qRed(c) <= 64 && qBlue(c) <= 64; }
bool IsBlack(QRgb c) { return qRed(c) <= 16 && qGreen(c) <= 16 && qBlue(c) <= 16; }

bool InClassicPalette(QRgb c) {
  static const QList<QRgb> palette = {
      qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00), qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00),
      qRgb(0x00, 0x00, 0x80), qRgb(0x80, 0x00, 0x80), qRgb(0x00, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0),
      qRgb(0x80, 0x80, 0x80), qRgb(0xFF, 0x00, 0x00), qRgb(0x00, 0xFF, 0x00), qRgb(0xFF, 0xFF, 0x00),
      qRgb(0x00, 0x00, 0xFF), qRgb(0xFF, 0x00, 0xFF), qRgb(0x00, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF)};
  // The palette entries carry an alpha of 255 and the whole 32-bit value is compared, so the alpha
  // is forced to 255 here. The caller must check transparency itself.
  return palette.contains(c | 0xFF000000u);
}

// Partly transparent pixels do not count; the comparison adds 1 or 0.
int CountOpaque(const QImage& image) {
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
  return opaque;
}

// A failed QVERIFY2 returns from this helper only, so the caller must ask currentTestFailed() and
// return itself.
void VerifyCornersTransparent(const QImage& image) {
  const int r = image.width() - 1, b = image.height() - 1;
  for (const QPoint& corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
    QVERIFY2(qAlpha(image.pixel(corner)) == 0,
             qPrintable(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y())));
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void buttonPicture_data();
  void buttonPicture();
  // Shares the rows, so a picture added there is tested at both ratios.
  void buttonPictureAtHighDensity_data() { buttonPicture_data(); }
  void buttonPictureAtHighDensity();
  void iconImage_data();
  void iconImage();
};

void PicturesTest::buttonPicture_data() {
  // The column names and types must match the QFETCH lines of the slots that use these rows.
  QTest::addColumn<PictureFunction>("draw");
  QTest::addColumn<int>("size");
  QTest::newRow("read parameters") << PictureFunction(zorv::ReadParametersPicture) << 16;
  QTest::newRow("load reference") << PictureFunction(zorv::LoadReferencePicture) << 16;
  QTest::newRow("disconnect") << PictureFunction(zorv::DisconnectPicture) << 16;
  QTest::newRow("write parameters") << PictureFunction(zorv::WriteParametersPicture) << 16;
  QTest::newRow("close door") << PictureFunction(zorv::CloseDoorPicture) << 18;
  QTest::newRow("reset ranges") << PictureFunction(zorv::ResetRangesPicture) << 16;
}

// At ratio 1 a picture is a crisp bitmap: every pixel is either clear or an opaque palette colour.
void PicturesTest::buttonPicture() {
  QFETCH(PictureFunction, draw);
  QFETCH(int, size);
  const QPixmap pixmap = draw(1.0);
  QCOMPARE(pixmap.size(), QSize(size, size));
  QCOMPARE(pixmap.devicePixelRatio(), 1.0);
  QVERIFY(pixmap.hasAlphaChannel());

  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  VerifyCornersTransparent(image);
  if (QTest::currentTestFailed()) return;
  // A quarter of the area: 64 pixels for a side of 16 and 81 for 18.
  QVERIFY2(CountOpaque(image) >= size * size / 4, "picture is nearly empty");
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb c = image.pixel(x, y);
      // The colour bits of a clear pixel mean nothing, so they are skipped.
      if (qAlpha(c) == 0) continue;
      QVERIFY2(
          qAlpha(c) == 255 && InClassicPalette(c),
          qPrintable(QStringLiteral("pixel %1,%2 is #%3").arg(x).arg(y).arg(c, 8, 16, QLatin1Char('0'))));
    }
  }
}

// At ratio 2 the same picture comes out at twice the pixels, covering the same places.
void PicturesTest::buttonPictureAtHighDensity() {
  QFETCH(PictureFunction, draw);
  QFETCH(int, size);
  const QPixmap pixmap = draw(2.0);
  // The pixmap's size is in device pixels, 32 for a side of 16, while the device-independent size
  // below is still 16.
  QCOMPARE(pixmap.size(), QSize(2 * size, 2 * size));
  QCOMPARE(pixmap.devicePixelRatio(), 2.0);
  QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(size, size));

  const QImage fine = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  VerifyCornersTransparent(fine);
  if (QTest::currentTestFailed()) return;
  // Antialiased diagonals differ from their 1x staircase by a pixel here and there.
  const QImage coarse = draw(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  int agree = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Pixel (x, y) at ratio 1 covers the 2 by 2 block that starts at (2x, 2y). The four alphas
      // add up to at most 1020, and the block counts as covered from 510, half of that.
      const int alpha = qAlpha(fine.pixel(2 * x, 2 * y)) + qAlpha(fine.pixel(2 * x + 1, 2 * y)) +
                        qAlpha(fine.pixel(2 * x, 2 * y + 1)) + qAlpha(fine.pixel(2 * x + 1, 2 * y + 1));
      agree += (qAlpha(coarse.pixel(x, y)) > 0) == (alpha >= 2 * 255);
    }
  }
  // For a side of 16 the integer limit is 243 of 256, so up to 13 pixels may differ.
  QVERIFY2(agree >= size * size * 95 / 100, qPrintable(QStringLiteral("only %1 pixels agree").arg(agree)));
}

void PicturesTest::iconImage_data() {
  QTest::addColumn<int>("size");
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) QTest::addRow("%d", size) << size;
}

// Each size is drawn on its own: "ZORV" red on top, "9000" green below, on black.
void PicturesTest::iconImage() {
  QFETCH(int, size);
  const QIcon icon = zorv::ApplicationIcon();
  // Without this check a missing size could be filled by scaling another one, and the pixel tests
  // would judge the wrong drawing.
  QVERIFY(icon.availableSizes().contains(QSize(size, size)));
  const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(image.size(), QSize(size, size));

  int black = 0, redTop = 0, greenTop = 0, redBottom = 0, greenBottom = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb c = image.pixel(x, y);
      QCOMPARE(qAlpha(c), 255);
      black += IsBlack(c);
      // The sizes are all even, so the halves have the same number of rows.
      const bool top = y < size / 2;
      (top ? redTop : redBottom) += IsRed(c);
      (top ? greenTop : greenBottom) += IsGreen(c);
    }
  }
  for (const QPoint& corner :
       {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
    QVERIFY(IsBlack(image.pixel(corner)));
  QVERIFY2(black >= size * size / 3, "background is not black");
  QVERIFY2(redTop >= size * size / 20, "too little red in the top half");
  QVERIFY2(greenBottom >= size * size / 20, "too little green in the bottom half");
  // No tolerance here: a single clearly green pixel above the middle, or red one below it, means
  // the two words overlap the dividing line.
  QCOMPARE(greenTop, 0);
  QCOMPARE(redBottom, 0);
  // Text fills the width: some red near both the left and the right edge of the top half.
  int leftmost = size, rightmost = -1;
  // The starting values are out of range on purpose: with no red at all, leftmost stays at size
  // and the check below fails.
  for (int y = 0; y < size / 2; ++y)
    for (int x = 0; x < size; ++x)
      if (IsRed(image.pixel(x, y))) leftmost = qMin(leftmost, x), rightmost = qMax(rightmost, x);
  // For a side of 16 the margin is 2, so red must begin by column 2 and reach at least column 13.
  QVERIFY2(leftmost <= size / 8 && rightmost >= size - 1 - size / 8,
           qPrintable(QStringLiteral("red spans %1..%2").arg(leftmost).arg(rightmost)));
}

// Pixmaps need a GUI application object, which the main function made by this macro creates before
// it runs the slots. The moc file is included after it because the class is defined in this source
// file, not in a header.
QTEST_MAIN(PicturesTest)
#include "test_pictures.moc"
