/*
 * Moves the parameter set between three forms: the window's texts, the plain ParameterSet value
 * and the wire bytes of each field. SetFromTexts and TextsFromSet link texts and value, while
 * EncodeField and DecodeField link value and wire. Comparison is built on the encoded bytes, so
 * two sets are equal exactly when they would send the same payloads. The checksum is computed from
 * a set together with a curves block, which the set does not contain.
 */
#include "protocol/parameter_set.h"

#include <algorithm>

#include "protocol/int_conversion.h"

namespace zorv {

namespace {

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Every field other than the first two dates gives 2, so callers must pass date fields only.
int DateIndex(Field field) {
  return field == Field::ManufactureDate ? 0 : field == Field::ServiceDate ? 1 : 2;
}

constexpr std::size_t kRangeColumns = 16;
constexpr std::size_t kRangeRows = kRangeEntries / kRangeColumns;

}  // namespace

const char* FieldName(Field field) {
  switch (field) {
    case Field::ManufactureDate:
      return "ManufactureDate";
    case Field::ServiceDate:
      return "ServiceDate";
    case Field::CurvesDate:
      return "CurvesDate";
    case Field::RangeCount:
      return "RangeCount";
    case Field::RangeTable:
      return "RangeTable";
    case Field::Coefficient:
      return "Coefficient";
    case Field::SerialNo:
      return "SerialNo";
    case Field::InfoText:
      return "InfoText";
    case Field::Checksum:
      return "Checksum";
  }
  return "";
}

// Equality rests on Compare, so a member added to ParameterSet counts here only once it has a
// Field that EncodeField encodes and Compare lists.
bool ParameterSet::operator==(const ParameterSet& other) const { return Compare(*this, other).empty(); }

std::vector<std::uint8_t> EncodeField(const ParameterSet& set, Field field) {
  // Word fields differ only in byte order: 1000 is 0xE8 0x03 as the coefficient but 0x03 0xE8 as
  // the serial number.
  auto word = [](const WordBytes& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); };
  switch (field) {
    case Field::ManufactureDate:
    case Field::ServiceDate:
    case Field::CurvesDate:
      return word(LowByteFirst(set.dateCodes[DateIndex(field)]));
    case Field::RangeCount:
      return {set.rangeCountByte};
    case Field::RangeTable:
      return {set.ranges.begin(), set.ranges.end()};
    case Field::Coefficient:
      return word(LowByteFirst(set.coefficient));
    case Field::SerialNo:
      return word(HighByteFirst(set.serialNo));
    case Field::InfoText:
      return {set.infoText.begin(), set.infoText.end()};
    case Field::Checksum:
      return word(HighByteFirst(set.crc));
  }
  return {};
}

// Only the named field of the set changes, so a whole set is built up by one call per field. The
// payload's length is not passed in: a word field reads two bytes, and the table and the text read
// their full fixed size.
void DecodeField(Field field, const std::uint8_t* payload, ParameterSet* set) {
  switch (field) {
    case Field::ManufactureDate:
    case Field::ServiceDate:
    case Field::CurvesDate:
      set->dateCodes[DateIndex(field)] = FromLowByteFirst(payload);
      return;
    case Field::RangeCount:
      set->rangeCountByte = payload[0];
      return;
    case Field::RangeTable:
      std::copy_n(payload, kRangeEntries, set->ranges.begin());
      return;
    case Field::Coefficient:
      set->coefficient = FromLowByteFirst(payload);
      return;
    case Field::SerialNo:
      set->serialNo = FromHighByteFirst(payload);
      return;
    case Field::InfoText:
      std::copy_n(payload, kInfoTextBytes, set->infoText.begin());
      return;
    case Field::Checksum:
      set->crc = FromHighByteFirst(payload);
      return;
  }
}

ChecksumImage ChecksumImageOf(const ParameterSet& set, const CurvesBlock& curves) {
  return BuildChecksumImage(curves, set.ranges, set.rangeCountByte, set.coefficient);
}

std::uint16_t ChecksumOf(const ParameterSet& set, const CurvesBlock& curves) {
  const ChecksumImage image = ChecksumImageOf(set, curves);
  return CalcCrc16(image.data(), image.size());
}

// Works on a copy, so the caller's set keeps its entry 0. That entry is part of the checksum
// image, so a checksum meant for the written set has to be computed from the returned copy; crc is
// not updated here.
ParameterSet AsWritten(ParameterSet set) {
  set.ranges[0] = 0;
  return set;
}

std::vector<FieldDifference> Compare(const ParameterSet& a, const ParameterSet& b) {
  std::vector<FieldDifference> differences;
  for (Field f : {Field::ManufactureDate, Field::ServiceDate, Field::CurvesDate, Field::RangeCount,
                  Field::RangeTable, Field::Coefficient, Field::SerialNo, Field::InfoText, Field::Checksum})
    if (EncodeField(a, f) != EncodeField(b, f)) differences.push_back({f, FieldName(f)});
  return differences;
}

