// The session alone against the virtual instrument on a pty: a read failing at every step, a
// write failing at every command, progress units, the stop check, probe and disconnect.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <ostream>

#include "tests/support/instrument_port.h"
#include "tests/support/session_fixture.h"

using namespace zorv;
using zorv::sim::FaultKind;
using zorv::sim::Memory;

namespace {

// What the instrument holds, as a parameter set, written out field by field.
ParameterSet SetOf(const Memory& m) {
  // The curves are left out, as a parameter set does not hold them; tests that care about them
  // compare them separately.
  ParameterSet s;
  s.dateCodes = m.dateCodes;
  s.rangeCountByte = m.rangeCountByte;
  s.ranges = m.ranges;
  s.coefficient = m.coefficient;
  s.serialNo = m.serialNo;
  s.infoText = m.infoText;
  s.crc = m.crc;
  return s;
}

// A set unlike ReadMemory() in every field.
ParameterSet Sentinel() {
  // Given to Read as the starting content, so a field that still holds its value here was not
  // touched.
  ParameterSet s;
  s.dateCodes = {7, 8, 9};
  s.rangeCountByte = 3;
  s.ranges.fill(7);
  s.coefficient = 5;
  s.serialNo = 6;
  s.infoText.fill('x');
  s.crc = 0x4321;
  return s;
}

// Notes what the session reports and checks the order of its calls on the way: a chunk is reported
// as sent with the units reached so far, then as acknowledged with more. One chunk is under way at
// a time, so `sent` exceeds `acked` by one at most.
struct Recorder : SessionObserver {
  void StepDone(const Step& step, const ParameterSet& set) override {
    steps += static_cast<char>(step.letter);
    lastSet = set;
  }
  void ChunkSent(const Step&, std::size_t, int units) override {
    ++sent;
    // The first chunk must report 0, the value lastUnits starts with.
    EXPECT_EQ(units, lastUnits);  // told before its acknowledgement is awaited
  }
  void ChunkAcknowledged(const Step&, std::size_t, int units) override {
    // Strictly greater: an acknowledged chunk must move the progress, so the units never stand
    // still or fall.
    EXPECT_GT(units, lastUnits);
    lastUnits = units;
    ++acked;
  }
  std::string steps;
  ParameterSet lastSet;
  int sent = 0;
  int acked = 0;
  int lastUnits = 0;
};

TEST(Session, ReadFillsEveryField) {
  SimOnPty sim(wire::ReadMemory());
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  ParameterSet set = Sentinel();
  Recorder r;
  const Outcome o = s.Read(&set, &r);
  ASSERT_TRUE(o.ok()) << FailureKindName(o.kind) << " " << o.command;
  EXPECT_EQ(set, SetOf(wire::ReadMemory()));
  // Each two-byte field as the instrument holds it, halves that differ: a swapped byte order shows.
  EXPECT_EQ(set.dateCodes, (std::array<std::uint16_t, 3>{1072, 30513, 11035}));
  EXPECT_EQ(set.rangeCountByte, 41);
  EXPECT_EQ(set.coefficient, 0x1234);
  EXPECT_EQ(set.serialNo, 0x0102);
  EXPECT_EQ(set.crc, 0xDD78);
  EXPECT_EQ(r.steps, "wsdzpkntc");
  // The curves are not part of a read, so they are taken from the instrument's memory here. The
  // sum over the fields just read must give the checksum that the instrument sent.
  EXPECT_EQ(ChecksumOf(set, wire::ReadMemory().curves), 0xDD78);
}

// curveByte gives the curve byte for an index. It is a plain function pointer, so the lambdas in
// the list below must not capture anything.
struct PinnedCrc {
  const char* name;
  std::uint8_t (*curveByte)(std::size_t i);
  std::uint16_t crc;
};
class WriteTextsChecksum : public testing::TestWithParam<PinnedCrc> {};
// The literal checksums the write tests send agree with the tool's sum and the instrument's.
TEST_P(WriteTextsChecksum, LiteralAgreesWithBothSums) {
  CurvesBlock curves;
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = GetParam().curveByte(i);
  const ParameterSet set = WriteTextsSet(GetParam().crc);
  EXPECT_EQ(ChecksumOf(set, curves), GetParam().crc);
  // Only the curves, the range table, the count byte and the coefficient are carried over. The
  // instrument's sum has to reach the same literal without the dates, the serial number or the
  // info text.
  Memory m;
  m.curves = curves;
  m.ranges = set.ranges;
  m.rangeCountByte = set.rangeCountByte;
  m.coefficient = set.coefficient;
  EXPECT_EQ(zorv::sim::MemoryCrc(m), GetParam().crc);
}
// The "times13" bytes keep their low eight bits: index 19 gives 252, index 20 gives 265, stored as
// 9. Such a pattern shows bytes out of place, which the two constant blocks cannot.
INSTANTIATE_TEST_SUITE_P(
    Curves, WriteTextsChecksum,
    testing::Values(PinnedCrc{"factory", [](std::size_t i) { return zorv::sim::FactoryMemory().curves[i]; },
                              kWriteTextsCrcFactoryCurves},
                    PinnedCrc{"times13", [](std::size_t i) { return static_cast<std::uint8_t>(i * 13 + 5); },
                              kWriteTextsCrcCurves13},
                    PinnedCrc{"all5A", [](std::size_t) { return std::uint8_t{0x5A}; },
                              kWriteTextsCrcCurves5A},
                    PinnedCrc{"zero", [](std::size_t) { return std::uint8_t{0}; }, kWriteTextsCrcZeroCurves}),
    [](const testing::TestParamInfo<PinnedCrc>& i) { return std::string(i.param.name); });

// A fault of the instrument and what the session makes of it.
struct StepFault {
  // Pairs what the instrument does wrong with the failure kind the session must report for it.
  FaultKind fault;
  FailureKind kind;
};

// The enum value is the index, so the names must stay in the order of FaultKind, and a new kind
// needs its name at the matching place.
const char* FaultName(FaultKind k) {
  static const char* const names[] = {"none",   "silent",    "wrong_echo", "short",
                                      "no_ack", "wrong_ack", "hang_up"};
  return names[int(k)];
}

// The failing step's letter and the fault, e.g. "z_short"; `steps` is kReadSteps or kWriteSteps.
template <const auto& steps>
std::string StepFaultName(const testing::TestParamInfo<std::tuple<int, StepFault>>& i) {
  // The step letters differ within a table, so letter and fault together make a unique test name.
  return std::string(1, static_cast<char>(steps[std::get<0>(i.param)].letter)) + "_" +
         FaultName(std::get<1>(i.param).fault);
}

class ReadFails : public testing::TestWithParam<std::tuple<int, StepFault>> {};

// Steps before the failing one are filled, it and the later ones are left alone.
TEST_P(ReadFails, AtEveryStep) {
  const int k = std::get<0>(GetParam());
  const StepFault f = std::get<1>(GetParam());
  const Step& failing = kReadSteps[k];
  SimOnPty sim(wire::ReadMemory());
  // What is still due after the first echo byte. A short payload is set to one byte less: with an
  // echo of 1 and a payload of 2, length is 2 and the instrument stops after 1. The other faults
  // need no position and get 0.
  const std::size_t length = failing.echoBytes - 1 + failing.payloadBytes;
  sim.host.setFault({f.fault, failing.letter, f.fault == FaultKind::ShortPayload ? length - 1 : 0});
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  ParameterSet set = Sentinel();
  Recorder r;
  const Outcome o = s.Read(&set, &r);
  EXPECT_EQ(o.kind, f.kind) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, failing.letter);
  // With k = 3 the observer has been told of "wsd" only; the failing step is not reported as done.
  EXPECT_EQ(r.steps, std::string("wsdzpkntc").substr(0, k));
  const ParameterSet full = SetOf(wire::ReadMemory()), before = Sentinel();
  // Each field is compared in its encoded form: those of steps before k must match the instrument,
  // the failing one and those after it must still match the sentinel. So a half-received field
  // must not be stored.
  for (int i = 0; i < 9; ++i) {
    const Field field = kReadSteps[i].fills;
    EXPECT_EQ(EncodeField(set, field), EncodeField(i < k ? full : before, field)) << FieldName(field);
  }
}

