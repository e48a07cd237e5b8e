/*
 * Formats parameter sets for people to read, either whole or as the differences between two. Both
 * forms take their values from FieldValueText, so a field reads the same in each. The range table
 * is the exception: it is laid out as a grid in one and entry by entry in the other.
 */
#include "cli/set_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "parameter_file/parameter_file.h"

namespace zorv::ctl {

namespace {

// Position in dateCodes; any field other than the first two gives 2, so call it for date fields
// only.
int DateIndex(Field field) {
  return field == Field::ManufactureDate ? 0 : field == Field::ServiceDate ? 1 : 2;
}

// A label as long as the width or longer still gets one blank, so it never runs into its value.
std::string Padded(const std::string& label, std::size_t width) {
  return label + std::string(label.size() < width ? width - label.size() : 1, ' ');
}

}  // namespace

std::string FieldValueText(const ParameterSet& set, Field field) {
  char text[32];
  switch (field) {
    case Field::ManufactureDate:
    case Field::ServiceDate:
    case Field::CurvesDate: {
      const std::uint16_t code = set.dateCodes[DateIndex(field)];
      const auto date = DateOfCode(code);
      return date ? *date : "no date (code " + std::to_string(code) + ")";
    }
    case Field::RangeCount:
      // The stored byte is one more than the count: 5 shows as 4, and 0 shows as -1.
      return std::to_string(static_cast<int>(set.rangeCountByte) - 1);
    case Field::RangeTable: {
      std::string all;
      for (std::uint8_t r : set.ranges) all += (all.empty() ? "" : " ") + std::to_string(r);
      return all;
    }
    case Field::Coefficient:
      return std::to_string(set.coefficient);
    case Field::SerialNo:
      return std::to_string(set.serialNo);
    case Field::InfoText: {
      // As JSON quotes it, so that blanks at either end and control characters show.
      const std::string shown =
          nlohmann::json(InfoTextFromBytes(set.infoText.data(), set.infoText.size())).dump();
      // The text ends at the first zero byte. Nonzero bytes behind it are invisible in the quoted
      // text, so they are mentioned; otherwise two sets could differ here and print alike.
      std::size_t used = 0;
      while (used < set.infoText.size() && set.infoText[used] != 0) ++used;
      bool tail = false;
      for (std::size_t i = used; i < set.infoText.size(); ++i) tail = tail || set.infoText[i] != 0;
      return tail ? shown + " (bytes after the end differ)" : shown;
    }
    case Field::Checksum:
      std::snprintf(text, sizeof text, "0x%04X", set.crc);
      return text;
  }
  return "";
}

std::string SetAsText(const ParameterSet& set) {
  const std::pair<const char*, Field> rows[] = {
      {"Manufactured:", Field::ManufactureDate},
      {"Serviced:", Field::ServiceDate},
      {"Calibration curves:", Field::CurvesDate},
      {"Number of ranges:", Field::RangeCount},
      {"Calibration coeff.:", Field::Coefficient},
      {"Serial no.:", Field::SerialNo},
      {"Info:", Field::InfoText},
      {"Checksum:", Field::Checksum},
  };
  std::string out;
  for (const auto& [label, field] : rows) out += Padded(label, 21) + FieldValueText(set, field) + "\n";
  out += "Ranges:\n      ";
  char cell[16];
  // Heading cells are five characters wide like the values below, and the six blanks before them
  // match the row label "  %3d:".
  for (int c = 0; c < 16; ++c) {
    std::snprintf(cell, sizeof cell, " +%-3d", c);
    out += cell;
  }
  out += "\n";
  for (int r = 0; r < 8; ++r) {
    std::snprintf(cell, sizeof cell, "  %3d:", r * 16);
    out += cell;
    for (int c = 0; c < 16; ++c) {
      // Row label plus column heading is the entry's index: row 32, column +5 is entry 37. The
      // grid reads 128 entries.
      std::snprintf(cell, sizeof cell, " %4d", set.ranges[static_cast<std::size_t>(r * 16 + c)]);
      out += cell;
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> ChangeLines(const ParameterSet& before, const ParameterSet& after) {
  std::vector<std::string> lines;
  for (const FieldDifference& d : Compare(before, after)) {
    const std::string key = FieldKey(d.field);
    // The joined table would print all entries on both sides of the arrow, so each changed entry
    // gets its own line with its index in brackets.
    if (d.field == Field::RangeTable) {
      for (std::size_t n = 0; n < kRangeEntries; ++n)
        if (before.ranges[n] != after.ranges[n])
          lines.push_back(key + "[" + std::to_string(n) + "]: " + std::to_string(before.ranges[n]) + " -> " +
                          std::to_string(after.ranges[n]));
      continue;
    }
    lines.push_back(key + ": " + FieldValueText(before, d.field) + " -> " + FieldValueText(after, d.field));
  }
  return lines;
}

}  // namespace zorv::ctl
