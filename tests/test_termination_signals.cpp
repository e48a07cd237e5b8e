// The termination-signal module, each case in a child process of its own (the handlers and the
// flag are process-wide): the flag and the pipe after a signal, a second signal, an ignored one.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "link/termination_signals.h"

namespace {

bool PipeReadable(int timeoutMs) {
  pollfd p{zorv::TerminationPipe(), POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

class Termination : public ::testing::TestWithParam<int> {};

// The child reports what it saw through its exit code: 128 + the signal when all was as it should be.
TEST_P(Termination, NotedAndPipeWakes) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        if (!zorv::InstallTerminationHandlers() || zorv::TerminationPipe() < 0) std::_Exit(1);
        if (zorv::TerminationRequested() || PipeReadable(0)) std::_Exit(2);
        kill(getpid(), signal);
        if (!PipeReadable(1000)) std::_Exit(3);
        zorv::DrainTerminationPipe();
        if (PipeReadable(0)) std::_Exit(4);  // drained
        std::_Exit(zorv::TerminationExitCode(zorv::TerminationSignal()));
      },
      ::testing::ExitedWithCode(128 + signal), "");
}

// The first signal is being handled; the second one ends the program as if no handler were there.
TEST_P(Termination, SecondSignalEndsAtOnce) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        zorv::InstallTerminationHandlers();
        kill(getpid(), SIGTERM);
        if (zorv::TerminationSignal() != SIGTERM) std::_Exit(1);
        kill(getpid(), signal);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(signal), "");
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  return info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

// nohup's promise holds: a signal ignored when the program started stays ignored.
TEST(Termination, IgnoredStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        zorv::InstallTerminationHandlers();
        kill(getpid(), SIGHUP);
        if (zorv::TerminationRequested() || PipeReadable(100)) std::_Exit(1);
        kill(getpid(), SIGINT);
        std::_Exit(zorv::TerminationSignal() == SIGINT ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Termination, ExitCodeAsTheShellReportsIt) {
  EXPECT_EQ(zorv::TerminationExitCode(SIGTERM), 143);
  EXPECT_EQ(zorv::TerminationExitCode(SIGINT), 130);
  EXPECT_EQ(zorv::TerminationExitCode(SIGHUP), 129);
}

}  // namespace
