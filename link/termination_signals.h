#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to stop: the handler only notes the signal and wakes
// whoever watches the pipe. The transfer loops ask between chunks, so that the instrument never
// sees a chunk cut short, and the program closes its port itself (an exclusive flag left on a
// tty would lock everyone else out) before it exits with 128 + the signal's number.
#include <csignal>

namespace zorv {

// Installs the handlers and the self-pipe; safe to call more than once. False (errno set) when
// the pipe or a handler cannot be set up. A second termination signal while the first is being
// handled ends the program at once, as if no handler were there.
bool InstallTerminationHandlers();

// The number of the first termination signal received, 0 while none has come.
int TerminationSignal();
inline bool TerminationRequested() { return TerminationSignal() != 0; }

// The read end of the self-pipe (non-blocking), readable once a signal has come; -1 before
// InstallTerminationHandlers. Watch it with poll() or a QSocketNotifier and drain it when woken.
int TerminationPipe();
void DrainTerminationPipe();

// What a program stopped by `signal` returns, as the shell reports it.
constexpr int TerminationExitCode(int signal) { return 128 + signal; }

}  // namespace zorv