// The range leaves out its upper end: steps 0 to 8 with four faults each, 36 tests.
INSTANTIATE_TEST_SUITE_P(
    Steps, ReadFails,
    testing::Combine(testing::Range(0, 9),
                     testing::Values(StepFault{FaultKind::Silent, FailureKind::NoAnswer},
                                     StepFault{FaultKind::WrongEcho, FailureKind::WrongEcho},
                                     StepFault{FaultKind::ShortPayload, FailureKind::ShortPayload},
                                     StepFault{FaultKind::HangUp, FailureKind::HangUp})),
    StepFaultName<kReadSteps>);

class WriteSucceeds : public testing::TestWithParam<bool> {};
TEST_P(WriteSucceeds, InstrumentHoldsTheSet) {
  const bool withCurves = GetParam();
  Memory before = zorv::sim::FactoryMemory();
  SimOnPty sim(before);
  CurvesBlock curves;
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const ParameterSet set = WriteTextsSet(kWriteTextsCrcCurves13);
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  Recorder r;
  // A null pointer for the curves leaves command B out of the write.
  const Outcome o = s.Write(set, withCurves ? &curves : nullptr, &r);
  ASSERT_TRUE(o.ok()) << FailureKindName(o.kind) << " " << o.command;
  EXPECT_EQ(SetOf(sim.host.memory()), set);
  // What the instrument's own decoding stored, against literals whose two halves differ.
  const Memory& stored = sim.host.memory();
  EXPECT_EQ(stored.dateCodes, (std::array<std::uint16_t, 3>{31325, 31929, 1072}));
  EXPECT_EQ(stored.coefficient, 0x1234);
  EXPECT_EQ(stored.serialNo, 0x0102);
  // The checksum is stored as the set gives it, with or without the curves going out; Write does
  // not work out a new one for what it sends.
  EXPECT_EQ(stored.crc, 0xFB53);
  // Without curves in the write, the ones already in the instrument must stay as they were.
  EXPECT_EQ(sim.host.memory().curves, withCurves ? curves : before.curves);
  EXPECT_EQ(r.steps, withCurves ? "WSDZNKTPBC" : "WSDZNKTPC");
  // The commands other than B have 2+2+2+1+2+2+53+128+2 = 194 chunks worth one unit each. B adds
  // 240 chunks of 8 units, 1920, which makes 2114.
  EXPECT_EQ(r.lastUnits, withCurves ? 2114 : 194);
  EXPECT_EQ(r.acked, withCurves ? 194 + 240 : 194);
  EXPECT_EQ(r.sent, r.acked);
}
INSTANTIATE_TEST_SUITE_P(Curves, WriteSucceeds, testing::Bool());

