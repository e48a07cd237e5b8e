// The observer's calls around each read command: CommandSent once the letter is on its way and
// before its answer is awaited, with the fields of the steps before it; StepDone after.
#include <gtest/gtest.h>

#include "tests/support/session_fixture.h"

using namespace zorv;
using zorv::sim::FaultKind;

namespace {

struct Calls : SessionObserver {
  void CommandSent(const Step& step, const ParameterSet& set) override {
    log += std::string("sent ") + char(step.letter) + " ";
    // The letter has been handed over; the instrument's answer may not be complete yet, but
    // the fields of the earlier steps are.
    fieldsAtSent.push_back(set);
  }
  void StepDone(const Step& step, const ParameterSet&) override {
    log += std::string("done ") + char(step.letter) + " ";
  }
  std::string log;
  std::vector<ParameterSet> fieldsAtSent;
};

std::string Expected(int steps, bool lastDone) {
  std::string log;
  for (int i = 0; i < steps; ++i) {
    log += std::string("sent ") + char(kReadSteps[i].letter) + " ";
    if (i + 1 < steps || lastDone) log += std::string("done ") + char(kReadSteps[i].letter) + " ";
  }
  return log;
}

}  // namespace

TEST(SessionObserver, CommandSentBeforeEachAnswerWithTheFieldsBefore) {
  SimOnPty sim(wire::ReadMemory());
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  ParameterSet set;
  Calls calls;
  ASSERT_TRUE(s.Read(&set, &calls).ok());
  EXPECT_EQ(calls.log, Expected(9, true));
  ASSERT_EQ(calls.fieldsAtSent.size(), 9u);
  const ParameterSet empty;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      const Field f = kReadSteps[j].fills;
      EXPECT_EQ(EncodeField(calls.fieldsAtSent[i], f), EncodeField(j < i ? set : empty, f))
          << "at " << char(kReadSteps[i].letter) << ", " << FieldName(f);
    }
}

class CommandSentOnFailure : public testing::TestWithParam<int> {};

// The failing command was sent too: its CommandSent came, its StepDone did not.
TEST_P(CommandSentOnFailure, AtEveryStep) {
  const int k = GetParam();
  SimOnPty sim(wire::ReadMemory());
  sim.host.setFault({FaultKind::WrongEcho, kReadSteps[k].letter, 0});
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  ParameterSet set;
  Calls calls;
  EXPECT_EQ(s.Read(&set, &calls).kind, FailureKind::WrongEcho);
  EXPECT_EQ(calls.log, Expected(k + 1, false));
}

INSTANTIATE_TEST_SUITE_P(Steps, CommandSentOnFailure, testing::Range(0, 9));

TEST(SessionObserver, WriteTellsNoCommandSent) {
  SimOnPty sim;
  Session s;
  ASSERT_TRUE(s.Open(sim.device()));
  Calls calls;
  ASSERT_TRUE(s.Write(WriteTextsSet(kWriteTextsCrcFactoryCurves), nullptr, &calls).ok());
  EXPECT_EQ(calls.log.find("sent"), std::string::npos);
}