// Fills a local set and copies it out only at the end, so *set is untouched on failure. The order
// of checks is dates, range entries, coefficient, serial number. crc stays 0 under both rules
// because the texts hold no checksum, and range entry 0 is taken as it stands. In `failure`,
// rangeEntry and conversionMessage are set only where they apply, so a reused object can keep
// older values in them.
bool SetFromTexts(const ParameterTexts& texts, TextRules rules, ParameterSet* set, TextFailure* failure) {
  const bool write = rules == TextRules::Write;
  // Returns false itself, so a check can record its failure and leave in one statement.
  auto fail = [failure](Field field, const char* message) {
    failure->field = field;
    failure->message = message;
    return false;
  };
  ParameterSet s;
  if (write) {
    const Field dates[] = {Field::ManufactureDate, Field::ServiceDate, Field::CurvesDate};
    for (int i = 0; i < 3; ++i) {
      DateParts parts;
      // Only a calendar date of 2000..2049 reads back from the instrument as the date sent.
      if (!ParseDateText(texts.dates[i], &parts) || !IsStorableDate(parts))
        return fail(dates[i], "Wrong date format (yyyy.mm.dd expected)");
      s.dateCodes[i] = DateCodeFromParts(parts);
    }
  }
  // 127 ranges are stored as 128; TextsFromSet subtracts the 1 again.
  s.rangeCountByte = static_cast<std::uint8_t>(texts.rangeCount + 1);
  for (std::size_t c = 0; c < kRangeColumns; ++c) {
    for (std::size_t r = 0; r < kRangeRows; ++r) {
      // The loops run down the columns but entries are numbered along the rows: the third column's
      // second row has c = 2 and r = 1, which is entry 18.
      const std::size_t n = r * kRangeColumns + c;
      // Blanks inside the text go too, so "1 2" reads as 12.
      const std::string text = WithoutBlanks(texts.ranges[n]);
      std::int32_t value = 0;
      bool ok = TryStrToInt(text, &value);
      // Above 255 the instrument would store another number than the cell shows.
      if (write) ok = ok && value >= 0 && value <= 255;
      if (!ok) {
        failure->rangeEntry = n;
        if (!write) failure->conversionMessage = "'" + text + "' is not a valid integer value";
        return fail(Field::RangeTable, "Wrong range format (number expected)");
      }
      // Under the Checksum rules a value may be out of range and keeps its low 8 bits: 300 becomes
      // 44 and -1 becomes 255.
      s.ranges[n] = static_cast<std::uint8_t>(value);
    }
  }
  if (write) s.infoText = InfoTextToField(texts.infoText);
  std::int32_t coefficient = 0;
  // Both rules need an integer, but only Write limits it to two bytes. Under Checksum, 70000 is
  // cut to 4464, and -1 becomes 255 rather than 65535, because -1 / 256 truncates to 0 and leaves
  // the high byte 0.
  if (!TryStrToInt(texts.coefficient, &coefficient) || (write && (coefficient < 0 || coefficient > 65535))) {
    if (write) return fail(Field::Coefficient, "Wrong value (number expected)");
    failure->conversionMessage = "'" + texts.coefficient + "' is not a valid integer value";
    return fail(Field::Coefficient, "Wrong callibration coefficient (number expected)");
  }
  // Truncating division, each byte cut to 8 bits, as the instrument's own sum takes it.
  s.coefficient = FromLowByteFirst(LowByteFirst(coefficient).data());
  if (write) {
    std::int32_t serial = 0;
    if (!TryStrToInt(texts.serialNo, &serial) || serial < 0 || serial > 65535)
      return fail(Field::SerialNo, "Wrong value (number expected)");
    s.serialNo = static_cast<std::uint16_t>(serial);
  }
  *set = s;
  return true;
}

// Not a full inverse of SetFromTexts: crc has no text, and a date code that is no date turns into
// today's date, so converting the texts back would yield today's code instead of the original one.
ParameterTexts TextsFromSet(const ParameterSet& set, const DateParts& today) {
  ParameterTexts t;
  for (int i = 0; i < 3; ++i) t.dates[i] = DateTextFromCode(set.dateCodes[i], today);
  t.rangeCount = set.rangeCountByte - 1;
  for (std::size_t n = 0; n < kRangeEntries; ++n) t.ranges[n] = std::to_string(set.ranges[n]);
  t.coefficient = std::to_string(set.coefficient);
  t.serialNo = std::to_string(set.serialNo);
  t.infoText = InfoTextFromBytes(set.infoText.data(), set.infoText.size());
  return t;
}

}  // namespace zorv
