#include "protocol/date_code.h"

#include "protocol/int_conversion.h"

namespace zorv {

QString FormatDate(const QDate& date) { return date.toString(QStringLiteral("yyyy.MM.dd")); }

bool ParseDateText(const QString& text, DateParts* parts) {
  const qsizetype first = text.indexOf(QLatin1Char('.'));
  if (first < 0) return false;
  const QString rest = text.mid(first + 1);
  const qsizetype second = rest.indexOf(QLatin1Char('.'));
  if (second < 0) return false;
  DateParts p;
  if (!TryStrToInt(text.left(first), &p.year)) return false;
  if (!TryStrToInt(rest.left(second), &p.month)) return false;
  if (!TryStrToInt(rest.mid(second + 1), &p.day)) return false;
  *parts = p;
  return true;
}

std::uint16_t DateCodeFromParts(const DateParts& parts) {
  const std::uint32_t yy = static_cast<std::uint16_t>(parts.year) % 100u;
  const std::uint32_t code = static_cast<std::uint32_t>(parts.day) * 1000u +
                             static_cast<std::uint32_t>(parts.month) * 10u + yy % 10u + (yy / 10u) * 200u;
  return static_cast<std::uint16_t>(code & 0xFFFFu);
}

bool IsStorableDate(const DateParts& parts) {
  return parts.year >= 2000 && parts.year <= 2049 && QDate::isValid(parts.year, parts.month, parts.day);
}

QString DateTextFromCode(std::uint16_t code, const QDate& today) {
  const int day = code / 1000;
  const int r = code % 1000;
  const int t = r / 10;
  int month = t;
  while (month > 12) month -= 20;
  const int year = 2000 + (r % 10) + (t - month) / 2;
  const QString text = QString::asprintf("%4.4d.%2.2d.%2.2d", year, month, day);
  // The text itself is checked, read as year, month and day.
  if (QDate::fromString(text, QStringLiteral("yyyy.MM.dd")).isValid()) return text;
  return FormatDate(today);
}

}  // namespace zorv
