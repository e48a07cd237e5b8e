#pragma once
// The step tables of the read and write transactions: what each command sends and expects, and
// which field it fills. The session, the progress units, the benchmark and the tests read them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/commands.h"
#include "protocol/parameter_set.h"

namespace zorv {

struct Step {
  std::uint8_t letter;       // the command byte
  std::size_t echoBytes;     // read: bytes of the first read, echo included ("z" takes its count in it)
  std::size_t payloadBytes;  // read: bytes of the second read; write: the payload
  std::size_t chunkBytes;    // write: bytes per acknowledged chunk
  Field fills;               // the field of ParameterSet the step reads or writes
  bool curves;               // the curves block, not a field (command B)
};

// The order of "Read parameters": every answer is the echo, then the payload.
constexpr std::array<Step, 9> kReadSteps = {{
    {kReadManufactureDate, 1, kDateBytes, 0, Field::ManufactureDate, false},
    {kReadServiceDate, 1, kDateBytes, 0, Field::ServiceDate, false},
    {kReadCurvesDate, 1, kDateBytes, 0, Field::CurvesDate, false},
    {kReadRangeCount, 1 + kRangeCountBytes, 0, 0, Field::RangeCount, false},
    {kReadRangeTable, 1, kRangeEntries, 0, Field::RangeTable, false},
    {kReadCoefficient, 1, kWordBytes, 0, Field::Coefficient, false},
    {kReadSerialNo, 1, kWordBytes, 0, Field::SerialNo, false},
    {kReadInfoText, 1, kInfoTextBytes, 0, Field::InfoText, false},
    {kReadCrc, 1, kWordBytes, 0, Field::Checksum, false},
}};

// The order of the writes: no echo, every chunk acknowledged; B only with the curves.
constexpr std::array<Step, 10> kWriteSteps = {{
    {kWriteManufactureDate, 0, kDateBytes, 1, Field::ManufactureDate, false},
    {kWriteServiceDate, 0, kDateBytes, 1, Field::ServiceDate, false},
    {kWriteCurvesDate, 0, kDateBytes, 1, Field::CurvesDate, false},
    {kWriteRangeCount, 0, kRangeCountBytes, 1, Field::RangeCount, false},
    {kWriteSerialNo, 0, kWordBytes, 1, Field::SerialNo, false},
    {kWriteCoefficient, 0, kWordBytes, 1, Field::Coefficient, false},
    {kWriteInfoText, 0, kInfoTextBytes, 1, Field::InfoText, false},
    {kWriteRangeTable, 0, kRangeEntries, 1, Field::RangeTable, false},
    {kWriteCurves, 0, kCurvesBytes, kCurvesChunk, Field::Checksum, true},
    {kWriteCrc, 0, kWordBytes, 1, Field::Checksum, false},
}};

// Progress: a one-byte chunk counts 1, a 32-byte chunk of curves 8.
constexpr int kUnitsPerByteChunk = 1;
constexpr int kUnitsPerCurvesChunk = 8;
constexpr int UnitsPerChunk(const Step& step) {
  return step.chunkBytes > 1 ? kUnitsPerCurvesChunk : kUnitsPerByteChunk;
}
constexpr int ProgressUnits(const Step& step) {
  return static_cast<int>(step.payloadBytes / step.chunkBytes) * UnitsPerChunk(step);
}
// 194 without the curves, 2114 with them: the progress bar's maximum.
constexpr int WriteProgressTotal(bool withCurves) {
  int total = 0;
  for (const Step& step : kWriteSteps)
    if (withCurves || !step.curves) total += ProgressUnits(step);
  return total;
}
static_assert(WriteProgressTotal(false) == 194 && WriteProgressTotal(true) == 2114);

}  // namespace zorv