class WriteFails : public testing::TestWithParam<std::tuple<int, StepFault>> {};

// Progress stops at the units acknowledged before the failing chunk; later commands never go out.
TEST_P(WriteFails, AtEveryCommand) {
  const Step& failing = kWriteSteps[std::get<0>(GetParam())];
  const StepFault f = std::get<1>(GetParam());
  const std::size_t chunks = failing.payloadBytes / failing.chunkBytes;
  const std::size_t chunk = chunks - 1;  // the last chunk: all before it acknowledged
  SimOnPty sim;
  const Memory before = sim.host.memory();
  // A hang-up is placed by the number of bytes taken, the other faults by the chunk's index, so
  // for a hang-up the index is multiplied by the chunk size.
  sim.host.setFault(
      {f.fault, failing.letter, f.fault == FaultKind::HangUp ? chunk * failing.chunkBytes : chunk});
  CurvesBlock curves;
  curves.fill(0x5A);
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  Recorder r;
  const Outcome o = s.Write(WriteTextsSet(kWriteTextsCrcCurves5A), &curves, &r);
  EXPECT_EQ(o.kind, f.kind) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, failing.letter);
  EXPECT_EQ(o.chunk, chunk);
  int units = 0;
  std::string done;
  for (const Step& step : kWriteSteps) {
    // Compares addresses, since `failing` refers to a row of this very table. The loop adds up the
    // complete rows before it.
    if (&step == &failing) break;
    units += ProgressUnits(step);
    done += static_cast<char>(step.letter);
  }
  // For T, the rows before it give 11 units and 52 of its 53 chunks were acknowledged, so the
  // progress must stand at 63.
  units += static_cast<int>(chunk) * UnitsPerChunk(failing);
  EXPECT_EQ(r.lastUnits, units);
  EXPECT_EQ(r.steps, done);
  if (failing.letter == kWriteCrc) {
    // The failure comes at the second checksum byte, so the first one alone must not change what
    // is stored.
    EXPECT_EQ(sim.host.memory().crc, before.crc);
  }
}

// Ten commands, B among them, with three faults each, 30 tests.
INSTANTIATE_TEST_SUITE_P(
    Commands, WriteFails,
    testing::Combine(testing::Range(0, 10),
                     testing::Values(StepFault{FaultKind::NoAck, FailureKind::MissingAck},
                                     StepFault{FaultKind::WrongAck, FailureKind::WrongAck},
                                     StepFault{FaultKind::HangUp, FailureKind::HangUp})),
    StepFaultName<kWriteSteps>);

