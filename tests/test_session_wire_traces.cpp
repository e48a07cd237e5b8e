// The session's traffic for every recorded transaction and fault must be the window's, byte for
// byte: tests/data/wire_traces.txt was recorded from the window before the session existed.
#include <gtest/gtest.h>

#include "tests/support/session_fixture.h"

namespace {

using wire::Action;

std::string RunSession(const wire::TraceCase& c) {
  SimOnPty sim(wire::ReadMemory());
  if (!sim.started) return "no instrument";
  sim.host.setFault(c.fault);
  sim.host.clearTrace();
  zorv::Session s;
  zorv::PortOpenError error;
  EXPECT_TRUE(s.Open(sim.device(), &error)) << error.reason;
  zorv::ParameterSet set;
  const zorv::CurvesBlock curves = wire::ReadMemory().curves;  // the matching reference file's
  switch (c.action) {
    case Action::Read:
      s.Read(&set);
      break;
    case Action::Write:
      s.Write(WriteTextsSet(kWriteTextsCrcFactoryCurves), nullptr);
      break;
    case Action::WriteWithCurves:
      s.Write(WriteTextsSet(kWriteTextsCrcFactoryCurves), &curves);
      break;
    case Action::Probe:
      // A found instrument is read at once, on a port opened anew.
      if (s.Probe().ok()) {
        s.Close();
        EXPECT_TRUE(s.Open(sim.device(), &error));
        s.Read(&set);
      }
      break;
    case Action::Disconnect:
      s.Disconnect();
      break;
    case Action::Close:
      s.Disconnect(false);
      break;
  }
  s.Close();
  return sim.Traffic();
}

class WireTraces : public testing::TestWithParam<wire::TraceCase> {};

TEST_P(WireTraces, SameBytesAsTheWindowSent) {
  std::string error;
  static const auto expected = wire::LoadTraces(ZORV_WIRE_TRACES, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(expected.count(GetParam().name), 1u) << GetParam().name;
  EXPECT_EQ(RunSession(GetParam()), expected.at(GetParam().name));
}

std::string TestName(const testing::TestParamInfo<wire::TraceCase>& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  // "write W" and "write w" differ only in case; gtest names must stay unique.
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Recorded, WireTraces, testing::ValuesIn(wire::Cases()), TestName);

}  // namespace
