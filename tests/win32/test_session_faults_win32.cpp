// The session's writes through a Windows COM port against an instrument that fails in mid-write,
// and the read and both writes on a line paced at 9600 baud against their time on the wire. Each
// case runs on the spare port with the instrument its ctest entry starts (tests/win32/CMakeLists.txt
// names the zorv-sim options beside the case).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "protocol/checksum.h"
#include "protocol/commands.h"
#include "session/session.h"
#include "tests/win32/instrument_memory.h"

using namespace zorv;
using zorv::wine::InstrumentPort;
using zorv::wine::LoadSavedMemory;
using zorv::wine::SavedMemory;

namespace {

// The factory memory of the virtual instrument: serial number 4711, coefficient 1234.
constexpr std::uint16_t kFactorySerialNo = 4711;
constexpr std::uint16_t kFactoryCoefficient = 1234;

CurvesBlock ReferenceCurves() {
  CurvesBlock curves{};
  EXPECT_EQ(ReadReferenceFile(wine::Env("ZORV_INSTRUMENT_REFERENCE", ""), &curves), ReferenceRead::Ok);
  return curves;
}

ParameterSet ReadSet() {
  Session s;
  EXPECT_TRUE(s.Open(InstrumentPort()));
  ParameterSet set;
  const Outcome o = s.Read(&set);
  EXPECT_TRUE(o.ok()) << FailureKindName(o.kind) << " at " << o.command;
  return set;
}

// A set that differs from the factory's in every field the faults below come between.
ParameterSet Changed(const ParameterSet& from, const CurvesBlock& curves) {
  ParameterSet set = from;
  set.serialNo = 0x0102;
  set.coefficient = 0x1234;
  for (std::size_t i = 0; i < set.infoText.size(); ++i)
    set.infoText[i] = static_cast<std::uint8_t>('a' + i % 26);
  for (std::size_t i = 0; i < set.ranges.size(); ++i) set.ranges[i] = static_cast<std::uint8_t>(127 - i);
  set.crc = ChecksumOf(set, curves);
  return set;
}

CurvesBlock OtherCurves() {
  CurvesBlock curves;
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return curves;
}

Outcome WriteOnce(const ParameterSet& set, const CurvesBlock* curves) {
  Session s;
  PortOpenError why;
  EXPECT_TRUE(s.Open(InstrumentPort(), &why)) << why.reason;
  return s.Write(set, curves);
}

// --fault noack:T:4: the fifth byte of the info text gets no acknowledgement. The write stops
// there: what went before is stored, the info text and everything after it is not.
TEST(WriteFaults, MissingAcknowledgementInTheInfoText) {
  const ParameterSet factory = ReadSet();
  const ParameterSet set = Changed(factory, ReferenceCurves());
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = WriteOnce(set, nullptr);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.kind, FailureKind::MissingAck) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, kWriteInfoText);
  EXPECT_EQ(o.chunk, 4u);
  // One acknowledgement's deadline (1 + 500 ms), not one per byte still to come.
  EXPECT_LT(ms, 1500) << ms;
  SavedMemory stored;
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_EQ(stored.set.serialNo, 0x0102);
  EXPECT_EQ(stored.set.coefficient, 0x1234);
  EXPECT_EQ(stored.set.infoText, factory.infoText);
  EXPECT_EQ(stored.set.ranges, factory.ranges);
  EXPECT_EQ(stored.set.crc, factory.crc);
}

// --fault wrongack:B:3: the fourth 32-byte chunk of the curves is answered with another byte.
TEST(WriteFaults, WrongAcknowledgementInTheCurves) {
  const ParameterSet factory = ReadSet();
  const CurvesBlock curves = OtherCurves();
  const ParameterSet set = Changed(factory, curves);
  const Outcome o = WriteOnce(set, &curves);
  EXPECT_EQ(o.kind, FailureKind::WrongAck) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, kWriteCurves);
  EXPECT_EQ(o.chunk, 3u);
  EXPECT_NE(o.answer, kAck);
  SavedMemory stored;
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_EQ(stored.set.ranges, set.ranges);  // P comes before B
  EXPECT_TRUE(stored.curves == ReferenceCurves());
  EXPECT_EQ(stored.set.crc, factory.crc);
}

// --fault hangup:B:100: the instrument's side closes after payload byte 100 of the curves
// (chunk 3), as a USB adapter pulled out in mid-write.
TEST(WriteFaults, HangUpInTheCurves) {
  const ParameterSet factory = ReadSet();
  const CurvesBlock curves = OtherCurves();
  const ParameterSet set = Changed(factory, curves);
  const Outcome o = WriteOnce(set, &curves);
  EXPECT_FALSE(o.ok());
  // Windows ends the write on a vanished device; Wine on a hung-up pty lets the bytes go and the
  // acknowledgement never comes.
  EXPECT_TRUE(o.kind == FailureKind::HangUp || o.kind == FailureKind::MissingAck) << FailureKindName(o.kind);
  EXPECT_EQ(o.command, kWriteCurves);
  EXPECT_EQ(o.chunk, 3u);
  SavedMemory stored;
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_TRUE(stored.curves == ReferenceCurves());
  EXPECT_EQ(stored.set.crc, factory.crc);
}

// --pace: 9600 baud 8N1, 10 bits a byte. Bytes on the wire, counted from the command table of the
// instrument: a read sends 9 letters and gets 9 echoes, the range count's byte, 3 dates of 2
// bytes, 128 ranges, 3 words and 53 bytes of text; a write sends 9 letters and 194 payload bytes,
// each acknowledged by one byte, and with the curves 1 more letter and 7680 bytes in 240 chunks
// of 32, each acknowledged.
constexpr double kMsPerByte = 10.0 * 1000.0 / 9600.0;
constexpr int kReadBytes = 9 + 9 + 1 + 6 + 128 + 6 + 53;
constexpr int kWriteBytes = 9 + 194 + 194;
constexpr int kWriteWithCurvesBytes = kWriteBytes + 1 + 7680 + 240;

TEST(PacedLine, ReadAndBothWritesTakeTheirWireTime) {
  const CurvesBlock reference = ReferenceCurves();
  const ParameterSet set = Changed(ReadSet(), reference);
  struct Run {
    const char* what;
    int bytes;
    std::function<Outcome()> run;
  };
  ParameterSet read;
  const Run runs[] = {
      {"read", kReadBytes,
       [&] {
         Session s;
         EXPECT_TRUE(s.Open(InstrumentPort()));
         return s.Read(&read);
       }},
      {"write parameters", kWriteBytes, [&] { return WriteOnce(set, nullptr); }},
      {"write with curves", kWriteWithCurvesBytes, [&] { return WriteOnce(set, &reference); }},
  };
  for (const Run& r : runs) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = r.run();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double wire = r.bytes * kMsPerByte;
    std::printf("%s: %.0f ms, %d bytes on the wire = %.0f ms (%.2f times)\n", r.what, ms, r.bytes, wire,
                ms / wire);
    EXPECT_TRUE(o.ok()) << r.what << ": " << FailureKindName(o.kind) << " at " << o.command;
    // Never faster than the line; slower only by the turn-arounds, not by a deadline per byte.
    EXPECT_GE(ms, wire * 0.97) << r.what;
    EXPECT_LE(ms, wire * 1.5 + 250) << r.what;
  }
  SavedMemory stored;
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_EQ(stored.set, set);
  EXPECT_EQ(read.serialNo, kFactorySerialNo);
  EXPECT_EQ(read.coefficient, kFactoryCoefficient);
}

}  // namespace
