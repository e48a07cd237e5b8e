/*
 * Plays the instrument's side of a serial protocol on a memory image that can be saved and loaded.
 * Bytes come in one at a time: a lower-case letter is answered at once with an echo and data, an
 * upper-case letter opens a payload that is acknowledged chunk by chunk and stored when complete.
 * Between bytes, the pending command, the payload so far and the chunk fill hold the state. One
 * configured fault can bend the answers, the framing or the stored data at a chosen command and
 * position.
 */
#include "sim/instrument.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstring>

namespace zorv::sim {

namespace {

// Day in thousands, month in tens, last year digit in ones, and the year's tens in steps of 200,
// above the 129 that month and digit can reach. 5 March 2024 gives 5000 + 30 + 4 + 400 = 5434. The
// largest sum, 32929, fits in 16 bits.
std::uint16_t DateCodeOf(int year, int month, int day) {
  const int yy = year % 100;
  return static_cast<std::uint16_t>(day * 1000 + month * 10 + yy % 10 + (yy / 10) * 200);
}

std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint16_t Word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

// Both cases of a letter give the same slot in dateCodes, so reading and storing share this
// mapping. -1 means the command is about something else.
int DateIndex(std::uint8_t letter) {
  switch (letter) {
    case 'w':
    case 'W':
      return 0;
    case 's':
    case 'S':
      return 1;
    case 'd':
    case 'D':
      return 2;
    default:
      return -1;
  }
}

// The letter's case gives the direction. A letter without a payload length is no command and is
// ignored.
bool IsReadCommand(std::uint8_t b) { return b >= 'a' && b <= 'z' && PayloadLength(b) > 0; }
bool IsWriteCommand(std::uint8_t b) { return b >= 'A' && b <= 'Z' && PayloadLength(b) > 0; }
// The curves are acknowledged once per block, other payloads once per byte.
std::size_t ChunkSize(std::uint8_t command) { return command == kWriteCurves ? kCurvesChunk : 1; }

// Saved state: magic and version, then the memory in its wire order, every word low byte first.
constexpr char kStateMagic[8] = {'Z', 'O', 'R', 'V', 'M', 'E', 'M', 1};
// The sum follows the order in which SaveMemory appends the fields. A field added there must be
// added here and in LoadMemory too, or saved files are refused on loading.
constexpr std::size_t kStateBytes =
    sizeof(kStateMagic) + 3 * 2 + 1 + kRangeEntries + 2 + 2 + kInfoTextBytes + 2 + kCurvesBytes;

void PutWord(QByteArray* out, std::uint16_t v) {
  out->append(static_cast<char>(Low(v)));
  out->append(static_cast<char>(High(v)));
}

template <std::size_t N>
void PutBytes(QByteArray* out, const std::array<std::uint8_t, N>& bytes) {
  out->append(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(N));
}

void SetError(std::string* error, const QString& text) {
  if (error) *error = text.toStdString();
}

bool WriteWholeFile(const std::string& path, const QByteArray& data, std::string* error) {
  QSaveFile file(QString::fromStdString(path));
  // QSaveFile writes to a temporary file and renames it in commit, so a failure on the way leaves
  // an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    SetError(error, QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return false;
  }
  return true;
}

}  // namespace

bool Memory::operator==(const Memory& other) const {
  return dateCodes == other.dateCodes && rangeCountByte == other.rangeCountByte && ranges == other.ranges &&
         coefficient == other.coefficient && serialNo == other.serialNo && infoText == other.infoText &&
         crc == other.crc && curves == other.curves;
}

// Gives the same memory on each call, so results can be compared. In the curves, the byte 256
// places further on is one higher (modulo 256), which tells apart blocks that i * 37 alone would
// make equal.
Memory FactoryMemory() {
  Memory m;
  m.dateCodes = {DateCodeOf(2024, 3, 5), DateCodeOf(2024, 6, 12), DateCodeOf(2024, 1, 20)};
  m.rangeCountByte = 128;
  for (std::size_t i = 0; i < kRangeEntries; ++i) m.ranges[i] = static_cast<std::uint8_t>(i);
  m.coefficient = 1234;
  m.serialNo = 4711;
  const char text[] = "ZORV 9000 virtual instrument";
  std::copy(text, text + std::strlen(text), m.infoText.begin());
  // Every byte depends on its position in a way a shifted or reversed block would not repeat.
  for (std::size_t i = 0; i < kCurvesBytes; ++i)
    m.curves[i] = static_cast<std::uint8_t>((i * 37 + i / 256) & 0xFF);
  // Comes last because the sum covers curves, ranges, range count and coefficient, which must be
  // set by now.
  m.crc = MemoryCrc(m);
  return m;
}