// An instrument in the same process behind the session's port seam.
struct InProcess {
  explicit InProcess(const Memory& memory = zorv::sim::FactoryMemory()) : instrument(memory) {}
  // Attaches a fresh link to the instrument; what the instrument takes goes to `sent`.
  void AttachTo(Session* s) {
    // The link works on `instrument` and `sent` through pointers, so this object must stay in
    // place as long as the session exchanges bytes through it.
    auto link = std::make_unique<InstrumentPort>(&instrument);
    // Has to come before the move, which leaves `link` empty.
    link->RecordSentInto(&sent);
    s->Attach(std::move(link));
  }
  zorv::sim::Instrument instrument;
  std::vector<std::uint8_t> sent;
};

TEST(Session, StopEndsAfterTheAcknowledgedChunk) {
  InProcess sim;
  Session s;
  sim.AttachTo(&s);
  Recorder r;
  // Counts how often the session asks whether to stop. The check says yes on the twelfth question,
  // and there is one after each acknowledged chunk.
  int asked = 0;
  CurvesBlock curves{};
  const Outcome o =
      s.Write(WriteTextsSet(kWriteTextsCrcZeroCurves), &curves, &r, [&] { return ++asked == 12; });
  EXPECT_EQ(o.kind, FailureKind::Stopped);
  EXPECT_EQ(o.command, kWriteInfoText);  // W S D Z N K take 11 chunks, T's first is the 12th
  EXPECT_EQ(r.acked, 12);
  // Seven command letters, W S D Z N K T, and twelve data bytes have gone out by now, 19 in all,
  // as each of these chunks is a single byte.
  EXPECT_EQ(r.lastUnits, 12);
  // Nothing more went out after the acknowledged chunk.
  EXPECT_EQ(sim.sent.size(), 7u + 12u);
  EXPECT_EQ(sim.sent.back(), 'S');  // the info text's first byte
}

TEST(Session, StopIsNotAskedAfterTheLastChunk) {
  InProcess sim;
  Session s;
  sim.AttachTo(&s);
  int asked = 0;
  // Without curves a write has 194 chunks. The question comes after each but the last, so 193
  // times, and a yes to the last question still stops the write with one chunk unsent.
  const Outcome o = s.Write(WriteTextsSet(kWriteTextsCrcZeroCurves), nullptr, nullptr, [&] {
    ++asked;
    return asked == 193;
  });
  EXPECT_EQ(o.kind, FailureKind::Stopped);
  EXPECT_EQ(asked, 193);
  // A second instrument behind a fresh link lets the same session start over after the stopped
  // write.
  InProcess sim2;
  sim2.AttachTo(&s);
  asked = 0;
  EXPECT_TRUE(s.Write(WriteTextsSet(kWriteTextsCrcZeroCurves), nullptr, nullptr, [&] {
                 return ++asked == 194;
               }).ok());
  // The check would say yes to a 194th question. The count shows that it is not asked, so a write
  // whose last chunk is acknowledged counts as complete and not as stopped.
  EXPECT_EQ(asked, 193);
  EXPECT_EQ(SetOf(sim2.instrument.memory()), WriteTextsSet(kWriteTextsCrcZeroCurves));
}

// The port's word on how a read ended is what tells a hang-up from silence: no clock in between.
TEST(Session, HangUpAndSilenceAsTheLinkReportsThem) {
  struct Case {
    FaultKind fault;
    FailureKind kind;
  };
  for (const Case c :
       {Case{FaultKind::Silent, FailureKind::NoAnswer}, Case{FaultKind::HangUp, FailureKind::HangUp}}) {
    InProcess sim(wire::ReadMemory());
    // Step 4 is 'p', in the middle of the read, so there are fields on both sides of the failure.
    sim.instrument.setFault({c.fault, kReadSteps[4].letter, 0});
    Session s;
    sim.AttachTo(&s);
    ParameterSet set = Sentinel();
    const Outcome o = s.Read(&set, nullptr);
    EXPECT_EQ(o.kind, c.kind) << FailureKindName(o.kind);
    EXPECT_EQ(o.command, kReadSteps[4].letter);
    EXPECT_EQ(set.dateCodes, SetOf(wire::ReadMemory()).dateCodes);  // the steps before it
  }
}

