/*
 * Lays out curves, ranges, count byte and coefficient as one image, and computes the CRC-16 of a
 * run of bytes.
 */
#include "protocol/checksum.h"

#include <algorithm>

namespace zorv {

std::uint16_t CalcCrc16(const std::uint8_t* data, std::size_t length) {
  std::uint8_t high = 0xFF;
  std::uint8_t low = 0xFF;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint16_t w = static_cast<std::uint16_t>(low ^ data[i]);
    for (int bit = 0; bit < 8; ++bit)
      w = (w & 1) ? static_cast<std::uint16_t>((w >> 1) ^ 0x8408) : static_cast<std::uint16_t>(w >> 1);
    // The old high byte moves down into low here, so this must come before high is overwritten.
    low = static_cast<std::uint8_t>((w & 0xFF) ^ high);
    high = static_cast<std::uint8_t>(w >> 8);
  }
  // Empty input gives 0, the start value 0xFFFF inverted.
  return static_cast<std::uint16_t>(((high << 8) | low) ^ 0xFFFF);
}

ChecksumImage BuildChecksumImage(const CurvesBlock& curves, const RangeBytes& ranges, std::uint8_t countByte,
                                 std::int32_t coefficient) {
  ChecksumImage image{};
  std::copy(curves.begin(), curves.end(), image.begin());
  std::copy(ranges.begin(), ranges.end(), image.begin() + kCurvesBytes);
  image[kCurvesBytes + kRangeEntries] = countByte;
  // Truncating division, each byte cut to 8 bits, as the instrument's own sum takes it.
  image[kCurvesBytes + kRangeEntries + 1] = static_cast<std::uint8_t>(coefficient % 256);
  // A coefficient of 1000 gives 232 and 3; -1 gives 0xFF and 0x00, where a shift would give 0xFF
  // twice.
  image[kCurvesBytes + kRangeEntries + 2] = static_cast<std::uint8_t>(coefficient / 256);
  return image;
}

}  // namespace zorv
