#include "protocol/int_conversion.h"

namespace zorv {

namespace {

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(const QString& text, std::int32_t* value) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  if (i == n) return false;

  if (text[i] == QLatin1Char('$')) {
    ++i;
    if (i == n) return false;
    std::uint64_t pattern = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return false;
      pattern = pattern * 16 + static_cast<unsigned>(d);
      if (pattern > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return true;
  }

  bool negative = false;
  if (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == n) return false;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char16_t u = text[i].unicode();
    if (u < '0' || u > '9') return false;
    magnitude = magnitude * 10 + (u - '0');
    if (magnitude > limit) return false;
  }
  *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::int32_t StrToInt(const QString& text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, &value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

}  // namespace zorv
