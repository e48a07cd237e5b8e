#pragma once
// Dates as the instrument stores them: day * 1000 + month * 10 + units of the year
// + tens of the year * 200, for the years 2000 to 2049.
#include <cstdint>
#include <string>

namespace zorv {

struct DateParts {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

// Gregorian: month 1..12 and day 1..length of that month (leap years by the 4/100/400 rule).
bool IsCalendarDate(std::int32_t year, std::int32_t month, std::int32_t day);

// "yyyy.mm.dd" with literal points: today's date in every date field.
std::string FormatDate(const DateParts& date);

// Write side: the year before the first ".", the month before the next ".", the day is the rest;
// each part through the shared integer conversion. False when a "." is missing or a part is no
// integer.
bool ParseDateText(const std::string& text, DateParts* parts);

// 16-bit arithmetic, as the instrument's own: no range test, a large day wraps.
std::uint16_t DateCodeFromParts(const DateParts& parts);

// A calendar date within 2000..2049: the only dates whose code reads back as the same date.
bool IsStorableDate(const DateParts& parts);

// Read side: the date a code stands for as "yyyy.mm.dd", or today's date when it is no date.
std::string DateTextFromCode(std::uint16_t code, const DateParts& today);

}  // namespace zorv
