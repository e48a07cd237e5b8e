// Windows has no termination signals: the console tells a program of Ctrl+C, Ctrl+Break and the
// closing of its window through a handler that runs on a thread of its own. They are noted as
// SIGINT, SIGBREAK and SIGTERM, so that the program stops between chunks as it does on POSIX.
#include <windows.h>

#include <atomic>

#include "link/termination_signals.h"

namespace zorv {
namespace {

std::atomic<int> received{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = SIGTERM;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  // Asked twice: the default handler ends the process at once (exit code 0xC000013A).
  if (!received.compare_exchange_strong(none, signal)) return FALSE;
  if (signal == SIGTERM) {
    // Windows ends the process as soon as this returns (or after about 5 s): give the main
    // thread that time to finish its chunk and close the port. Its exit ends this thread too.
    Sleep(4500);
  }
  return TRUE;
}

}  // namespace

bool InstallTerminationHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.load()) return true;
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return false;
  installed = true;
  return true;
}

int TerminationSignal() { return received.load(); }

// No pipe on Windows: the transfer loops ask TerminationSignal() between chunks.
int TerminationPipe() { return -1; }

void DrainTerminationPipe() {}

}  // namespace zorv
