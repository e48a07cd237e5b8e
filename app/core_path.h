#pragma once
// A path between Qt and the core. The core takes its paths in UTF-8 on Windows (it opens them
// with the wide calls) and as the system's own bytes elsewhere; QFile::encodeName gives the ANSI
// code page on Windows, which has no room for letters of another language (a user folder
// "Paweł" on a Western European Windows).
#include <QFile>
#include <QString>

#include <string>

namespace zorv {

inline std::string CorePath(const QString& path) {
#ifdef Q_OS_WIN
  return path.toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

inline QString FromCorePath(const std::string& path) {
#ifdef Q_OS_WIN
  return QString::fromStdString(path);
#else
  return QFile::decodeName(path.c_str());
#endif
}

}  // namespace zorv
