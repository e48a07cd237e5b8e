// Writes the application icon for the desktop's icon theme:
//   zorv_render_icon OUTPUT_DIR SIZE...
// leaves OUTPUT_DIR/<SIZE>x<SIZE>/apps/zorv9000.png for each SIZE and
// OUTPUT_DIR/scalable/apps/zorv9000.svg. For the Windows program's icon resource:
//   zorv_render_icon --windows-icon FILE.ico
// writes every picture of the window icon into one .ico file.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextStream>

#include "app/pictures.h"

namespace {

// The theme icon is the window icon on a tile with rounded corners, so it sits well beside the
// desktop's other icons; the corners are transparent.
qreal CornerRadius(qreal size) { return qMax<qreal>(3, size / 8); }

QImage ThemeImage(const QIcon& icon, int size) {
  QImage tile(size, size, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  {
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, size, size), CornerRadius(size), CornerRadius(size));
  }
  // Keep the picture where the tile is, and nothing outside it.
  QImage image =
      icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.drawImage(0, 0, tile);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// `text` as an outline, scaled to fill `box` and centred in it: the SVG then needs no font.
QPainterPath FittedOutline(const QString& text, const QRectF& box) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(100);
  QPainterPath path;
  path.addText(QPointF(0, 0), font, text);
  const QRectF ink = path.boundingRect();
  const qreal scale = qMin(box.width() / ink.width(), box.height() / ink.height());
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.scale(scale, scale);
  t.translate(-ink.center().x(), -ink.center().y());
  return t.map(path);
}

QString SvgPathData(const QPainterPath& path) {
  QString d;
  QTextStream out(&d);
  out.setRealNumberPrecision(2);
  out.setRealNumberNotation(QTextStream::FixedNotation);
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) {
      if (i > 0) out << 'Z';
      out << 'M' << e.x << ' ' << e.y;
    } else if (e.isLineTo()) {
      out << 'L' << e.x << ' ' << e.y;
    } else if (e.isCurveTo()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1);
      const QPainterPath::Element end = path.elementAt(i + 2);
      out << 'C' << e.x << ' ' << e.y << ' ' << c2.x << ' ' << c2.y << ' ' << end.x << ' ' << end.y;
      i += 2;
    }
  }
  out << 'Z';
  out.flush();
  return d;
}

// The same layout as the large window icons: "ZORV" red over "9000" green on black.
QByteArray ScalableIcon() {
  const qreal size = 256, margin = size / 16, half = size / 2, width = size - 2 * margin;
  const QPainterPath top =
      FittedOutline(QStringLiteral("ZORV"), QRectF(margin, margin, width, half - 1.5 * margin));
  const QPainterPath bottom =
      FittedOutline(QStringLiteral("9000"), QRectF(margin, half + 0.5 * margin, width, half - 1.5 * margin));
  QString svg;
  QTextStream out(&svg);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
      << "  <title>ZORV 9000</title>\n"
      << "  <rect width=\"256\" height=\"256\" rx=\"" << CornerRadius(size) << "\" fill=\"#000000\"/>\n"
      << "  <path fill=\"#ff0000\" fill-rule=\"nonzero\" d=\"" << SvgPathData(top) << "\"/>\n"
      << "  <path fill=\"#00ff00\" fill-rule=\"nonzero\" d=\"" << SvgPathData(bottom) << "\"/>\n"
      << "</svg>\n";
  out.flush();
  return svg.toUtf8();
}

// An .ico file: its directory, then each picture as PNG data (which Windows reads at every size).
bool WriteWindowsIcon(const QIcon& icon, const QString& path) {
  QList<QByteArray> pictures;
  QList<int> sizes;
  for (const QSize& size : icon.availableSizes()) {
    if (size.width() != size.height() || size.width() > 256) continue;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
      return false;
    pictures.append(png);
    sizes.append(size.width());
  }
  QByteArray ico;
  auto word = [&ico](quint16 v) { ico.append(char(v & 0xff)).append(char(v >> 8)); };
  auto dword = [&word](quint32 v) { word(quint16(v & 0xffff)), word(quint16(v >> 16)); };
  word(0), word(1), word(quint16(pictures.size()));  // reserved, type icon, count
  quint32 offset = 6 + 16 * quint32(pictures.size());
  for (int i = 0; i < pictures.size(); ++i) {
    const char side = char(sizes[i] == 256 ? 0 : sizes[i]);  // 0 stands for 256
    ico.append(side).append(side).append(char(0)).append(char(0));
    word(1), word(32), dword(quint32(pictures[i].size())), dword(offset);
    offset += quint32(pictures[i].size());
  }
  for (const QByteArray& png : pictures) ico.append(png);
  QFile file(path);
  return !pictures.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Runs during the build, where there may be no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 3) {
    err << "usage: zorv_render_icon OUTPUT_DIR SIZE... | zorv_render_icon --windows-icon FILE.ico\n";
    return 2;
  }
  const QIcon icon = zorv::ApplicationIcon();
  if (args[1] == QStringLiteral("--windows-icon")) {
    if (WriteWindowsIcon(icon, args[2])) return 0;
    err << "cannot write " << args[2] << '\n';
    return 1;
  }
  for (int i = 2; i < args.size(); ++i) {
    bool ok = false;
    const int size = args[i].toInt(&ok);
    if (!ok || size <= 0) {
      err << "not a size: " << args[i] << '\n';
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
    const QString path = dir + QStringLiteral("/zorv9000.png");
    // The theme wants exactly SIZE pixels; the icon's own picture for that size, not a scaled one.
    if (!icon.availableSizes().contains(QSize(size, size))) {
      err << "the application icon has no picture of " << size << " pixels\n";
      return 1;
    }
    const QImage image = ThemeImage(icon, size);
    if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
      err << "cannot write " << path << '\n';
      return 1;
    }
  }
  const QString dir = args[1] + QStringLiteral("/scalable/apps");
  QFile svg(dir + QStringLiteral("/zorv9000.svg"));
  if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly) || svg.write(ScalableIcon()) < 0) {
    err << "cannot write " << svg.fileName() << '\n';
    return 1;
  }
  return 0;
}
