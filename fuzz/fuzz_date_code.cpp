// Date codes both ways. Write side: the input as a date text (Latin-1 and UTF-8) through
// ParseDateText and DateCodeFromParts, and its first 12 bytes as three raw 32-bit parts. Read
// side: its first two bytes, low byte first, as a code through DateTextFromCode. Every storable
// date must come back as itself, and every code that reads as a date must encode to itself.
#include <QDate>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_models.h"
#include "protocol/date_code.h"

namespace {

// One today inside the storable years and one outside, so a fallback can never pass for a date.
const zorv::DateParts kTodays[] = {{2024, 2, 29}, {1999, 12, 31}};

QString Parts(const zorv::DateParts& p) {
  return QStringLiteral("%1/%2/%3").arg(p.year).arg(p.month).arg(p.day);
}

void CheckStorable(const zorv::DateParts& parts) {
  const bool storable =
      parts.year >= 2000 && parts.year <= 2049 && fuzz::IsGregorianDate(parts.year, parts.month, parts.day);
  fuzz::Expect(zorv::IsStorableDate(parts) == storable, "IsStorableDate", Parts(parts));
  if (!storable) return;
  const std::uint16_t code = zorv::DateCodeFromParts(parts);
  for (const zorv::DateParts& today : kTodays)
    fuzz::Expect(QString::fromStdString(zorv::DateTextFromCode(code, today)) ==
                     fuzz::DateText(parts.year, parts.month, parts.day),
                 "a storable date reads back as itself", Parts(parts));
}

void CheckParts(const zorv::DateParts& parts) {
  fuzz::Expect(zorv::DateCodeFromParts(parts) == fuzz::ModelDateCode(parts.year, parts.month, parts.day),
               "DateCodeFromParts", Parts(parts));
  CheckStorable(parts);
}

void CheckText(const QString& text) {
  const std::u16string s = text.toStdU16String();
  std::optional<std::int32_t> year, month, day;
  const std::size_t first = s.find(u'.');
  if (first != std::u16string::npos) {
    const std::u16string rest = s.substr(first + 1);
    const std::size_t second = rest.find(u'.');
    if (second != std::u16string::npos) {
      year = fuzz::ModelStrToInt(QString::fromStdU16String(s.substr(0, first)));
      month = fuzz::ModelStrToInt(QString::fromStdU16String(rest.substr(0, second)));
      day = fuzz::ModelStrToInt(QString::fromStdU16String(rest.substr(second + 1)));
    }
  }
  const bool expected = year && month && day;
  zorv::DateParts parts;
  const bool ok = zorv::ParseDateText(text.toStdString(), &parts);
  fuzz::Expect(ok == expected, "ParseDateText accepts exactly what the model accepts", text);
  if (!ok) return;
  fuzz::Expect(parts.year == *year && parts.month == *month && parts.day == *day, "ParseDateText parts",
               text + QStringLiteral(" -> ") + Parts(parts));
  CheckParts(parts);
}

void CheckCode(std::uint16_t code) {
  const fuzz::CodeDate date = fuzz::ModelDateOfCode(code);
  for (const zorv::DateParts& today : kTodays) {
    const QString expected = date.valid ? fuzz::DateText(date.year, date.month, date.day)
                                        : fuzz::DateText(today.year, today.month, today.day);
    const QString text = QString::fromStdString(zorv::DateTextFromCode(code, today));
    fuzz::Expect(text == expected, "DateTextFromCode", QStringLiteral("%1 -> %2").arg(code).arg(text));
  }
  if (!date.valid) return;
  zorv::DateParts parts;
  const QString text = fuzz::DateText(date.year, date.month, date.day);
  fuzz::Expect(zorv::ParseDateText(text.toStdString(), &parts), "the text of a code parses", text);
  fuzz::Expect(zorv::DateCodeFromParts(parts) == code, "a code that reads as a date encodes to itself", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<qsizetype>(size);
  CheckText(QString::fromLatin1(bytes, length));
  CheckText(QString::fromUtf8(bytes, length));

  if (size >= 2) CheckCode(static_cast<std::uint16_t>(data[0] | data[1] << 8));
  if (size >= 3) {
    // A calendar date of the storable years, whatever the bytes.
    zorv::DateParts parts;
    parts.year = 2000 + data[0] % 50;
    parts.month = 1 + data[1] % 12;
    parts.day = 1 + data[2] % fuzz::DaysInMonth(parts.year, parts.month);
    CheckStorable(parts);
  }
  if (size >= 12) {
    zorv::DateParts parts;
    std::memcpy(&parts.year, data, 4);
    std::memcpy(&parts.month, data + 4, 4);
    std::memcpy(&parts.day, data + 8, 4);
    CheckParts(parts);
  }
  return 0;
}
