// The virtual instrument's protocol engine byte by byte, its faults, and the files it saves and
// writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sim/instrument.h"
#include "tests/support/temp_folder.h"

using namespace zorv;
using namespace zorv::sim;

using Bytes = std::vector<std::uint8_t>;

namespace {

// Values whose two bytes differ, so that a swapped byte order shows.
Memory Sample() {
  // The curves stay as the factory image has them. The checksum is put in by hand, not worked out
  // from the other fields, so a test reading it back sees the stored value and not a fresh
  // calculation.
  Memory m = FactoryMemory();
  m.dateCodes = {0x1234, 0x2345, 0x3456};
  m.rangeCountByte = 43;
  for (std::size_t i = 0; i < kRangeEntries; ++i) m.ranges[i] = static_cast<std::uint8_t>(255 - i);
  m.coefficient = 0xABCD;
  m.serialNo = 0x4711;
  m.infoText.fill('i');
  m.crc = 0x9876;
  return m;
}

// Gives the bytes to the instrument one at a time and joins its answers in order, so it shows what
// was answered but not after which byte. The hang-up flag is set and not cleared here: the caller
// must start it at false. Feeding goes on after a hang-up, and the stored flag of each reaction is
// dropped.
Bytes Feed(Instrument& instrument, const Bytes& bytes, bool* hangUp = nullptr) {
  Bytes answer;
  for (std::uint8_t b : bytes) {
    const Reaction r = instrument.Receive(b);
    answer.insert(answer.end(), r.answer.begin(), r.answer.end());
    if (hangUp && r.hangUp) *hangUp = true;
  }
  return answer;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Values wrap past 255 to 0 through the cast. The write cases fill their expected arrays with the
// same formula, so payload and expectation must start from the same number.
Bytes Counting(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so callers check
// the size or the contents afterwards. Binary mode keeps line-end bytes unchanged.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A case's name as a test name: letters and digits, everything else an underscore.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest needs the names within one suite to be unique, so two cases must differ in more
  // than punctuation: "a-b" and "a b" would both become "a_b".
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Named cases print as their names, not as a dump of the memory image in them.
struct ReadCase {
  std::string name;
  std::uint8_t command;
  Bytes payload;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the case type.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadAnswers : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswers, CommandEchoedThenPayload) {
  const ReadCase& c = GetParam();
  Instrument instrument(Sample());
  // A read answers with the lower-case command itself and then the payload, with no
  // acknowledgement byte between or after them.
  const Bytes expected = Cat({{c.command}, c.payload});
  EXPECT_EQ(Feed(instrument, {c.command}), expected);
  // Answered the same again: a read leaves nothing behind.
  EXPECT_EQ(Feed(instrument, {c.command}), expected);
}

// The two-byte fields do not share one byte order. The date code 0x1234 comes as 0x34, 0x12 and
// the coefficient 0xABCD as 0xCD, 0xAB, but the serial number 0x4711 comes as 0x47, 0x11, and the
// checksum is high byte first too.
std::vector<ReadCase> ReadCases() {
  const Memory m = Sample();
  return {{"w low first", 'w', {0x34, 0x12}},
          {"s low first", 's', {0x45, 0x23}},
          {"d low first", 'd', {0x56, 0x34}},
          {"z count byte", 'z', {43}},
          {"p entry 0 first", 'p', Bytes(m.ranges.begin(), m.ranges.end())},
          {"k low first", 'k', {0xCD, 0xAB}},
          {"n high first", 'n', {0x47, 0x11}},
          {"t 53 bytes", 't', Filled(kInfoTextBytes, 'i')},
          {"c high first", 'c', {0x98, 0x76}}};
}

INSTANTIATE_TEST_SUITE_P(Instrument, ReadAnswers, ::testing::ValuesIn(ReadCases()), CaseName<ReadCase>);

TEST(Instrument, LinkBytes) {
  Instrument instrument;
  EXPECT_EQ(Feed(instrument, {kProbe}), Bytes{kAck});
  EXPECT_EQ(Feed(instrument, {kDisconnect}), Bytes{kAck});
  // The probe answer can be any run of bytes, not just another single one; both bytes must come
  // back for the one probe.
  instrument.setProbeAnswer({0x03, 0xFF});
  EXPECT_EQ(Feed(instrument, {kProbe}), (Bytes{0x03, 0xFF}));
}

TEST(Instrument, UnknownBytesIgnored) {
  Instrument instrument;
  EXPECT_EQ(Feed(instrument, {0x00, 0x01, 'x', 'A', 'q', 0xFF, 0x7F}), Bytes{});
  EXPECT_TRUE(instrument.memory() == FactoryMemory());
  // Shows that none of the unknown bytes opened a write: had one done so, the probe would have
  // been taken as payload.
  EXPECT_EQ(Feed(instrument, {kProbe}), Bytes{kAck});
}

struct WriteCase {
  std::string name;
  std::uint8_t command;
  Bytes payload;
  // The whole memory after the write, not just the written field, so a write that spills into a
  // neighbouring field fails as well.
  Memory expected;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteStored : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteStored, WhenComplete) {
  const WriteCase& c = GetParam();
  Instrument instrument;
  // The command byte of a write gets no answer; acknowledgements begin with the first payload
  // byte.
  ASSERT_EQ(Feed(instrument, {c.command}), Bytes{});
  for (std::size_t i = 0; i < c.payload.size(); ++i) {
    // Checked before every payload byte, so a field stored in halves is caught. For the serial
    // number the memory must still be the factory one after 0x12 has been acknowledged, and change
    // only with 0x34.
    ASSERT_TRUE(instrument.memory() == FactoryMemory()) << "before payload byte " << i;
    const Reaction r = instrument.Receive(c.payload[i]);
    ASSERT_EQ(r.answer, Bytes{kAck}) << "payload byte " << i;
    ASSERT_EQ(r.stored, i + 1 == c.payload.size()) << "payload byte " << i;
  }
  EXPECT_TRUE(instrument.memory() == c.expected);
  // Back in command state: the next byte is a command again, not payload.
  EXPECT_EQ(Feed(instrument, {kProbe}), Bytes{kAck});
}

std::vector<WriteCase> WriteCases() {
  const Memory m = FactoryMemory();
  std::vector<WriteCase> cases;
  // Takes the command as a plain char so that the rows can use letters, and converts it once here.
  auto row = [&](const char* name, char command, const Bytes& payload, const Memory& expected) {
    cases.push_back({name, static_cast<std::uint8_t>(command), payload, expected});
  };
  // The expected image goes back to the factory one before each row, so that exactly one field
  // differs in it. Its checksum is left as it was: a write of another field does not bring the
  // checksum up to date.
  Memory e = m;
  e.dateCodes[0] = 0x1234;
  row("W low first", 'W', {0x34, 0x12}, e);
  e = m;
  e.dateCodes[1] = 0x1234;
  row("S low first", 'S', {0x34, 0x12}, e);
  e = m;
  e.dateCodes[2] = 0x1234;
  row("D low first", 'D', {0x34, 0x12}, e);
  e = m;
  e.rangeCountByte = 0;
  // The factory count is 128, so a stored zero shows as a change, and zero is kept as an ordinary
  // value.
  row("Z byte as is", 'Z', {0x00}, e);
  e = m;
  for (std::size_t i = 0; i < kRangeEntries; ++i) e.ranges[i] = static_cast<std::uint8_t>(100 + i);
  row("P entry 0 first", 'P', Counting(kRangeEntries, 100), e);
  e = m;
  e.coefficient = 0x1234;
  row("K low first", 'K', {0x34, 0x12}, e);
  e = m;
  e.serialNo = 0x1234;
  row("N high first", 'N', {0x12, 0x34}, e);
  e = m;
  for (std::size_t i = 0; i < kInfoTextBytes; ++i) e.infoText[i] = static_cast<std::uint8_t>(0xA0 + i);
  row("T 53 bytes", 'T', Counting(kInfoTextBytes, 0xA0), e);
  e = m;
  e.crc = 0x1234;
  row("C high first", 'C', {0x12, 0x34}, e);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Instrument, WriteStored, ::testing::ValuesIn(WriteCases()), CaseName<WriteCase>);

TEST(Instrument, CurvesAcknowledgedPerChunk) {
  Instrument instrument;
  EXPECT_TRUE(instrument.Receive(kWriteCurves).answer.empty());
  CurvesBlock block;
  // Neighbouring bytes differ by 13, and the pattern repeats only after 256 bytes, which is 8
  // chunks of 32. Two chunks swapped within such a run would therefore show: they start with 7,
  // 167, 71, 231 and so on.
  for (std::size_t i = 0; i < kCurvesBytes; ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 7);
  const CurvesBlock before = instrument.memory().curves;
  int acks = 0;
  for (std::size_t i = 0; i < kCurvesBytes; ++i) {
    const Reaction r = instrument.Receive(block[i]);
    // True at bytes 31, 63 and so on up to 7679. The 7680 bytes in chunks of 32 give the 240
    // acknowledgements counted below; the bytes between get an empty answer.
    const bool chunkEnd = (i + 1) % kCurvesChunk == 0;
    ASSERT_EQ(r.answer, chunkEnd ? Bytes{kAck} : Bytes{}) << "curves byte " << i;
    acks += chunkEnd;
    // The last byte is left out because the block is stored with it. Up to then the old curves
    // must be whole, even though 239 chunks have been acknowledged.
    if (i + 1 < kCurvesBytes) {
      ASSERT_TRUE(instrument.memory().curves == before) << "curves byte " << i;
    }
  }
  EXPECT_EQ(acks, 240);
  EXPECT_TRUE(instrument.memory().curves == block);
  EXPECT_EQ(instrument.memory().crc, FactoryMemory().crc);  // only "C" changes the checksum
}

struct FaultCase {
  std::string name;
  FaultKind kind;
  // Zero makes the fault apply whatever the command, as the silent cases show with a probe, a read
  // and a write; another value limits it to that command byte.
  int command;
  // What it counts depends on the case: the payload byte of a write from 0, the chunk for curves,
  // or how many payload bytes a shortened read still sends. A hang-up on a read ignores it: the
  // row with 5 uses a payload of only two bytes.
  int position;
  Bytes input;
  Bytes answer;
  bool hangUp;
  bool stored;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AnswerHangUpAndStore) {
  const FaultCase& c = GetParam();
  Instrument instrument;
  instrument.setFault({c.kind, static_cast<std::uint8_t>(c.command), static_cast<std::size_t>(c.position)});
  bool hungUp = false;
  EXPECT_EQ(Feed(instrument, c.input, &hungUp), c.answer);
  EXPECT_EQ(hungUp, c.hangUp);
  // Compares with the factory image, so the data of a row expected to be stored must differ from
  // it: the serial number 0x1234 does, as the factory one is 0x1267.
  EXPECT_EQ(instrument.memory() != FactoryMemory(), c.stored);
  // The fault stays until it is cleared.
  bool again = false;
  // The same input on the same instrument also shows that the fault left no half-finished command
  // behind, which would shift the second round by some bytes. After a hang-up the engine still
  // takes bytes: it only reports the hang-up.
  EXPECT_EQ(Feed(instrument, c.input, &again), c.answer);
  EXPECT_EQ(again, c.hangUp);
  // A default fault means none, so this clears it, and the probe gets its usual answer.
  instrument.setFault({});
  EXPECT_EQ(Feed(instrument, {kProbe}), Bytes{kAck});
}

std::vector<FaultCase> FaultCases() {
  const Memory m = FactoryMemory();
  const Bytes ranges(m.ranges.begin(), m.ranges.end());
  const Bytes serialWrite{'N', 0x12, 0x34};
  const Bytes curvesWrite = Cat({{'B'}, Filled(kCurvesBytes, 0x55)});
  // A missing or wrong acknowledgement also gives up the write, so nothing is stored. With chunk 0
  // of the curves answered wrongly, the remaining 7648 bytes bring no answer at all; with chunk
  // 239 wrong, 239 good answers come before the bad one and the block is still not kept.
  return {
      {"silent probe", FaultKind::Silent, 0, 0, {kProbe}, {}, false, false},
      {"silent read", FaultKind::Silent, 0, 0, {'w'}, {}, false, false},
      {"silent write", FaultKind::Silent, 0, 0, serialWrite, {}, false, false},
      {"silent on one command", FaultKind::Silent, 'k', 0, {'k', 'n'}, {'n', 0x12, 0x67}, false, false},
      {"wrong echo", FaultKind::WrongEcho, 'n', 0, {'n'}, {'N', 0x12, 0x67}, false, false},
      {"wrong echo other command", FaultKind::WrongEcho, 'n', 0, {'k'}, {'k', 0xD2, 0x04}, false, false},
      {"short payload",
       FaultKind::ShortPayload,
       'p',
       10,
       {'p'},
       Cat({{'p'}, Bytes(ranges.begin(), ranges.begin() + 10)}),
       false,
       false},
      {"short payload none", FaultKind::ShortPayload, 'k', 0, {'k'}, {'k'}, false, false},
      {"no ack byte 1", FaultKind::NoAck, 'N', 1, serialWrite, {kAck}, false, false},
      {"no ack byte 0 then command",
       FaultKind::NoAck,
       'N',
       0,
       Cat({serialWrite, {kProbe}}),
       {kAck},
       false,
       false},
      {"no ack probe", FaultKind::NoAck, kProbe, 0, {kProbe, 'z'}, {'z', 128}, false, false},
      {"no ack disconnect", FaultKind::NoAck, kDisconnect, 0, {kDisconnect, kProbe}, {kAck}, false, false},
      {"no ack other command", FaultKind::NoAck, 'T', 4, serialWrite, {kAck, kAck}, false, true},
      {"wrong ack", FaultKind::WrongAck, 'N', 1, serialWrite, {kAck, 0x02}, false, false},
      {"wrong ack chunk 0", FaultKind::WrongAck, 'B', 0, curvesWrite, {0x02}, false, false},
      {"wrong ack last chunk", FaultKind::WrongAck, 'B', 239, curvesWrite, Cat({Filled(239, kAck), {0x02}}),
       false, false},
      {"wrong ack probe", FaultKind::WrongAck, kProbe, 0, {kProbe}, {0x02}, false, false},
      {"hang-up on write byte", FaultKind::HangUp, 'N', 1, serialWrite, {kAck}, true, false},
      {"hang-up on read", FaultKind::HangUp, 'n', 5, {'n'}, {}, true, false},
      {"hang-up on probe", FaultKind::HangUp, kProbe, 0, {kProbe}, {}, true, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Instrument, Faults, ::testing::ValuesIn(FaultCases()), CaseName<FaultCase>);

// A write taken in full and acknowledged, kept with one payload bit wrong: what a verify must catch.
struct AlteredCase {
  std::string name;
  int command;
  // Index of the spoilt payload byte in the order sent, which for the coefficient makes 1 the high
  // byte.
  int position;
  Bytes input;
  Bytes readCommand;
  Bytes readBack;
};
void PrintTo(const AlteredCase& c, std::ostream* os) { *os << c.name; }

class StoreAltered : public ::testing::TestWithParam<AlteredCase> {};

TEST_P(StoreAltered, AcknowledgedButKeptWrong) {
  const AlteredCase& c = GetParam();
  Instrument instrument;
  instrument.setFault(
      {FaultKind::StoreAltered, static_cast<std::uint8_t>(c.command), static_cast<std::size_t>(c.position)});
  // One acknowledgement for each byte but the command, so the tool sees nothing unusual while
  // writing; only reading back tells.
  EXPECT_EQ(Feed(instrument, c.input), Filled(c.input.size() - 1, kAck));
  EXPECT_EQ(Feed(instrument, c.readCommand), c.readBack);
}

// The lowest bit of the chosen byte is flipped: serial number bytes 0x01, 0x02 read back as 0x01,
// 0x03, and coefficient bytes 0x34, 0x12 as 0x34, 0x13. The last row shows that a fault set for
// one command leaves another's write alone.
INSTANTIATE_TEST_SUITE_P(
    Instrument, StoreAltered,
    ::testing::Values(AlteredCase{"serial low byte", 'N', 1, {'N', 0x01, 0x02}, {'n'}, {'n', 0x01, 0x03}},
                      AlteredCase{
                          "coefficient high byte", 'K', 1, {'K', 0x34, 0x12}, {'k'}, {'k', 0x34, 0x13}},
                      AlteredCase{"other command kept", 'K', 0, {'N', 0x01, 0x02}, {'n'}, {'n', 0x01, 0x02}}),
    CaseName<AlteredCase>);

// WrongAck answers with the byte it is given; 0x02 when none is.
struct WrongAckCase {
  std::string name;
  int command;
  int position;
  int wrong;
  Bytes input;
  Bytes answer;
};
void PrintTo(const WrongAckCase& c, std::ostream* os) { *os << c.name; }

class WrongAckByte : public ::testing::TestWithParam<WrongAckCase> {};

TEST_P(WrongAckByte, AnsweredWithTheGivenByte) {
  const WrongAckCase& c = GetParam();
  // The fault table above leaves this byte unset and expects 0x02 in its answers, so the default
  // is pinned here.
  EXPECT_EQ(Fault{}.wrongAck, std::uint8_t{0x02});
  Fault fault{FaultKind::WrongAck, static_cast<std::uint8_t>(c.command),
              static_cast<std::size_t>(c.position)};
  fault.wrongAck = static_cast<std::uint8_t>(c.wrong);
  Instrument instrument;
  instrument.setFault(fault);
  EXPECT_EQ(Feed(instrument, c.input), c.answer);
  // The byte answered wrongly must not complete its write, so the factory image has to survive
  // every row.
  EXPECT_TRUE(instrument.memory() == FactoryMemory());
}

std::vector<WrongAckCase> WrongAckCases() {
  const Bytes serialWrite{'N', 0x12, 0x34};
  std::vector<WrongAckCase> cases;
  for (int wrong : {0x02, 0x06, 0xFF}) {
    const auto b = static_cast<std::uint8_t>(wrong);
    // Room for two hex digits and the terminating zero, enough for values up to 0xFF. The digits
    // keep the test names apart between rounds of the loop.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", wrong);
    cases.push_back({std::string("N byte 1 ") + hex, 'N', 1, wrong, serialWrite, {kAck, b}});
    // One chunk is enough to draw the answer, so the row sends 32 curve bytes instead of the full
    // block.
    cases.push_back(
        {std::string("B chunk 0 ") + hex, 'B', 0, wrong, Cat({{'B'}, Filled(kCurvesChunk, 0x55)}), {b}});
    cases.push_back({std::string("probe ") + hex, kProbe, 0, wrong, {kProbe}, {b}});
    cases.push_back({std::string("disconnect ") + hex, kDisconnect, 0, wrong, {kDisconnect}, {b}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Instrument, WrongAckByte, ::testing::ValuesIn(WrongAckCases()),
                         CaseName<WrongAckCase>);

TEST(Instrument, ResetFramingDropsHalfCommand) {
  Instrument instrument;
  EXPECT_EQ(Feed(instrument, {'W', 0x11}), Bytes{kAck});
  // Without this the next byte, 'w' (0x77), would be taken as the high half of the date code:
  // 0x7711 would be stored and a single acknowledgement returned instead of the read answer.
  instrument.ResetFraming();
  const std::uint16_t code = FactoryMemory().dateCodes[0];
  EXPECT_EQ(Feed(instrument, {'w'}),
            (Bytes{'w', static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}));
  EXPECT_TRUE(instrument.memory() == FactoryMemory());
}

TEST(Instrument, FactoryMemoryIsConsistent) {
  const Memory m = FactoryMemory();
  EXPECT_EQ(m.crc, MemoryCrc(m));
  // The comparison above would still pass if the image and its stored checksum changed together;
  // the fixed number catches that.
  EXPECT_EQ(m.crc, std::uint16_t{0xE7ED});  // worked out apart from both CRCs
  EXPECT_EQ(m.rangeCountByte, std::uint8_t{128});
  EXPECT_EQ(m.dateCodes[0], std::uint16_t{5434});  // 2024.03.05
  EXPECT_TRUE(m.curves != CurvesBlock{});
  Memory other = m;
  // Flips one bit in the very last curve byte, which shows that the checksum reaches the end of
  // the block.
  other.curves[7679] ^= 1;
  EXPECT_NE(MemoryCrc(other), m.crc);
}

TEST(Instrument, SaveLoadRoundTrip) {
  const TempFolder dir("zorv-instrument-");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "state";
  Memory saved = Sample();
  // Marks both ends of the curves, so that a block saved or loaded a byte off, or cut short, does
  // not compare equal.
  saved.curves[0] = 0xEE;
  saved.curves[kCurvesBytes - 1] = 0x11;
  std::string error;
  ASSERT_TRUE(SaveMemory(saved, path, &error)) << error;
  Memory loaded;
  ASSERT_TRUE(LoadMemory(&loaded, path, &error)) << error;
  EXPECT_TRUE(loaded == saved);
}

struct RefusedCase {
  const char* name;
  int cut;  // bytes taken off (negative: added) the end of a good file
  bool spoilMagic;
};

class LoadRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LoadRefuses, OtherFiles) {
  const RefusedCase& c = GetParam();
  const TempFolder dir("zorv-instrument-");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "state";
  ASSERT_TRUE(SaveMemory(Sample(), path));
  std::string data = ReadAll(path);
  // Fixes the size of a good file. The "empty" row takes off exactly this many bytes, so its
  // number has to change together with this one.
  ASSERT_EQ(data.size(), 7882u);
  data = c.cut >= 0 ? data.substr(0, data.size() - static_cast<std::size_t>(c.cut))
                    : data + std::string(static_cast<std::size_t>(-c.cut), '\0');
  // Needs at least one byte left, so a row must not both empty the file and spoil its start.
  if (c.spoilMagic) data[0] = 'X';
  {
    // The inner block closes the stream, so the changed bytes are in the file before it is loaded.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file.is_open());
    file << data;
  }
  // The file was made from the sample image, so any field copied before the refusal would show
  // against the factory values below.
  Memory memory = FactoryMemory();
  std::string error;
  EXPECT_FALSE(LoadMemory(&memory, path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(memory == FactoryMemory());
  EXPECT_FALSE(LoadMemory(&memory, dir / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Instrument, LoadRefuses,
                         ::testing::Values(RefusedCase{"one byte short", 1, false},
                                           RefusedCase{"one byte long", -1, false},
                                           RefusedCase{"empty", 7882, false},
                                           RefusedCase{"other magic", 0, true}),
                         CaseName<RefusedCase>);

TEST(Instrument, ReferenceFileLayout) {
  const TempFolder dir("zorv-instrument-");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "zorv5000.bin";
  const CurvesBlock curves = FactoryMemory().curves;
  std::string error;
  ASSERT_TRUE(WriteReferenceFile(curves, path, &error)) << error;
  const std::string data = ReadAll(path);
  ASSERT_EQ(data.size(), 8064u);
  // A search from the end limited to position 0 matches only at the very start, so this is a
  // prefix test.
  EXPECT_EQ(data.rfind("ZORV reference", 0), 0u);
  // The curves begin at byte 384 and run unchanged to the end of the file: 384 + 7680 = 8064.
  EXPECT_EQ(data.substr(384), std::string(reinterpret_cast<const char*>(curves.data()), curves.size()));
}

}  // namespace
