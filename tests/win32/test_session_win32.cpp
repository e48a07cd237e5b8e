// The session's read and both writes through a Windows COM port, against the Linux virtual
// instrument behind ZORV_INSTRUMENT_PORT. What the instrument stored is checked in the memory it
// saves after every write (ZORV_INSTRUMENT_STATE), not only by reading back through the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/checksum.h"
#include "protocol/parameter_set.h"
#include "refdata/reference_file.h"
#include "session/session.h"
#include "tests/win32/instrument_memory.h"

using namespace zorv;

namespace {

using wine::Env;
using wine::InstrumentPort;
using wine::LoadSavedMemory;
using wine::SavedMemory;

CurvesBlock ReferenceCurves() {
  CurvesBlock curves{};
  EXPECT_EQ(ReadReferenceFile(Env("ZORV_INSTRUMENT_REFERENCE", ""), &curves), ReferenceRead::Ok);
  return curves;
}

struct Steps : SessionObserver {
  std::string letters;
  int lastUnits = 0;
  void StepDone(const Step& step, const ParameterSet&) override { letters += static_cast<char>(step.letter); }
  void ChunkAcknowledged(const Step&, std::size_t, int units) override { lastUnits = units; }
};

ParameterSet ReadSet(Steps* steps = nullptr) {
  Session s;
  PortOpenError why;
  EXPECT_TRUE(s.Open(InstrumentPort(), &why)) << why.reason;
  ParameterSet set;
  const Outcome o = s.Read(&set, steps);
  EXPECT_TRUE(o.ok()) << FailureKindName(o.kind) << " at " << o.command;
  return set;
}

// Values that show a swapped byte or a field in the wrong place.
ParameterSet Asymmetric(const CurvesBlock& curves) {
  ParameterSet set;
  set.dateCodes = {0x1234, 0x0102, 0x2143};
  set.rangeCountByte = 0x51;
  for (std::size_t i = 0; i < set.ranges.size(); ++i) set.ranges[i] = static_cast<std::uint8_t>(127 - i);
  set.coefficient = 0x1234;
  set.serialNo = 0x0102;
  const std::string text =
      "Wine \xB3\xF3"
      "d\xBF (COM port)";
  std::copy(text.begin(), text.end(), set.infoText.begin());
  set.crc = ChecksumOf(set, curves);
  return set;
}

TEST(SessionWin32, ReadGivesTheInstrumentsValuesInOrder) {
  Steps steps;
  const ParameterSet set = ReadSet(&steps);
  EXPECT_EQ(steps.letters,
            "wsdzpknt"
            "c");
  // The virtual instrument's factory values, and a checksum that agrees with its reference file.
  EXPECT_EQ(set.serialNo, 4711);
  EXPECT_EQ(set.coefficient, 1234);
  EXPECT_EQ(set.crc, ChecksumOf(set, ReferenceCurves()));
}

class SessionWriteWin32 : public testing::TestWithParam<bool> {};

// Write parameters (no curves) and Write with calib. (curves in 32-byte chunks): the instrument
// holds the set, and the original comes back byte for byte afterwards.
TEST_P(SessionWriteWin32, InstrumentHoldsTheSetThenTheOriginalAgain) {
  const bool withCurves = GetParam();
  const CurvesBlock reference = ReferenceCurves();
  const ParameterSet original = ReadSet();
  CurvesBlock curves;
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const ParameterSet set = Asymmetric(withCurves ? curves : reference);
  ASSERT_NE(set, original);

  {
    Session s;
    ASSERT_TRUE(s.Open(InstrumentPort()));
    Steps steps;
    const Outcome o = s.Write(set, withCurves ? &curves : nullptr, &steps);
    ASSERT_TRUE(o.ok()) << FailureKindName(o.kind) << " at " << o.command << " chunk " << o.chunk;
    EXPECT_EQ(steps.letters, withCurves ? "WSDZNKTPBC" : "WSDZNKTPC");
    EXPECT_EQ(steps.lastUnits, withCurves ? 2114 : 194);
  }
  SavedMemory stored;
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_EQ(stored.set, set);
  EXPECT_TRUE(stored.curves == (withCurves ? curves : reference));
  EXPECT_EQ(ReadSet(), set);

  {
    Session s;
    ASSERT_TRUE(s.Open(InstrumentPort()));
    ASSERT_TRUE(s.Write(original, &reference).ok());
  }
  ASSERT_TRUE(LoadSavedMemory(&stored));
  EXPECT_EQ(stored.set, original);
  EXPECT_TRUE(stored.curves == reference);
  EXPECT_EQ(ReadSet(), original);
}
INSTANTIATE_TEST_SUITE_P(Curves, SessionWriteWin32, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "WithCurves" : "Parameters";
                         });

TEST(SessionWin32, ProbeAndDisconnectAreAcknowledged) {
  Session s;
  ASSERT_TRUE(s.Open(InstrumentPort()));
  EXPECT_TRUE(s.Probe().ok());
  EXPECT_TRUE(s.Disconnect().ok());
}

TEST(SessionWin32, DeadPortDoesNotOpen) {
  Session s;
  PortOpenError why;
  EXPECT_FALSE(s.Open(Env("ZORV_DEAD_PORT", "COM4"), &why));
  EXPECT_FALSE(s.isOpen());
  EXPECT_NE(why.code, 0);
  const Outcome o = s.Probe();
  EXPECT_EQ(o.kind, FailureKind::CannotOpen);
}

}  // namespace
