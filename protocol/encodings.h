#pragma once
// Wire forms of the parameters: two-byte orders and the 53-byte info text field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// The info text is Polish, one Windows-1250 byte per character; texts here are UTF-8. All 255
// non-zero bytes map one to one (the five that Windows-1250 leaves undefined to the C1 controls
// U+0081, U+0083, U+0088, U+0090, U+0098), so a text read and written back unchanged goes out as
// the same bytes.
std::string InfoTextFromBytes(const std::uint8_t* bytes, std::size_t length);  // up to the first zero
// False when a character has no byte in the mapping, is U+0000, or the text is no valid UTF-8.
bool InfoTextEncodable(const std::string& text);
// The text's bytes, zero-padded to 53; a 53-character text has no terminator. A character
// without a byte goes out as "?".
InfoTextField InfoTextToField(const std::string& text);
// The count of characters (code points) of a UTF-8 text; invalid sequences count one per byte.
std::size_t Utf8Length(const std::string& text);

}  // namespace zorv
