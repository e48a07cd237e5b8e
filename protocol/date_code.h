#pragma once
// Dates as the instrument stores them: day * 1000 + month * 10 + units of the year
// + tens of the year * 200, for the years 2000 to 2049.
#include <QDate>
#include <QString>
#include <cstdint>

namespace zorv {

// "yyyy.mm.dd" with literal points: today's date in every date field.
QString FormatDate(const QDate& date);

struct DateParts {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

// Write side: the year before the first ".", the month before the next ".", the day is the rest;
// each part through the shared integer conversion. False when a "." is missing or a part is no
// integer.
bool ParseDateText(const QString& text, DateParts* parts);

// 16-bit arithmetic, as the instrument's own: no range test, a large day wraps.
std::uint16_t DateCodeFromParts(const DateParts& parts);

// A calendar date within 2000..2049: the only dates whose code reads back as the same date.
bool IsStorableDate(const DateParts& parts);

// Read side: the date a code stands for as "yyyy.mm.dd", or today's date when it is no date.
QString DateTextFromCode(std::uint16_t code, const QDate& today);

}  // namespace zorv
