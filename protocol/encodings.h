#pragma once
// Wire forms of the parameters: two-byte orders and the 53-byte info text field.
#include <QString>
#include <array>
#include <cstdint>

#include "protocol/commands.h"

namespace zorv {

using WordBytes = std::array<std::uint8_t, kWordBytes>;
using InfoTextField = std::array<std::uint8_t, kInfoTextBytes>;

// Dates and the coefficient travel low byte first, serial number and checksum high byte first.
// Division truncates toward zero and each byte keeps its low 8 bits.
inline WordBytes LowByteFirst(std::int32_t v) {
  return {static_cast<std::uint8_t>(v % 256), static_cast<std::uint8_t>(v / 256)};
}
inline WordBytes HighByteFirst(std::int32_t v) {
  return {static_cast<std::uint8_t>(v / 256), static_cast<std::uint8_t>(v % 256)};
}
inline std::uint16_t FromLowByteFirst(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] + 256 * b[1]);
}
inline std::uint16_t FromHighByteFirst(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(256 * b[0] + b[1]);
}

// The info text is Polish, one Windows-1250 byte per character. All 255 non-zero bytes map one to
// one (the five that Windows-1250 leaves undefined to their C1 control characters), so a text
// read and written back unchanged goes out as the same bytes.
QString InfoTextFromBytes(const std::uint8_t* bytes, std::size_t length);  // up to the first zero
// False when a character has no byte in the mapping (or is the zero byte).
bool InfoTextEncodable(const QString& text);
// The text's bytes, zero-padded to 53; a 53-character text has no terminator.
InfoTextField InfoTextToField(const QString& text);

}  // namespace zorv
