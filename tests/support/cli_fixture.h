#pragma once
// What the command-line tests share: an instrument memory that shows a swapped byte order or an
// off-by-one in every field, and plain file and byte helpers.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/instrument.h"

namespace cli_fixture {

// No date in the first date code, a serial number of 0x0102, a coefficient of 0x1234, 41 ranges,
// a Polish info text with a stray byte behind its terminator.
inline zorv::sim::Memory Asymmetric() {
  zorv::sim::Memory m;
  m.dateCodes = {0, 31325, 1072};  // no date, 2015.12.31, 2002.07.01
  m.rangeCountByte = 42;
  for (std::size_t i = 1; i < zorv::kRangeEntries; ++i) m.ranges[i] = static_cast<std::uint8_t>(i * 7 + 3);
  m.coefficient = 0x1234;
  m.serialNo = 0x0102;
  const std::uint8_t text[] = {'S', 'e', 'r', 'w', 'i', 's', ' ', 0xB3, 0xF3, 'd', 0x9F};
  std::copy(std::begin(text), std::end(text), m.infoText.begin());
  m.infoText[50] = 0xAA;
  for (std::size_t i = 0; i < zorv::kCurvesBytes; ++i)
    m.curves[i] = static_cast<std::uint8_t>((i * 31 + 7) ^ (i >> 8));
  m.crc = zorv::sim::MemoryCrc(m);
  return m;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string Bytes(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace cli_fixture
