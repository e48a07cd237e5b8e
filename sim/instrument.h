#pragma once
// The virtual instrument's memory and its side of the serial protocol, without any I/O.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/checksum.h"
#include "protocol/commands.h"

namespace zorv::sim {

struct Memory {
  std::array<std::uint16_t, 3> dateCodes{};  // manufacture, service, curves
  std::uint8_t rangeCountByte = 128;         // n + 1
  RangeBytes ranges{};
  std::uint16_t coefficient = 0;
  std::uint16_t serialNo = 0;
  std::array<std::uint8_t, kInfoTextBytes> infoText{};
  std::uint16_t crc = 0;
  CurvesBlock curves{};

  bool operator==(const Memory& other) const;
  bool operator!=(const Memory& other) const { return !(*this == other); }
};

// A plausible instrument as it leaves the factory: dated, 127 ranges, a curves block and a
// stored checksum that agrees with them.
Memory FactoryMemory();

// The checksum the instrument keeps: CRC-16/X-25 over curves, ranges, count byte, coefficient.
std::uint16_t MemoryCrc(const Memory& memory);

// Saved state: a flat binary file (see the .cpp for the layout). LoadMemory leaves *memory as it
// was when the file is missing, of the wrong size or not a saved state.
bool SaveMemory(const Memory& memory, const std::string& path, std::string* error = nullptr);
bool LoadMemory(Memory* memory, const std::string& path, std::string* error = nullptr);

// A reference file whose curves block is the memory's: 384-byte header, then the block.
bool WriteReferenceFile(const CurvesBlock& curves, const std::string& path, std::string* error = nullptr);

enum class FaultKind {
  None,
  Silent,        // answers nothing at all and stores nothing: every byte is dropped; with a read
                 // command's letter (or a link byte) in `command`, only that command goes unanswered
  WrongEcho,     // read command `command` is echoed with another byte
  ShortPayload,  // read command `command` sends only `position` payload bytes
  NoAck,         // write command `command`: chunk `position` (0-based) gets no acknowledgement and
                 // the command is dropped; for kProbe and kDisconnect: no answer
  WrongAck,      // as NoAck, but the chunk (or link byte) is answered with `wrongAck`
  HangUp,        // the instrument's side closes on payload byte `position` (0-based) of write
                 // `command`; on the command byte itself for reads and link bytes
  StoreAltered,  // write `command` is acknowledged in full but stored with payload byte `position`
                 // off by one bit, as a worn memory cell would keep it
};

struct Fault {
  FaultKind kind = FaultKind::None;
  std::uint8_t command = 0;      // command letter; kProbe or kDisconnect for the link bytes
  std::size_t position = 0;      // payload byte or chunk index, as the kind says
  std::uint8_t wrongAck = 0x02;  // the byte a WrongAck fault answers with
};

// What the instrument does with one received byte.
struct Reaction {
  std::vector<std::uint8_t> answer;
  bool hangUp = false;
  bool stored = false;  // this byte completed a write command, whose payload is now in memory
};

class Instrument {
 public:
  explicit Instrument(const Memory& memory = FactoryMemory());

  Reaction Receive(std::uint8_t byte);
  // The line went quiet or the tool closed the port: a half-received command is dropped.
  void ResetFraming();

  const Memory& memory() const { return memory_; }
  void setMemory(const Memory& memory) { memory_ = memory; }
  void setFault(const Fault& fault) { fault_ = fault; }
  const Fault& fault() const { return fault_; }
  // Bytes answered to the presence probe; {kAck} by default.
  void setProbeAnswer(const std::vector<std::uint8_t>& answer) { probeAnswer_ = answer; }

 private:
  Reaction ReceiveCommand(std::uint8_t command);
  Reaction ReceivePayload(std::uint8_t byte);
  Reaction AnswerLinkByte(std::uint8_t byte, const std::vector<std::uint8_t>& answer) const;
  std::vector<std::uint8_t> ReadPayload(std::uint8_t command) const;
  void Store(std::uint8_t command, const std::vector<std::uint8_t>& payload);
  bool FaultOn(FaultKind kind, std::uint8_t command) const;

  Memory memory_;
  Fault fault_;
  std::vector<std::uint8_t> probeAnswer_{kAck};
  std::uint8_t pendingCommand_ = 0;  // write command whose payload is arriving, or 0
  std::vector<std::uint8_t> payload_;
  std::size_t chunkFill_ = 0;
};

}  // namespace zorv::sim