struct LinkCase {
  const char* name;
  std::uint8_t command;
  FaultKind fault;
  FailureKind kind;
};
class LinkBytes : public testing::TestWithParam<LinkCase> {};
TEST_P(LinkBytes, ProbeAndDisconnect) {
  SimOnPty sim;
  sim.host.setFault({GetParam().fault, GetParam().command, 0});
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  // Both requests send one command and await one acknowledgement, so the same checks serve for
  // either.
  const Outcome o = GetParam().command == kProbe ? s.Probe() : s.Disconnect();
  EXPECT_EQ(o.kind, GetParam().kind) << FailureKindName(o.kind);
  // The command is compared only for a failure; a successful outcome is not required to name one.
  if (!o.ok()) {
    EXPECT_EQ(o.command, GetParam().command);
  }
  if (o.kind == FailureKind::WrongAck) {
    // 0x02 is what the instrument sends for a wrong acknowledgement when the fault names no other
    // byte.
    EXPECT_EQ(o.answer, 0x02);
  }
}
// Silence after a probe is a missing acknowledgement, whereas a silent read step ends as NoAnswer:
// the probe awaits an acknowledgement and no data.
INSTANTIATE_TEST_SUITE_P(
    Link, LinkBytes,
    testing::Values(LinkCase{"probe", kProbe, FaultKind::None, FailureKind::None},
                    LinkCase{"probe_silent", kProbe, FaultKind::Silent, FailureKind::MissingAck},
                    LinkCase{"probe_wrong", kProbe, FaultKind::WrongAck, FailureKind::WrongAck},
                    LinkCase{"probe_hang_up", kProbe, FaultKind::HangUp, FailureKind::HangUp},
                    LinkCase{"disconnect", kDisconnect, FaultKind::None, FailureKind::None},
                    LinkCase{"disconnect_no_ack", kDisconnect, FaultKind::NoAck, FailureKind::MissingAck},
                    LinkCase{"disconnect_wrong", kDisconnect, FaultKind::WrongAck, FailureKind::WrongAck},
                    LinkCase{"disconnect_hang_up", kDisconnect, FaultKind::HangUp, FailureKind::HangUp}),
    [](const testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

// An acknowledgement is 0x03 and nothing else: bytes one bit, two bits and all bits away fail.
const std::uint8_t kWrongBytes[] = {0x02, 0x06, 0xFF};

// A place in a write to refuse a chunk: the command and the chunk's index within it, counted from
// 0.
struct WrongAckAt {
  const char* name;
  std::uint8_t command;
  std::size_t chunk;
};
// The test library finds this by the argument's type. Without it, it would print the struct as raw
// bytes, the name's address among them.
void PrintTo(const WrongAckAt& at, std::ostream* os) { *os << at.name; }
class WrongAckByte : public testing::TestWithParam<std::tuple<WrongAckAt, std::uint8_t>> {};
TEST_P(WrongAckByte, EndsTheWrite) {
  const WrongAckAt at = std::get<0>(GetParam());
  const std::uint8_t answer = std::get<1>(GetParam());
  SimOnPty sim;
  const Memory before = sim.host.memory();
  zorv::sim::Fault fault{FaultKind::WrongAck, at.command, at.chunk};
  fault.wrongAck = answer;
  sim.host.setFault(fault);
  CurvesBlock curves;
  curves.fill(0x5A);
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  Recorder r;
  const Outcome o = s.Write(WriteTextsSet(kWriteTextsCrcCurves5A), &curves, &r);
  EXPECT_EQ(o.kind, FailureKind::WrongAck) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, at.command);
  EXPECT_EQ(o.chunk, at.chunk);
  EXPECT_EQ(o.answer, answer);
  // The refused chunk was sent but not acknowledged, and no other followed it.
  EXPECT_EQ(r.acked, r.sent - 1);
  // Not one byte after the refused chunk.
  const std::vector<std::uint8_t> sent = sim.host.bytesFromTool();
  // Each command costs one byte for its letter plus its data. For N's second chunk: W, S and D
  // take 3 bytes each, Z takes 2, then N's letter and two data bytes, 14 in all.
  std::size_t expected = 0;
  for (const Step& step : kWriteSteps) {
    expected += 1;
    if (step.letter == at.command) {
      expected += (at.chunk + 1) * step.chunkBytes;
      break;
    }
    expected += step.payloadBytes;
  }
  EXPECT_EQ(sent.size(), expected);
  EXPECT_EQ(sim.host.memory().crc, before.crc);
}
INSTANTIATE_TEST_SUITE_P(Chunks, WrongAckByte,
                         testing::Combine(testing::Values(WrongAckAt{"W_first", kWriteManufactureDate, 0},
                                                          WrongAckAt{"N_second", kWriteSerialNo, 1},
                                                          WrongAckAt{"P_last", kWriteRangeTable, 127},
                                                          WrongAckAt{"B_first", kWriteCurves, 0},
                                                          WrongAckAt{"B_middle", kWriteCurves, 120},
                                                          WrongAckAt{"C_first", kWriteCrc, 0}),
                                          testing::ValuesIn(kWrongBytes)),
                         [](const testing::TestParamInfo<std::tuple<WrongAckAt, std::uint8_t>>& i) {
                           // Adds the answer in hex, as in "N_second_06", so that the three
                           // answers for one place get different names. Eight bytes have room for
                           // the underscore, two digits and the closing zero.
                           char hex[8];
                           std::snprintf(hex, sizeof hex, "_%02X", std::get<1>(i.param));
                           return std::string(std::get<0>(i.param).name) + hex;
                         });

// The probe and the disconnect request, answered with another byte, by a fault or a probe answer.
struct WrongLinkSource {
  const char* name;
  std::uint8_t command;
  bool asProbeAnswer;
};
void PrintTo(const WrongLinkSource& source, std::ostream* os) { *os << source.name; }
class WrongLinkAnswer : public testing::TestWithParam<std::tuple<WrongLinkSource, std::uint8_t>> {};
TEST_P(WrongLinkAnswer, IsWrongAck) {
  const WrongLinkSource source = std::get<0>(GetParam());
  const std::uint8_t answer = std::get<1>(GetParam());
  SimOnPty sim;
  if (source.asProbeAnswer) {
    // The right byte after a wrong first one does not count.
    sim.host.setProbeAnswer({answer, kAck});
  } else {
    zorv::sim::Fault fault{FaultKind::WrongAck, source.command, 0};
    fault.wrongAck = answer;
    sim.host.setFault(fault);
  }
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  const Outcome o = source.command == kProbe ? s.Probe() : s.Disconnect();
  EXPECT_EQ(o.kind, FailureKind::WrongAck) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, source.command);
  // The outcome keeps the first byte received, even when the right one stands behind it.
  EXPECT_EQ(o.answer, answer);
}
INSTANTIATE_TEST_SUITE_P(Link, WrongLinkAnswer,
                         testing::Combine(testing::Values(WrongLinkSource{"probe_fault", kProbe, false},
                                                          WrongLinkSource{"probe_answer", kProbe, true},
                                                          WrongLinkSource{"disconnect_fault", kDisconnect,
                                                                          false}),
                                          testing::ValuesIn(kWrongBytes)),
                         [](const testing::TestParamInfo<std::tuple<WrongLinkSource, std::uint8_t>>& i) {
                           char hex[8];
                           std::snprintf(hex, sizeof hex, "_%02X", std::get<1>(i.param));
                           return std::string(std::get<0>(i.param).name) + hex;
                         });

