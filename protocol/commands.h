#pragma once
// The instrument's serial protocol: link bytes, command letters and fixed sizes.
#include <cstddef>
#include <cstdint>

namespace zorv {

constexpr std::uint8_t kAck = 0x03;         // the instrument's acknowledge byte
constexpr std::uint8_t kProbe = 0x03;       // presence probe, answered with kAck
constexpr std::uint8_t kDisconnect = 0x02;  // disconnect request, answered with kAck

// Read commands: the instrument echoes the letter, then sends the payload.
constexpr std::uint8_t kReadManufactureDate = 'w';
constexpr std::uint8_t kReadServiceDate = 's';
constexpr std::uint8_t kReadCurvesDate = 'd';
constexpr std::uint8_t kReadRangeCount = 'z';
constexpr std::uint8_t kReadRangeTable = 'p';
constexpr std::uint8_t kReadCoefficient = 'k';
constexpr std::uint8_t kReadSerialNo = 'n';
constexpr std::uint8_t kReadInfoText = 't';
constexpr std::uint8_t kReadCrc = 'c';

// Write commands: no echo; every payload chunk is acknowledged with kAck.
constexpr std::uint8_t kWriteManufactureDate = 'W';
constexpr std::uint8_t kWriteServiceDate = 'S';
constexpr std::uint8_t kWriteCurvesDate = 'D';
constexpr std::uint8_t kWriteRangeCount = 'Z';
constexpr std::uint8_t kWriteRangeTable = 'P';
constexpr std::uint8_t kWriteCoefficient = 'K';
constexpr std::uint8_t kWriteSerialNo = 'N';
constexpr std::uint8_t kWriteInfoText = 'T';
constexpr std::uint8_t kWriteCurves = 'B';
constexpr std::uint8_t kWriteCrc = 'C';

constexpr std::size_t kDateBytes = 2;
constexpr std::size_t kRangeCountBytes = 1;
constexpr std::size_t kRangeEntries = 128;
constexpr std::size_t kWordBytes = 2;  // coefficient, serial number, checksum
constexpr std::size_t kInfoTextBytes = 53;
constexpr std::size_t kCurvesBytes = 7680;
constexpr std::size_t kCurvesChunk = 32;  // "B" goes in chunks of 32, every other payload byte by byte
constexpr std::size_t kChecksumImageBytes = kCurvesBytes + kRangeEntries + 3;  // 7811
constexpr std::size_t kRefHeaderBytes = 384;

// Payload length of a command byte; 0 for bytes that are no parameter command.
constexpr std::size_t PayloadLength(std::uint8_t command) {
  switch (command) {
    case 'w':
    case 's':
    case 'd':
    case 'W':
    case 'S':
    case 'D':
      return kDateBytes;
    case 'z':
    case 'Z':
      return kRangeCountBytes;
    case 'p':
    case 'P':
      return kRangeEntries;
    case 'k':
    case 'n':
    case 'c':
    case 'K':
    case 'N':
    case 'C':
      return kWordBytes;
    case 't':
    case 'T':
      return kInfoTextBytes;
    case 'B':
      return kCurvesBytes;
    default:
      return 0;
  }
}

}  // namespace zorv
