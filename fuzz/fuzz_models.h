#pragma once
// Small models of the instrument's rules, written apart from the tool's code so that a fuzz
// target compares two independent answers, and the one way a target reports a disagreement.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace fuzz {

// A disagreement is a crash: libFuzzer keeps the input that caused it.
inline void Expect(bool ok, const char* what, const QString& detail = QString()) {
  if (ok) return;
  std::fprintf(stderr, "==fuzz== mismatch: %s [%s]\n", what, detail.toUtf8().constData());
  std::abort();
}

inline bool IsDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }

inline int HexValue(char16_t c) {
  if (IsDecimal(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Blanks, then either [+|-]decimal within the signed 32-bit range or "$" and hex digits whose
// value fits 32 bits (read as a bit pattern). Range checks work on the digit strings, not on
// accumulated values, so that they share nothing with the tool's arithmetic.
inline std::optional<std::int32_t> ModelStrToInt(const QString& text) {
  const std::u16string s = text.toStdU16String();
  std::size_t i = s.find_first_not_of(u' ');
  if (i == std::u16string::npos) return std::nullopt;
  if (s[i] == u'$') {
    std::u16string digits = s.substr(i + 1);
    if (digits.empty()) return std::nullopt;
    for (char16_t c : digits)
      if (HexValue(c) < 0) return std::nullopt;
    digits.erase(0, std::min(digits.find_first_not_of(u'0'), digits.size()));
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (char16_t c : digits) pattern = pattern << 4 | static_cast<std::uint32_t>(HexValue(c));
    return static_cast<std::int32_t>(pattern);
  }
  bool negative = false;
  if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
  std::u16string digits = s.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char16_t c : digits)
    if (!IsDecimal(c)) return std::nullopt;
  digits.erase(0, std::min(digits.find_first_not_of(u'0'), digits.size()));
  const std::u16string limit = negative ? u"2147483648" : u"2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char16_t c : digits) magnitude = magnitude * 10 + (c - u'0');
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

inline int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

inline bool IsGregorianDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

inline QString DateText(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", year, month, day);
  return QString::fromLatin1(text);
}

// The date a code stands for, if it stands for one.
struct CodeDate {
  int year;
  int month;
  int day;
  bool valid;
};

inline CodeDate ModelDateOfCode(std::uint16_t code) {
  const int day = code / 1000;
  const int r = code % 1000;
  const int t = r / 10;
  int month = t;
  while (month > 12) month -= 20;
  const int year = 2000 + r % 10 + (t - month) / 2;
  return {year, month, day, IsGregorianDate(year, month, day)};
}

// Computed wide and reduced at the end: the instrument keeps the low 16 bits.
inline std::uint16_t ModelDateCode(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::int64_t yy = static_cast<std::uint16_t>(year) % 100;
  const std::int64_t code = static_cast<std::int64_t>(day) * 1000 + static_cast<std::int64_t>(month) * 10 +
                            yy % 10 + (yy / 10) * 200;
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(code) & 0xFFFF);
}

// CRC-16/X-25: reflected polynomial 0x1021, start 0xFFFF, final inversion.
inline std::uint16_t ModelCrc16(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return static_cast<std::uint16_t>(~crc);
}

}  // namespace fuzz
