// Writes the application icon as square PNGs for the desktop's icon theme:
//   zorv_render_icon OUTPUT_DIR SIZE...
// leaves OUTPUT_DIR/<SIZE>x<SIZE>/apps/zorv9000.png for each SIZE.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTextStream>

#include "app/pictures.h"

int main(int argc, char* argv[]) {
  // Runs during the build, where there may be no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 3) {
    err << "usage: zorv_render_icon OUTPUT_DIR SIZE...\n";
    return 2;
  }
  const QIcon icon = zorv::ApplicationIcon();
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
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (image.size() != QSize(size, size)) {
      err << "icon came out " << image.width() << 'x' << image.height() << " for " << size << '\n';
      return 1;
    }
    if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
      err << "cannot write " << path << '\n';
      return 1;
    }
  }
  return 0;
}