// The instrument's own sum, written apart from the tool's so that a mistake in one shows: a
// table-driven CRC-16/X-25 (reflected 0x1021, start 0xFFFF, final complement).
std::uint16_t MemoryCrc(const Memory& memory) {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      // 0x8408 is 0x1021 with its 16 bits in reverse order, which suits shifting right and taking
      // the low bit first.
      for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ 0x8408u : r >> 1;
      t[i] = static_cast<std::uint16_t>(r);
    }
    return t;
  }();
  unsigned crc = 0xFFFF;
  auto add = [&crc](std::uint8_t b) { crc = (crc >> 8) ^ table[(crc ^ b) & 0xFFu]; };
  // The order is part of the result: curves, ranges, count, then the coefficient low byte first.
  // Date codes, serial number and info text are left out, so changing them keeps the sum valid.
  for (std::uint8_t b : memory.curves) add(b);
  for (std::uint8_t b : memory.ranges) add(b);
  add(memory.rangeCountByte);
  add(Low(memory.coefficient));
  add(High(memory.coefficient));
  return static_cast<std::uint16_t>(crc ^ 0xFFFFu);
}

bool SaveMemory(const Memory& memory, const std::string& path, std::string* error) {
  QByteArray out(kStateMagic, sizeof(kStateMagic));
  for (std::uint16_t code : memory.dateCodes) PutWord(&out, code);
  out.append(static_cast<char>(memory.rangeCountByte));
  PutBytes(&out, memory.ranges);
  PutWord(&out, memory.coefficient);
  PutWord(&out, memory.serialNo);
  PutBytes(&out, memory.infoText);
  PutWord(&out, memory.crc);
  PutBytes(&out, memory.curves);
  return WriteWholeFile(path, out, error);
}

bool LoadMemory(Memory* memory, const std::string& path, std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    return false;
  }
  // Asks for one byte more than a state has, so a longer file shows by its size without being read
  // whole.
  const QByteArray data = file.read(kStateBytes + 1);
  if (static_cast<std::size_t>(data.size()) != kStateBytes ||
      std::memcmp(data.constData(), kStateMagic, sizeof(kStateMagic)) != 0) {
    SetError(error, QStringLiteral("%1 is no saved instrument state").arg(file.fileName()));
    return false;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + sizeof(kStateMagic);
  // Both helpers move the shared pointer on, so the calls below must keep the order in which the
  // fields were saved. The size check above covers the bytes they take.
  auto word = [&p] {
    const std::uint16_t v = Word(p[1], p[0]);
    p += 2;
    return v;
  };
  auto bytes = [&p](auto* target) {
    std::copy(p, p + target->size(), target->begin());
    p += target->size();
  };
  Memory m;
  for (std::uint16_t& code : m.dateCodes) code = word();
  m.rangeCountByte = *p++;
  bytes(&m.ranges);
  m.coefficient = word();
  m.serialNo = word();
  bytes(&m.infoText);
  // Taken as saved and not recomputed, so a sum that does not match the memory survives saving and
  // loading.
  m.crc = word();
  bytes(&m.curves);
  *memory = m;
  return true;
}

bool WriteReferenceFile(const CurvesBlock& curves, const std::string& path, std::string* error) {
  QByteArray out("ZORV reference curves, written by zorv-sim");
  // Brings the header to its fixed length with zero bytes, so the curves start at the same offset
  // whatever the text says.
  out.resize(kRefHeaderBytes, '\0');
  out.append(reinterpret_cast<const char*>(curves.data()), static_cast<int>(curves.size()));
  return WriteWholeFile(path, out, error);
}

Instrument::Instrument(const Memory& memory) : memory_(memory) {}

bool Instrument::FaultOn(FaultKind kind, std::uint8_t command) const {
  return fault_.kind == kind && fault_.command == command;
}

Reaction Instrument::Receive(std::uint8_t byte) {
  // With command 0 the instrument ignores every byte. Otherwise it ignores the chosen byte only
  // where a command is expected; the same value inside a payload is data. An ignored write command
  // does not become pending, so the bytes after it are taken as commands.
  if (fault_.kind == FaultKind::Silent &&
      (fault_.command == 0 || (!pendingCommand_ && byte == fault_.command)))
    return {};
  return pendingCommand_ ? ReceivePayload(byte) : ReceiveCommand(byte);
}

void Instrument::ResetFraming() {
  pendingCommand_ = 0;
  payload_.clear();
  chunkFill_ = 0;
}

// Probe and disconnect share these faults. With the no-acknowledge fault no branch fills the
// answer, so the empty reaction stands for silence.
Reaction Instrument::AnswerLinkByte(std::uint8_t byte, const std::vector<std::uint8_t>& answer) const {
  Reaction r;
  if (FaultOn(FaultKind::HangUp, byte)) {
    r.hangUp = true;
  } else if (FaultOn(FaultKind::WrongAck, byte)) {
    r.answer = {fault_.wrongAck};
  } else if (!FaultOn(FaultKind::NoAck, byte)) {
    r.answer = answer;
  }
  return r;
}

