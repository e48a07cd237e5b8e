/*
 * Packs calendar dates into the instrument's 16-bit codes, unpacks them again, and converts both
 * ways between dates and text. On a write, ParseDateText splits the text, IsStorableDate has to
 * accept the parts, and only then may DateCodeFromParts pack them, since it checks nothing itself.
 * On a read, DateTextFromCode unpacks the code and leaves it to IsCalendarDate to decide whether
 * the result is a date.
 */
#include "protocol/date_code.h"

#include <cstdio>

#include "protocol/int_conversion.h"

namespace zorv {

bool IsCalendarDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before the table is read, because month - 1 is its index.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string FormatDate(const DateParts& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%4.4d.%2.2d.%2.2d", date.year, date.month, date.day);
  return text;
}

bool ParseDateText(const std::string& text, DateParts* parts) {
  const std::size_t first = text.find('.');
  if (first == std::string::npos) return false;
  const std::string rest = text.substr(first + 1);
  const std::size_t second = rest.find('.');
  if (second == std::string::npos) return false;
  DateParts p;
  if (!TryStrToInt(text.substr(0, first), &p.year)) return false;
  if (!TryStrToInt(rest.substr(0, second), &p.month)) return false;
  // The day takes everything after the second point, so a third point makes the conversion fail.
  if (!TryStrToInt(rest.substr(second + 1), &p.day)) return false;
  *parts = p;
  return true;
}

std::uint16_t DateCodeFromParts(const DateParts& parts) {
  const std::uint32_t yy = static_cast<std::uint16_t>(parts.year) % 100u;
  // 2023.07.15 gives 15 * 1000 + 7 * 10 + 3 + 2 * 200 = 15473.
  const std::uint32_t code = static_cast<std::uint32_t>(parts.day) * 1000u +
                             static_cast<std::uint32_t>(parts.month) * 10u + yy % 10u + (yy / 10u) * 200u;
  return static_cast<std::uint16_t>(code & 0xFFFFu);
}

bool IsStorableDate(const DateParts& parts) {
  return parts.year >= 2000 && parts.year <= 2049 && IsCalendarDate(parts.year, parts.month, parts.day);
}

std::string DateTextFromCode(std::uint16_t code, const DateParts& today) {
  const int day = code / 1000;
  const int r = code % 1000;
  // t is the month plus 20 for each ten years: 15473 gives day 15, r 473 and t 47, hence month 7
  // and year 2000 + 3 + 40 / 2 = 2023.
  const int t = r / 10;
  int month = t;
  while (month > 12) month -= 20;
  const int year = 2000 + (r % 10) + (t - month) / 2;
  // A month of 0 or below, or a day beyond its month, is no date.
  if (IsCalendarDate(year, month, day)) return FormatDate({year, month, day});
  return FormatDate(today);
}

}  // namespace zorv
