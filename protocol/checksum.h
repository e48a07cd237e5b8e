#pragma once
// CRC-16/X-25 as the instrument computes it, and the image it covers.
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/commands.h"

namespace zorv {

using CurvesBlock = std::array<std::uint8_t, kCurvesBytes>;
using RangeBytes = std::array<std::uint8_t, kRangeEntries>;
using ChecksumImage = std::array<std::uint8_t, kChecksumImageBytes>;

// Bit by bit, no table: the instrument's firmware does it this way and so do we.
std::uint16_t CalcCrc16(const std::uint8_t* data, std::size_t length);

// Curves, then range entries 0..127, then the count byte n + 1, then the coefficient low, high.
ChecksumImage BuildChecksumImage(const CurvesBlock& curves, const RangeBytes& ranges, std::uint8_t countByte,
                                 std::int32_t coefficient);

}  // namespace zorv