Reaction Instrument::ReceiveCommand(std::uint8_t command) {
  if (command == kProbe) return AnswerLinkByte(command, probeAnswer_);
  if (command == kDisconnect) return AnswerLinkByte(command, {kAck});
  Reaction r;
  // The command letter itself gets no answer; the first acknowledgement follows the first full
  // chunk of payload.
  if (IsWriteCommand(command)) {
    pendingCommand_ = command;
    payload_.clear();
    chunkFill_ = 0;
    return r;
  }
  if (!IsReadCommand(command)) return r;
  if (FaultOn(FaultKind::HangUp, command)) {
    r.hangUp = true;
    return r;
  }
  std::vector<std::uint8_t> payload = ReadPayload(command);
  // The echo still goes out in full. A position past the end is cut to the payload's length and
  // then changes nothing.
  if (FaultOn(FaultKind::ShortPayload, command)) payload.resize(std::min(fault_.position, payload.size()));
  // Flipping bit 0x20 changes the case of an ASCII letter, so 'a' (0x61) is echoed as 'A' (0x41).
  r.answer.push_back(FaultOn(FaultKind::WrongEcho, command) ? static_cast<std::uint8_t>(command ^ 0x20)
                                                            : command);
  r.answer.insert(r.answer.end(), payload.begin(), payload.end());
  return r;
}

Reaction Instrument::ReceivePayload(std::uint8_t byte) {
  Reaction r;
  const std::uint8_t command = pendingCommand_;
  // Tested before the byte is kept, so position 0 hangs up on the first payload byte and position
  // 5 on the sixth.
  if (FaultOn(FaultKind::HangUp, command) && payload_.size() == fault_.position) {
    ResetFraming();
    r.hangUp = true;
    return r;
  }
  payload_.push_back(byte);
  if (++chunkFill_ < ChunkSize(command)) return r;
  chunkFill_ = 0;
  // Numbers the chunk just completed from 0: with one-byte chunks the third byte gives 3 / 1 - 1 =
  // 2.
  const std::size_t chunk = payload_.size() / ChunkSize(command) - 1;
  const bool faulty = fault_.position == chunk &&
                      (FaultOn(FaultKind::NoAck, command) || FaultOn(FaultKind::WrongAck, command));
  if (faulty) {
    if (fault_.kind == FaultKind::WrongAck) r.answer = {fault_.wrongAck};
    // The transfer ends here with nothing stored, and the next byte is read as a command.
    ResetFraming();
    return r;
  }
  r.answer = {kAck};
  // Reached only at the end of a chunk, so a payload length must be a multiple of its chunk size
  // to be stored.
  if (payload_.size() == PayloadLength(command)) {
    // Flips the lowest bit of one byte, while the acknowledgement and the stored flag stay as
    // usual. The difference is thus in the memory, not on the line.
    if (FaultOn(FaultKind::StoreAltered, command) && fault_.position < payload_.size())
      payload_[fault_.position] ^= 0x01;
    // Must come before the reset, which clears the payload passed here by reference.
    Store(command, payload_);
    ResetFraming();
    r.stored = true;
  }
  return r;
}

// The byte order differs by field: dates and coefficient go low byte first, serial number and
// checksum high byte first. Coefficient 1234 (0x04D2) is sent as D2 04, serial number 4711
// (0x1267) as 12 67. Store must use the same orders, or a value written and read back comes out
// swapped.
std::vector<std::uint8_t> Instrument::ReadPayload(std::uint8_t command) const {
  const Memory& m = memory_;
  if (const int date = DateIndex(command); date >= 0)
    return {Low(m.dateCodes[date]), High(m.dateCodes[date])};
  switch (command) {
    case kReadRangeCount:
      return {m.rangeCountByte};
    case kReadRangeTable:
      return {m.ranges.begin(), m.ranges.end()};
    case kReadCoefficient:
      return {Low(m.coefficient), High(m.coefficient)};
    case kReadSerialNo:
      return {High(m.serialNo), Low(m.serialNo)};
    case kReadInfoText:
      return {m.infoText.begin(), m.infoText.end()};
    case kReadCrc:
      return {High(m.crc), Low(m.crc)};
    default:
      return {};
  }
}

// Expects a complete payload, as the fixed indexes and whole-array copies do not check its length.
// ReceivePayload calls it when the expected length is reached.
void Instrument::Store(std::uint8_t command, const std::vector<std::uint8_t>& p) {
  Memory& m = memory_;
  if (const int date = DateIndex(command); date >= 0) {
    m.dateCodes[date] = Word(p[1], p[0]);
    return;
  }
  switch (command) {
    case kWriteRangeCount:
      m.rangeCountByte = p[0];
      break;
    case kWriteRangeTable:
      std::copy(p.begin(), p.end(), m.ranges.begin());
      break;
    case kWriteCoefficient:
      m.coefficient = Word(p[1], p[0]);
      break;
    case kWriteSerialNo:
      m.serialNo = Word(p[0], p[1]);
      break;
    case kWriteInfoText:
      std::copy(p.begin(), p.end(), m.infoText.begin());
      break;
    case kWriteCurves:
      std::copy(p.begin(), p.end(), m.curves.begin());
      break;
    case kWriteCrc:
      // Keeps the sum the sender gave, without comparing it with the memory. Storing other fields
      // does not update it either, so the sender has to write a new one after changing data it
      // covers.
      m.crc = Word(p[0], p[1]);
      break;
    default:
      break;
  }
}

}  // namespace zorv::sim
