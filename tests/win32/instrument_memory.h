#pragma once
// The virtual instrument's saved memory (ZORV_INSTRUMENT_STATE), as the Wine tests compare it.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/parameter_set.h"
#include "refdata/reference_file.h"

namespace zorv::wine {

inline std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

inline std::string InstrumentPort() { return Env("ZORV_INSTRUMENT_PORT", "COM1"); }

struct SavedMemory {
  ParameterSet set;
  CurvesBlock curves{};
};

// "ZORVMEM\1", then every value as the instrument holds it (words low byte first), then the
// curves. False when there is no such file: the instrument saves only after a stored write.
inline bool LoadSavedMemory(SavedMemory* memory) {
  std::ifstream in(Env("ZORV_INSTRUMENT_STATE", ""), std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const std::size_t size = 8 + 3 * 2 + 1 + kRangeEntries + 2 + 2 + kInfoTextBytes + 2 + kCurvesBytes;
  if (data.size() != size || std::string(data.begin(), data.begin() + 7) != "ZORVMEM" || data[7] != 1)
    return false;
  std::size_t at = 8;
  auto word = [&] {
    const std::uint16_t v = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    return v;
  };
  for (std::uint16_t& code : memory->set.dateCodes) code = word();
  memory->set.rangeCountByte = data[at++];
  for (std::uint8_t& b : memory->set.ranges) b = data[at++];
  memory->set.coefficient = word();
  memory->set.serialNo = word();
  for (std::uint8_t& b : memory->set.infoText) b = data[at++];
  memory->set.crc = word();
  for (std::uint8_t& b : memory->curves) b = data[at++];
  return true;
}

}  // namespace zorv::wine