// A failed open leaves the session closed but usable: later requests come back with CannotOpen, as
// for a session that has no port.
TEST(Session, OpenFailureSaysWhy) {
  Session s;
  PortOpenError error;
  EXPECT_FALSE(s.Open("/dev/zorv-no-such-port", &error));
  // The system's own error code is passed on; ENOENT says that there is no such path.
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(s.isOpen());
  ParameterSet set;
  EXPECT_EQ(s.Read(&set).kind, FailureKind::CannotOpen);
  EXPECT_EQ(s.Probe().kind, FailureKind::CannotOpen);
}

TEST(Steps, ProgressUnitsFromTheTable) {
  int units = 0;
  // Running totals after each command: T adds 53 to 11, P adds 128 to 64, B adds 1920 to 192 and C
  // the last 2. A changed row in the table moves every total from there on.
  std::vector<int> after;
  for (const Step& step : kWriteSteps) {
    units += ProgressUnits(step);
    after.push_back(units);
  }
  EXPECT_EQ(after, (std::vector<int>{2, 4, 6, 7, 9, 11, 64, 192, 2112, 2114}));
  // The bytes the tool receives in a complete read: the echo and the payload of each step, 203
  // together.
  std::size_t received = 0;
  for (const Step& step : kReadSteps) received += step.echoBytes + step.payloadBytes;
  EXPECT_EQ(received, 203u);
}

}  // namespace
