/*
 * Looks up and changes single key=value entries by splitting the whole file into lines of bytes.
 * Reads and writes share the same section and key tests, so a write replaces the very entry a read
 * would have returned: the first match in the first section of that name. Nothing is cached
 * between calls; each one loads the file again.
 */
#include "app/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <limits>

namespace zorv {

namespace {

// Settings files are a few lines; anything huge is no settings file of ours.
constexpr qint64 kMaxProfileBytes = 1 << 20;

QList<QByteArray> ReadLines(const QString& path, bool* exists) {
  QFile file(path);
  *exists = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
  if (!*exists) return {};
  QByteArray data = file.read(kMaxProfileBytes);
  data.replace("\r\n", "\n");
  QList<QByteArray> lines = data.split('\n');
  // Text ending in a newline splits into one empty piece too many: "a\n" gives "a" and "".
  // Dropping it keeps a rewrite, which ends every line with a newline, from adding a blank line
  // each time.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Text after the bracket is ignored and blanks inside it are trimmed, so "[ Main ] x" names
// "Main". Without a closing bracket the line is no header, and name stays untouched.
bool IsSectionLine(const QByteArray& line, QByteArray* name) {
  const QByteArray t = line.trimmed();
  if (!t.startsWith('[')) return false;
  const int close = t.indexOf(']');
  if (close < 0) return false;
  *name = t.mid(1, close - 1).trimmed();
  return true;
}

// Only the first equals sign divides: "a=b=c" holds "b=c" under "a".
bool IsKeyLine(const QByteArray& line, const QByteArray& key, QByteArray* value) {
  const int eq = line.indexOf('=');
  if (eq < 0) return false;
  if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) return false;
  *value = line.mid(eq + 1).trimmed();
  return true;
}

// Line index of the section header, or -1.
int FindSection(const QList<QByteArray>& lines, const QByteArray& section) {
  QByteArray name;
  for (int i = 0; i < lines.size(); ++i)
    if (IsSectionLine(lines[i], &name) && name.compare(section, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

bool ReadProfileString(const QString& path, const QString& section, const QString& key, QString* value) {
  bool exists = false;
  const QList<QByteArray> lines = ReadLines(path, &exists);
  const int start = FindSection(lines, section.toUtf8());
  if (start < 0) return false;
  QByteArray name, raw;
  for (int i = start + 1; i < lines.size() && !IsSectionLine(lines[i], &name); ++i) {
    if (IsKeyLine(lines[i], key.toUtf8(), &raw)) {
      *value = QString::fromUtf8(raw);
      return true;
    }
  }
  return false;
}

int ReadProfileInt(const QString& path, const QString& section, const QString& key, int def) {
  QString text;
  if (!ReadProfileString(path, section, key, &text)) return def;
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
    negative = text[i++] == QLatin1Char('-');
  long long magnitude = 0;
  // isDigit also accepts digits of other scripts; the bound of 128 keeps the subtraction of '0'
  // valid.
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
    magnitude = magnitude * 10 + (text[i].unicode() - '0');
    // Stopping here keeps the long long from overflowing. A negative number may go one further, so
    // "-2147483648" comes out exact and "-9999999999" ends at the same value.
    if (magnitude > std::numeric_limits<int>::max()) {
      magnitude = std::numeric_limits<int>::max() + (negative ? 1LL : 0LL);
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
  bool exists = false;
  QList<QByteArray> lines = ReadLines(path, &exists);
  const QByteArray sectionName = section.toUtf8();
  const QByteArray keyName = key.toUtf8();
  const QByteArray entry = keyName + '=' + value.toUtf8();

  const int start = FindSection(lines, sectionName);
  if (start < 0) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QByteArray());
    lines.append('[' + sectionName + ']');
    lines.append(entry);
  } else {
    int end = start + 1;
    int lastKeyLine = start;
    bool replaced = false;
    QByteArray name, raw;
    for (; end < lines.size() && !IsSectionLine(lines[end], &name); ++end) {
      if (!lines[end].trimmed().isEmpty()) lastKeyLine = end;
      // Later duplicates of the key stay as they are, since a read stops at the first.
      if (!replaced && IsKeyLine(lines[end], keyName, &raw)) {
        lines[end] = entry;
        replaced = true;
      }
    }
    // A new key goes below the section's last non-blank line, ahead of the blank lines before the
    // next header; in an empty section, directly below its own.
    if (!replaced) lines.insert(lastKeyLine + 1, entry);
  }

  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Write results need no check here: QSaveFile remembers an error, and commit then returns false
  // and leaves the old file in place.
  for (const QByteArray& line : lines) {
    file.write(line);
    file.write("\n");
  }
  return file.commit();
}

}  // namespace zorv
