#pragma once
// The instrument's parameter set as a plain value, its wire payloads, its checksum, a field by
// field comparison, and the conversion from and to the texts a front end shows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/checksum.h"
#include "protocol/commands.h"
#include "protocol/date_code.h"
#include "protocol/encodings.h"

namespace zorv {

enum class Field {
  ManufactureDate,
  ServiceDate,
  CurvesDate,
  RangeCount,
  RangeTable,
  Coefficient,
  SerialNo,
  InfoText,
  Checksum,
};

// "ManufactureDate", "RangeTable", ...: the names front ends print.
const char* FieldName(Field field);

// Every value exactly as the instrument holds it.
struct ParameterSet {
  std::array<std::uint16_t, 3> dateCodes{};  // ManufactureDate, ServiceDate, CurvesDate
  std::uint8_t rangeCountByte = 0;           // the number of ranges n as n + 1
  RangeBytes ranges{};                       // entry 0 first
  std::uint16_t coefficient = 0;
  std::uint16_t serialNo = 0;
  InfoTextField infoText{};  // Windows-1250 bytes, zero-terminated when shorter than 53
  std::uint16_t crc = 0;     // the stored checksum

  bool operator==(const ParameterSet& other) const;
  bool operator!=(const ParameterSet& other) const { return !(*this == other); }
};

// The payload of a parameter's read and write commands, in today's byte orders: dates and the
// coefficient low byte first, serial number and checksum high byte first.
std::vector<std::uint8_t> EncodeField(const ParameterSet& set, Field field);
// The inverse; `payload` holds the field's payload length.
void DecodeField(Field field, const std::uint8_t* payload, ParameterSet* set);

// The 7811 bytes the checksum covers: curves, range entries, count byte, coefficient low, high.
ChecksumImage ChecksumImageOf(const ParameterSet& set, const CurvesBlock& curves);
// CRC-16/X-25 over that image: what the instrument should hold in `crc`.
std::uint16_t ChecksumOf(const ParameterSet& set, const CurvesBlock& curves);

// The set as a write sends it: range entry 0 goes out as 0 whatever it held, as the window has
// always written it. A set read from a file or a record keeps entry 0 as it stands there.
ParameterSet AsWritten(ParameterSet set);

struct FieldDifference {
  Field field;
  const char* name;
};
// The fields in which the two sets differ, in the order of Field.
std::vector<FieldDifference> Compare(const ParameterSet& a, const ParameterSet& b);

// The window's texts (UTF-8). `ranges[n]` is range entry n.
struct ParameterTexts {
  std::array<std::string, 3> dates;  // "yyyy.mm.dd"
  int rangeCount = 1;                // the number of ranges n, 1..127
  std::array<std::string, kRangeEntries> ranges;
  std::string coefficient;
  std::string serialNo;
  std::string infoText;
};

// Writing checks every field it sends; the checksum looks only at what it covers and checks less.
enum class TextRules {
  // Dates: three integers between points, a calendar date of 2000..2049. Range entries: an
  // integer 0..255 once blanks are removed. Coefficient and serial number: an integer 0..65535.
  // The count and the info text are not checked.
  Write,
  // Only the range entries, the count and the coefficient are read: each entry and the
  // coefficient an integer (blanks removed from entries), with no range test; each is cut to
  // the bytes the checksum image holds. The other fields stay zero.
  Checksum,
};

// The first field that fails, with its message and the range entry in error.
struct TextFailure {
  Field field = Field::ManufactureDate;
  std::string message;
  std::size_t rangeEntry = 0;     // with Field::RangeTable
  std::string conversionMessage;  // with TextRules::Checksum: what the integer conversion says
};

// Range entries are checked column by column of the 16 x 8 table, top to bottom, so the failure
// names the leftmost bad column's topmost bad entry. False on the first failure.
bool SetFromTexts(const ParameterTexts& texts, TextRules rules, ParameterSet* set, TextFailure* failure);

// What the window shows for a set; a date code that is no date shows `today`.
ParameterTexts TextsFromSet(const ParameterSet& set, const DateParts& today);

}  // namespace zorv
